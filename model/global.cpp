#include "model/global.h"

#include <QIODevice>
#include <QXmlStreamWriter>

#include <expat.h>

#include <array>
#include <charconv>
#include <cmath>
#include <memory>

namespace {
const QString kCRLF = QStringLiteral("\r\n");
const QString kEncodedCRLF = QStringLiteral("&#xD;");
} // namespace

const TXmlNode* TXmlNode::Child(QStringView name) const
{
    for (const TXmlNode& child : Children) {
        if (child.Name == name)
            return &child;
    }
    return nullptr;
}

const QString* TXmlNode::Attribute(QStringView name) const
{
    for (const TAttribute& attribute : Attributes) {
        if (attribute.Name == name)
            return &attribute.Value;
    }
    return nullptr;
}

namespace {
constexpr qint64 kReadChunk = 64 * 1024;

// Builds the tree from expat's callbacks; see ReadXmlDocument.
class TTreeBuilder {
public:
    TTreeBuilder(TXmlNode& root, QByteArrayView streamedSection, const TStreamedChildHandler& onStreamedChild)
        : fRoot(root)
        , fStreamedSection(streamedSection)
        , fOnStreamedChild(onStreamedChild)
    {
    }

    bool HaveRoot() const { return fHaveRoot; }
    const QString& TooMuch() const { return fTooMuch; }

    static void startElement(void* self, const XML_Char* name, const XML_Char** attributes)
    {
        static_cast<TTreeBuilder*>(self)->start(name, attributes);
    }
    static void endElement(void* self, const XML_Char*) { static_cast<TTreeBuilder*>(self)->fOpen.pop_back(); }
    static void characters(void* self, const XML_Char* text, int length)
    {
        auto* builder = static_cast<TTreeBuilder*>(self);
        if (!builder->fOpen.empty() && builder->fOpen.back())
            builder->fOpen.back()->Text += QString::fromUtf8(text, length);
    }

private:
    void start(const XML_Char* name, const XML_Char** attributes)
    {
        const std::size_t level = fOpen.size();
        TXmlNode* node = nullptr;
        if (level == 0) {
            node = &fRoot;
            fHaveRoot = true;
        } else if (level == 1 && !fStreamedSeen && QByteArrayView(name) == fStreamedSection) {
            fStreamedSeen = true;
        } else if (level == 2 && fStreamedSeen && !fOpen[1]) { // inside the streamed section
            fOnStreamedChild(QByteArrayView(name), TXmlAttributeList(attributes));
        } else if (TXmlNode* parent = fOpen.back()) {
            if (level >= static_cast<std::size_t>(kMaxXmlDepth))
                fTooMuch = QStringLiteral("elements are nested more than %1 levels deep").arg(kMaxXmlDepth);
            else if (fKeptNodes >= kMaxXmlNodes)
                fTooMuch = QStringLiteral("the file holds more than %1 elements").arg(kMaxXmlNodes);
            else
                node = &parent->Children.emplace_back();
        }
        if (node) {
            node->Name = QString::fromUtf8(name);
            for (const XML_Char** pair = attributes; *pair; pair += 2)
                node->Attributes.push_back({QString::fromUtf8(pair[0]), QString::fromUtf8(pair[1])});
            ++fKeptNodes;
        }
        fOpen.push_back(node);
    }

