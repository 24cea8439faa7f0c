#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

class QIODevice;
class QXmlStreamWriter;

// One element of a document as read: its name, its attributes, its character data (its own and that of
// the elements inside it, in document order) and its child elements.
class TXmlNode {
public:
    struct TAttribute {
        QString Name;
        QString Value;
    };

    // The first direct child element whose name equals `name` exactly, or nullptr.
    const TXmlNode* Child(QStringView name) const;
    // The value of attribute `name`, or nullptr when the element has none.
    const QString* Attribute(QStringView name) const;

    QString Name;
    QString Text;
    std::vector<TAttribute> Attributes;
    std::vector<TXmlNode> Children;
};

// The attributes of one element as the reader meets them: name and value pairs in UTF-8, ended by a null
// name. Valid only during the call that hands them over.
class TXmlAttributeList {
public:
    explicit TXmlAttributeList(const char* const* pairs)
        : fPairs(pairs)
    {
    }

    template <class F>
    void forEach(F&& visit) const
    {
        for (const char* const* pair = fPairs; *pair; pair += 2)
            visit(QByteArrayView(pair[0]), QByteArrayView(pair[1]));
    }

private:
    const char* const* fPairs;
};

// Reads a whole document into `root` (its document element, whatever its name). A file is outside input:
// the tree holds at most kMaxXmlDepth levels and kMaxXmlNodes elements, which a settings file never comes
// near, so a hostile file cannot exhaust memory; a document that needs more is refused, since whatever lay
// beyond the limit would be replaced by defaults at the next save. Entities are expanded only within a
// bound and never fetched from outside. The first child of the root named `streamedSection` is not kept:
// each of its child elements goes to `onStreamedChild` with its name and attributes as soon as it starts,
// and whatever it contains is skipped, so thousands of snapshots never exist as a tree. Returns false, with
// `error` saying where and why, when the document is not well-formed XML or does not fit.
//
// The parser is expat rather than Qt's stream reader: a snapshot carries 514 attributes, and Qt 6.4 checks
// them for duplicates pair by pair, which made a file of 10,000 snapshots take seconds to read.
inline constexpr int kMaxXmlDepth = 16;
inline constexpr int kMaxXmlNodes = 100000;
using TStreamedChildHandler = std::function<void(QByteArrayView name, const TXmlAttributeList& attributes)>;
bool ReadXmlDocument(QIODevice& device, TXmlNode& root, QByteArrayView streamedSection,
                     const TStreamedChildHandler& onStreamedChild, QString& error);

// The node functions: every value of the settings file is read and written through one of them.
QString ReadChildText(const TXmlNode& node, QStringView name, const QString& defaultValue);
std::int32_t ReadChildInteger(const TXmlNode& node, QStringView name, std::int32_t defaultValue);
bool ReadChildBoolean(const TXmlNode& node, QStringView name, bool defaultValue);
QString ReadAttrText(const TXmlNode& node, QStringView name, const QString& defaultValue);
std::int32_t ReadAttrInteger(const TXmlNode& node, QStringView name, std::int32_t defaultValue);
bool ReadAttrBoolean(const TXmlNode& node, QStringView name, bool defaultValue);

// The writer's open element is the node written to: attributes first, then child elements.
bool WriteChildText(QXmlStreamWriter& node, const QString& name, const QString& value);
bool WriteChildInteger(QXmlStreamWriter& node, const QString& name, std::int32_t value);
bool WriteChildBoolean(QXmlStreamWriter& node, const QString& name, bool value);
void WriteAttrText(QXmlStreamWriter& node, const QString& name, const QString& value);
void WriteAttrInteger(QXmlStreamWriter& node, const QString& name, std::int32_t value);
void WriteAttrBoolean(QXmlStreamWriter& node, const QString& name, bool value);
// Adds the attributes names[i] with the decimal text of values[i], in order: the same bytes as WriteAttrInteger
// one by one, in one write. The names are ASCII XML names; the writer writes to a device.
void WriteAttrIntegers(QXmlStreamWriter& node, std::span<const QByteArray> names, std::span<const std::int32_t> values);

QString EncodeLineBreaks(const QString& text);
QString DecodeLineBreaks(const QString& text);

// The value-reading rules, exposed for the tables that test them.
bool parseXmlInteger(QStringView text, std::int32_t& value);
bool parseXmlInteger(QByteArrayView utf8, std::int32_t& value);
bool parseXmlBoolean(const QString& text, bool& value);

// XML 1.0 cannot carry most control characters, lone surrogates or U+FFFE/U+FFFF; a file holding one
// would never load again. Each such character is written as U+FFFD instead.
QString xmlSafeText(const QString& text);

// `text` cut to at most `maxLength` UTF-16 units, never between the two halves of a surrogate pair.
QString boundedText(const QString& text, qsizetype maxLength);
// `text` in UTF-8, cut to at most `maxBytes` bytes, never inside a character.
QByteArray boundedUtf8(const QString& text, qsizetype maxBytes);

// True for the text form of a GUID: 38 characters, "{", 8-4-4-4-12 hex digits of either case, "}".
bool isGuidText(const QString& text);
