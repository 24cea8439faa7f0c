#include "model/channel_keypad.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace {
constexpr int kMaxPercent = 100;
constexpr int kMaxRaw = 255;
// Numbers are read up to here and no further, so a long run of digits cannot overflow; anything this large is
// out of range whatever it stands for.
constexpr int kNumberCeiling = 100000;

enum class TTokenKind : std::uint8_t { Number, Thru, At, Full, Out, Raw, Plus, Minus, Percent, End };

struct TToken {
    TTokenKind Kind = TTokenKind::End;
    qsizetype Position = 0;
    qsizetype Length = 0;
    int Value = 0;
};

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// ASCII only: a keypad word in another script is an unknown word, not a letter of a known one.
bool isLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

std::optional<TTokenKind> wordKind(QStringView word)
{
    struct TWord {
        QStringView Text;
        TTokenKind Kind;
    };
    static constexpr TWord kWords[] = {
        {u"thru", TTokenKind::Thru}, {u"through", TTokenKind::Thru}, {u"at", TTokenKind::At},
        {u"full", TTokenKind::Full}, {u"out", TTokenKind::Out},      {u"d", TTokenKind::Raw},
    };
    for (const TWord& known : kWords) {
        if (word.compare(known.Text, Qt::CaseInsensitive) == 0)
            return known.Kind;
    }
    return std::nullopt;
}

TKeypadFault faultAt(TKeypadError error, const TToken& token)
{
    return {error, token.Position, token.Length};
}

std::variant<std::vector<TToken>, TKeypadFault> tokenize(QStringView text)
{
    std::vector<TToken> tokens;
    qsizetype at = 0;
    while (at < text.size()) {
        const QChar c = text[at];
        const qsizetype start = at;
        if (c.isSpace()) {
            ++at;
            continue;
        }
        if (isDigit(c)) {
            int value = 0;
            for (; at < text.size() && isDigit(text[at]); ++at)
                value = std::min(value * 10 + (text[at].unicode() - u'0'), kNumberCeiling);
            tokens.push_back({TTokenKind::Number, start, at - start, value});
            continue;
        }
        if (isLetter(c)) {
            while (at < text.size() && isLetter(text[at]))
                ++at;
            const std::optional<TTokenKind> kind = wordKind(text.sliced(start, at - start));
            if (!kind)
                return TKeypadFault{TKeypadError::keUnknownWord, start, at - start};
            tokens.push_back({*kind, start, at - start});
            continue;
        }
        TTokenKind kind = TTokenKind::End;
        switch (c.unicode()) {
        case u'@':
            kind = TTokenKind::At;
            break;
        case u'+':
            kind = TTokenKind::Plus;
            break;
        case u'-':
            kind = TTokenKind::Minus;
            break;
        case u'%':
            kind = TTokenKind::Percent;
            break;
        default: {
            // A character outside the basic plane is marked whole, both halves.
            const qsizetype length =
                c.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate() ? 2 : 1;
            return TKeypadFault{TKeypadError::keUnknownCharacter, start, length};
        }
        }
        tokens.push_back({kind, start, 1});
        ++at;
    }
    tokens.push_back({TTokenKind::End, text.size(), 0});
    return tokens;
}

// Reads the token list front to back; every read either moves on or ends in a fault.
class TKeypadReader {
public:
    explicit TKeypadReader(const std::vector<TToken>& tokens)
        : fTokens(tokens)
    {
    }

    std::variant<TKeypadResult, TKeypadFault> Read(const TDMXArray& levels, const TChannelSet& lastSelection)
    {
        if (Next().Kind == TTokenKind::End)
            return faultAt(TKeypadError::keEmpty, Next());

        TKeypadResult result{levels, lastSelection};
        if (Next().Kind == TTokenKind::At) {
            if (lastSelection.none())
                return faultAt(TKeypadError::keNoSelection, Next());
        } else {
            const qsizetype selectionStart = Next().Position;
            if (auto fault = ReadSelection(result.Selection))
                return *fault;
            if (Next().Kind != TTokenKind::At && Next().Kind != TTokenKind::End)
                return faultAt(TKeypadError::keOperatorExpected, Next());
            if (result.Selection.none())
                return TKeypadFault{TKeypadError::keEmptySelection, selectionStart, fSelectionEnd - selectionStart};
        }
        if (Next().Kind == TTokenKind::End)
            return result;

        Take(); // "@" or "at"
        std::uint8_t level = 0;
        if (auto fault = ReadLevel(level))
            return *fault;
        if (Next().Kind != TTokenKind::End)
            return faultAt(TKeypadError::keEndExpected, Next());
        for (std::size_t channel = 1; channel < result.Levels.size(); ++channel) {
            if (result.Selection.test(channel))
                result.Levels[channel] = level;
        }
        return result;
    }

private:
    const TToken& Next() const { return fTokens[fAt]; }
    // The end stays the next token however often it is taken, so no read can run past the list.
    const TToken& Take()
    {
        const TToken& token = fTokens[fAt];
        if (token.Kind != TTokenKind::End)
            ++fAt;
        return token;
    }

