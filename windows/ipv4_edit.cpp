#include "windows/ipv4_edit.h"

#include "windows/plain_text.h"

#include <QEvent>
#include <QPalette>

#include <utility>

namespace {
constexpr int kParts = 4;
constexpr int kMaxPartDigits = 3;
constexpr int kMaxPartValue = 255;
// The longest address, with room for blanks pasted around it, and for a mistyped part to be seen.
constexpr int kMaxTextLength = 15 + 8;
// Marks an address that is not in force, or cannot be used; dark text keeps it readable on any theme.
const QColor kMarkedBackground(0xFF, 0xD0, 0xD0);
const QColor kMarkedText(Qt::black);

enum class TAddressText : std::uint8_t { Complete, Incomplete, Wrong };

// Complete: an address. Incomplete: it can still become one (a part missing, a leading zero to be corrected).
// Wrong: it cannot, whatever is typed after it.
TAddressText readAddressText(const QString& text)
{
    for (const QChar c : text) {
        if (c != u'.' && (c < u'0' || c > u'9'))
            return TAddressText::Wrong;
    }
    const QStringList parts = text.split(u'.');
    if (parts.size() > kParts)
        return TAddressText::Wrong;
    TAddressText state = parts.size() == kParts ? TAddressText::Complete : TAddressText::Incomplete;
    for (const QString& part : parts) {
        if (part.size() > kMaxPartDigits || part.toInt() > kMaxPartValue)
            return TAddressText::Wrong;
        // 010 would be read as octal by some tools and as ten by others: only the plain form is an address.
        if (part.isEmpty() || (part.size() > 1 && part.startsWith(u'0')))
            state = TAddressText::Incomplete;
    }
    return state;
}
} // namespace

QValidator::State TIPv4Validator::validate(QString& input, int& pos) const
{
    // Blanks never belong to an address: drop them, keeping the cursor where it was among the rest.
    QString kept;
    int keptPos = 0;
    for (int i = 0; i < input.size(); ++i) {
        if (input.at(i).isSpace())
            continue;
        kept += input.at(i);
        if (i < pos)
            ++keptPos;
    }
    input = kept;
    pos = keptPos;
    return readAddressText(input) == TAddressText::Complete ? Acceptable : Intermediate;
}

TIPv4Edit::TIPv4Edit(QWidget* parent)
    : QLineEdit(parent)
{
    setValidator(new TIPv4Validator(this));
    setMaxLength(kMaxTextLength);
    connect(this, &QLineEdit::textEdited, this, [this] { fTyped = true; });
    connect(this, &QLineEdit::textChanged, this, [this] {
        updateMarking();
        // A value set from outside (assistive technology) is entered at once; a keystroke waits for Enter.
        if (!std::exchange(fTyped, false) && !fShowing)
            enter();
    });
    // Raised only for acceptable text: Enter, or leaving the field.
    connect(this, &QLineEdit::editingFinished, this, &TIPv4Edit::enter);
    updateMarking();
}

void TIPv4Edit::SetAddress(const QString& address)
{
    // setText bypasses the validator: a broken stored address is shown, marked, and stays until corrected.
    fShowing = true;
    setText(address);
    fShowing = false;
    fAddress = address;
    updateMarking();
}

void TIPv4Edit::SetProblem(const QString& problem)
{
    if (problem == fProblem)
        return;
    fProblem = problem;
    updateMarking();
}

void TIPv4Edit::enter()
{
    if (!IsComplete() || text() == fAddress)
        return;
    fAddress = text();
    updateMarking();
    Q_EMIT AddressEdited();
}

void TIPv4Edit::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::ReadOnlyChange)
        updateMarking();
}

void TIPv4Edit::updateMarking()
{
    QString note;
    if (isEnabled() && !isReadOnly()) {
        const TAddressText state = readAddressText(text());
        QString inForce = fAddress;
        int pos = 0;
        const bool haveAddress = TIPv4Validator().validate(inForce, pos) == QValidator::Acceptable;
        if (state == TAddressText::Wrong) {
            note =
                haveAddress
                    ? QStringLiteral("Not an IPv4 address (four numbers of 0 to 255); %1 stays in use.").arg(fAddress)
                    : QStringLiteral("Not an IPv4 address: four numbers of 0 to 255, such as 192.168.1.20.");
        } else if (state == TAddressText::Incomplete) {
            note = haveAddress ? QStringLiteral("Not a complete IPv4 address; %1 stays in use.").arg(fAddress)
                               : QStringLiteral("Not a complete IPv4 address, such as 192.168.1.20.");
        } else if (text() == fAddress) {
            note = fProblem;
        }
    }
    QPalette colours; // resolves to nothing set: the field looks as every other one
    if (!note.isEmpty()) {
        colours.setColor(QPalette::Base, kMarkedBackground);
        colours.setColor(QPalette::Text, kMarkedText);
    }
    setPalette(colours);
    // What the field shows may come from a hand-edited file.
    setToolTip(plainToolTip(note));
    setAccessibleDescription(note);
}