    TXmlNode& fRoot;
    QByteArrayView fStreamedSection;
    const TStreamedChildHandler& fOnStreamedChild;
    // The open elements of the tree, innermost last; nullptr for one whose content is skipped (the streamed
    // section and everything inside it).
    std::vector<TXmlNode*> fOpen;
    bool fHaveRoot = false;
    bool fStreamedSeen = false;
    int fKeptNodes = 0;
    QString fTooMuch;
};

struct TParserDeleter {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
} // namespace

bool ReadXmlDocument(QIODevice& device, TXmlNode& root, QByteArrayView streamedSection,
                     const TStreamedChildHandler& onStreamedChild, QString& error)
{
    root = TXmlNode{};
    TTreeBuilder builder(root, streamedSection, onStreamedChild);
    const std::unique_ptr<XML_ParserStruct, TParserDeleter> parser(XML_ParserCreate(nullptr));
    if (!parser) {
        error = QStringLiteral("out of memory");
        return false;
    }
    XML_SetUserData(parser.get(), &builder);
    XML_SetElementHandler(parser.get(), &TTreeBuilder::startElement, &TTreeBuilder::endElement);
    XML_SetCharacterDataHandler(parser.get(), &TTreeBuilder::characters);

    const auto describe = [&parser](const QString& what) {
        return QStringLiteral("line %1, column %2: %3")
            .arg(XML_GetCurrentLineNumber(parser.get()))
            .arg(XML_GetCurrentColumnNumber(parser.get()) + 1)
            .arg(what);
    };
    bool last = false;
    while (!last) {
        // Read straight into the parser's own buffer: a large file is not copied twice.
        void* chunk = XML_GetBuffer(parser.get(), static_cast<int>(kReadChunk));
        if (!chunk) {
            error = describe(QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(parser.get()))));
            return false;
        }
        const qint64 size = device.read(static_cast<char*>(chunk), kReadChunk);
        if (size < 0) {
            error = device.errorString();
            return false;
        }
        last = size == 0;
        if (XML_ParseBuffer(parser.get(), static_cast<int>(size), last) != XML_STATUS_OK) {
            error = describe(QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(parser.get()))));
            return false;
        }
        if (!builder.TooMuch().isEmpty()) {
            error = describe(builder.TooMuch());
            return false;
        }
    }
    if (!builder.HaveRoot()) {
        error = QStringLiteral("the file holds no document element");
        return false;
    }
    return true;
}

bool parseXmlInteger(QStringView text, std::int32_t& value)
{
    bool ok = false;
    const int parsed = text.trimmed().toInt(&ok, 10);
    if (ok)
        value = parsed;
    return ok;
}

bool parseXmlInteger(QByteArrayView utf8, std::int32_t& value)
{
    // Nearly every number of a settings file is a snapshot level of one to three plain digits, millions of them
    // in a large file: those are read here; anything else (signs, spaces, long numbers) by the general rule.
    constexpr qsizetype kPlainDigits = 9; // never beyond the range of std::int32_t
    if (!utf8.isEmpty() && utf8.size() <= kPlainDigits) {
        std::int32_t plain = 0;
        bool digitsOnly = true;
        for (const char c : utf8) {
            if (c < '0' || c > '9') {
                digitsOnly = false;
                break;
            }
            plain = plain * 10 + (c - '0');
        }
        if (digitsOnly) {
            value = plain;
            return true;
        }
    }
    bool ok = false;
    const int parsed = utf8.trimmed().toInt(&ok, 10);
    if (ok)
        value = parsed;
    return ok;
}

bool parseXmlBoolean(const QString& text, bool& value)
{
    const QString trimmed = text.trimmed();
    if (trimmed.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
        value = true;
        return true;
    }
    if (trimmed.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
        value = false;
        return true;
    }
    bool ok = false;
    const double number = trimmed.toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return false;
    value = number != 0.0;
    return true;
}

QString EncodeLineBreaks(const QString& text)
{
    QString result = text;
    return result.replace(kCRLF, kEncodedCRLF);
}

QString DecodeLineBreaks(const QString& text)
{
    QString result = text;
    return result.replace(kEncodedCRLF, kCRLF);
}

QString ReadChildText(const TXmlNode& node, QStringView name, const QString& defaultValue)
{
    const TXmlNode* child = node.Child(name);
    return child ? DecodeLineBreaks(child->Text) : defaultValue;
}

std::int32_t ReadChildInteger(const TXmlNode& node, QStringView name, std::int32_t defaultValue)
{
    const TXmlNode* child = node.Child(name);
    std::int32_t value = defaultValue;
    if (child && parseXmlInteger(child->Text, value))
        return value;
    return defaultValue;
}

bool ReadChildBoolean(const TXmlNode& node, QStringView name, bool defaultValue)
{
    const TXmlNode* child = node.Child(name);
    bool value = defaultValue;
    if (child && parseXmlBoolean(child->Text, value))
        return value;
    return defaultValue;
}

QString ReadAttrText(const TXmlNode& node, QStringView name, const QString& defaultValue)
{
    const QString* text = node.Attribute(name);
    return text ? DecodeLineBreaks(*text) : defaultValue;
}