    std::optional<TKeypadFault> ReadChannel(int& channel)
    {
        if (Next().Kind != TTokenKind::Number)
            return faultAt(TKeypadError::keChannelExpected, Next());
        const TToken& token = Take();
        if (token.Value < 1 || token.Value > kDMXSlots)
            return faultAt(TKeypadError::keChannelOutOfRange, token);
        channel = token.Value;
        fSelectionEnd = token.Position + token.Length;
        return std::nullopt;
    }

    // `selection` holds the last selection on entry.
    std::optional<TKeypadFault> ReadSelection(TChannelSet& selection)
    {
        bool add = true;
        if (Next().Kind == TTokenKind::Plus || Next().Kind == TTokenKind::Minus)
            add = Take().Kind == TTokenKind::Plus; // goes on from the last selection
        else
            selection.reset();
        for (;;) {
            int first = 0;
            if (auto fault = ReadChannel(first))
                return fault;
            int last = first;
            if (Next().Kind == TTokenKind::Thru) {
                Take();
                if (auto fault = ReadChannel(last))
                    return fault;
            }
            for (int channel = std::min(first, last); channel <= std::max(first, last); ++channel)
                selection.set(static_cast<std::size_t>(channel), add);
            if (Next().Kind != TTokenKind::Plus && Next().Kind != TTokenKind::Minus)
                return std::nullopt;
            add = Take().Kind == TTokenKind::Plus;
        }
    }

    std::optional<TKeypadFault> ReadLevel(std::uint8_t& level)
    {
        const TToken& token = Take();
        switch (token.Kind) {
        case TTokenKind::Full:
            level = kMaxRaw;
            return std::nullopt;
        case TTokenKind::Out:
            level = 0;
            return std::nullopt;
        case TTokenKind::Number:
            if (token.Value > kMaxPercent)
                return faultAt(TKeypadError::kePercentOutOfRange, token);
            level = percentLevel(token.Value);
            if (Next().Kind == TTokenKind::Percent)
                Take();
            return std::nullopt;
        case TTokenKind::Raw: {
            if (Next().Kind != TTokenKind::Number)
                return faultAt(TKeypadError::keLevelExpected, Next());
            const TToken& raw = Take();
            if (raw.Value > kMaxRaw)
                return faultAt(TKeypadError::keRawOutOfRange, raw);
            level = static_cast<std::uint8_t>(raw.Value);
            return std::nullopt;
        }
        default:
            return faultAt(TKeypadError::keLevelExpected, token);
        }
    }

    const std::vector<TToken>& fTokens;
    std::size_t fAt = 0;
    // Where the last channel read ends: a selection that leaves nothing is marked up to there.
    qsizetype fSelectionEnd = 0;
};
} // namespace

QString keypadErrorText(TKeypadError error)
{
    switch (error) {
    case TKeypadError::keTooLong:
        return QStringLiteral("The command is longer than %1 characters.").arg(kMaxKeypadLength);
    case TKeypadError::keEmpty:
        return QStringLiteral("Type channels and a level, such as 1 thru 10 @ 50.");
    case TKeypadError::keUnknownCharacter:
        return QStringLiteral("This character has no place in a command: use digits, thru, +, -, @, full, out and d.");
    case TKeypadError::keUnknownWord:
        return QStringLiteral("Unknown word: the keypad knows thru, at, full, out and d.");
    case TKeypadError::keChannelExpected:
        return QStringLiteral("A channel number (1 to 512) belongs here.");
    case TKeypadError::keChannelOutOfRange:
        return QStringLiteral("Channels run from 1 to 512.");
    case TKeypadError::keOperatorExpected:
        return QStringLiteral("Expected thru, +, - or @ here.");
    case TKeypadError::keLevelExpected:
        return QStringLiteral("A level belongs here: a percentage, d and a value from 0 to 255, full or out.");
    case TKeypadError::kePercentOutOfRange:
        return QStringLiteral("A percentage runs from 0 to 100.");
    case TKeypadError::keRawOutOfRange:
        return QStringLiteral("A value after d runs from 0 to 255.");
    case TKeypadError::keEndExpected:
        return QStringLiteral("Nothing may follow the level.");
    case TKeypadError::keNoSelection:
        return QStringLiteral("No channels are selected yet: type them before @.");
    case TKeypadError::keEmptySelection:
        return QStringLiteral("This selection leaves no channels.");
    }
    return {};
}

QString keypadFaultMessage(const TKeypadFault& fault, qsizetype commandLength)
{
    const QString reason = keypadErrorText(fault.Error);
    if (fault.Error == TKeypadError::keEmpty)
        return reason; // nothing typed has a place to point at
    if (fault.Length == 0 && fault.Position >= commandLength)
        return QStringLiteral("At the end: %1").arg(reason);
    return QStringLiteral("At character %1: %2").arg(fault.Position + 1).arg(reason);
}

std::variant<TKeypadResult, TKeypadFault> applyKeypad(QStringView command, const TDMXArray& levels,
                                                      const TChannelSet& lastSelection)
{
    if (command.size() > kMaxKeypadLength)
        return TKeypadFault{TKeypadError::keTooLong, kMaxKeypadLength, command.size() - kMaxKeypadLength};
    auto tokens = tokenize(command);
    if (const auto* fault = std::get_if<TKeypadFault>(&tokens))
        return *fault;
    TChannelSet last = lastSelection;
    last.reset(0); // not a channel
    return TKeypadReader(std::get<std::vector<TToken>>(tokens)).Read(levels, last);
}
