#include "model/global.h"

#include <QIODevice>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>

namespace {
const QString kCRLF = QStringLiteral("\r\n");
const QString kEncodedCRLF = QStringLiteral("&#xD;");

// Line numbers are what a person editing the file by hand needs.
QString describeXmlError(const QXmlStreamReader& reader)
{
    return QStringLiteral("line %1, column %2: %3")
        .arg(reader.lineNumber())
        .arg(reader.columnNumber())
        .arg(reader.errorString());
}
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

bool ReadXmlDocument(QIODevice& device, TXmlNode& root, QStringView streamedSection,
                     const std::function<void(const TXmlNode&)>& onStreamedChild, QString& error)
{
    root = TXmlNode{};
    QXmlStreamReader reader(&device);

    // The open elements, innermost last; nullptr for one that is not kept.
    std::vector<TXmlNode*> open;
    bool haveRoot = false;
    bool streamedSeen = false;
    bool insideStreamed = false;
    TXmlNode streamedChild;
    int keptNodes = 0;
    int streamedChildNodes = 0;

    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            const auto level = open.size();
            TXmlNode* node = nullptr;
            if (level == 0) {
                node = &root;
                haveRoot = true;
            } else if (level == 1 && !streamedSeen && reader.name() == streamedSection) {
                streamedSeen = true;
                insideStreamed = true;
            } else if (level == 2 && insideStreamed) {
                streamedChild = TXmlNode{};
                node = &streamedChild;
            } else if (TXmlNode* parent = open.back(); parent && level < kMaxXmlDepth && keptNodes < kMaxXmlNodes) {
                parent->Children.emplace_back();
                node = &parent->Children.back();
            }
            if (node) {
                node->Name = reader.name().toString();
                const QXmlStreamAttributes attributes = reader.attributes();
                node->Attributes.reserve(static_cast<std::size_t>(attributes.size()));
                for (const QXmlStreamAttribute& attribute : attributes)
                    node->Attributes.push_back({attribute.qualifiedName().toString(), attribute.value().toString()});
                ++keptNodes;
                if (insideStreamed)
                    ++streamedChildNodes;
            }
            open.push_back(node);
            break;
        }
        case QXmlStreamReader::EndElement: {
            const TXmlNode* node = open.back();
            open.pop_back();
            if (node == &streamedChild) {
                onStreamedChild(streamedChild);
                keptNodes -= streamedChildNodes;
                streamedChildNodes = 0;
                streamedChild = TXmlNode{};
            }
            if (open.size() == 1)
                insideStreamed = false;
            break;
        }
        case QXmlStreamReader::Characters:
            if (!open.empty() && open.back())
                open.back()->Text += reader.text();
            break;
        default:
            break;
        }
    }

    if (reader.hasError()) {
        error = describeXmlError(reader);
        return false;
    }
    if (!haveRoot) {
        error = QStringLiteral("the file holds no document element");
        return false;
    }
    return true;
}

bool parseXmlInteger(const QString& text, std::int32_t& value)
{
    bool ok = false;
    const int parsed = text.trimmed().toInt(&ok, 10);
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