std::int32_t ReadAttrInteger(const TXmlNode& node, QStringView name, std::int32_t defaultValue)
{
    const QString* text = node.Attribute(name);
    std::int32_t value = defaultValue;
    if (text && parseXmlInteger(*text, value))
        return value;
    return defaultValue;
}

bool ReadAttrBoolean(const TXmlNode& node, QStringView name, bool defaultValue)
{
    const QString* text = node.Attribute(name);
    bool value = defaultValue;
    if (text && parseXmlBoolean(*text, value))
        return value;
    return defaultValue;
}

QString xmlSafeText(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            result += c;
            result += text.at(++i);
            continue;
        }
        const bool allowed =
            u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && u <= 0xD7FF) || (u >= 0xE000 && u <= 0xFFFD);
        result += allowed ? c : QChar(QChar::ReplacementCharacter);
    }
    return result;
}

bool WriteChildText(QXmlStreamWriter& node, const QString& name, const QString& value)
{
    if (value.isEmpty())
        return false;
    node.writeTextElement(name, xmlSafeText(EncodeLineBreaks(value)));
    return !node.hasError();
}

bool WriteChildInteger(QXmlStreamWriter& node, const QString& name, std::int32_t value)
{
    node.writeTextElement(name, QString::number(value));
    return !node.hasError();
}

bool WriteChildBoolean(QXmlStreamWriter& node, const QString& name, bool value)
{
    node.writeTextElement(name, value ? QStringLiteral("-1") : QStringLiteral("0"));
    return !node.hasError();
}

void WriteAttrText(QXmlStreamWriter& node, const QString& name, const QString& value)
{
    node.writeAttribute(name, xmlSafeText(EncodeLineBreaks(value)));
}

void WriteAttrInteger(QXmlStreamWriter& node, const QString& name, std::int32_t value)
{
    node.writeAttribute(name, QString::number(value));
}

void WriteAttrBoolean(QXmlStreamWriter& node, const QString& name, bool value)
{
    node.writeAttribute(name, value ? QStringLiteral("-1") : QStringLiteral("0"));
}

void WriteAttrIntegers(QXmlStreamWriter& node, std::span<const QByteArray> names, std::span<const std::int32_t> values)
{
    // A snapshot has 513 of these. Through the writer each costs a text conversion and a device write per
    // piece, which made saving 10,000 snapshots take over a second. Names and numbers need no escaping, and the
    // writer has put out everything it was given (the open start tag included) before it returns, so the
    // pieces go straight to its device, where the writer's next call closes the tag after them.
    Q_ASSERT(names.size() == values.size());
    QIODevice* device = node.device();
    Q_ASSERT(device);
    if (node.hasError() || !device)
        return;
    constexpr std::size_t kNumberRoom = 12; // "-2147483648"
    QByteArray piece;
    piece.reserve(static_cast<qsizetype>(names.size() * (kNumberRoom + 8)));
    std::array<char, kNumberRoom> digits{};
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto [end, failure] = std::to_chars(digits.data(), digits.data() + digits.size(), values[i]);
        Q_ASSERT(failure == std::errc{});
        piece += ' ';
        piece += names[i];
        piece += "=\"";
        piece.append(digits.data(), end - digits.data());
        piece += '"';
    }
    device->write(piece);
}

QString boundedText(const QString& text, qsizetype maxLength)
{
    if (text.size() <= maxLength)
        return text;
    qsizetype cut = maxLength;
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.first(cut);
}

QByteArray boundedUtf8(const QString& text, qsizetype maxBytes)
{
    QByteArray utf8 = text.toUtf8();
    if (utf8.size() > maxBytes) {
        qsizetype cut = maxBytes;
        // Step back over continuation bytes to the start of the character that does not fit.
        while (cut > 0 && (static_cast<std::uint8_t>(utf8.at(cut)) & 0xC0u) == 0x80u)
            --cut;
        utf8.truncate(cut);
    }
    return utf8;
}

bool isGuidText(const QString& text)
{
    if (text.size() != 38 || text.front() != u'{' || text.back() != u'}')
        return false;
    for (qsizetype i = 1; i < 37; ++i) {
        const char16_t c = text.at(i).unicode();
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash) {
            if (c != u'-')
                return false;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return false;
        }
    }
    return true;
}
