#include "windows/ipv4_edit.h"

#include <QEvent>
#include <QPalette>

namespace {
constexpr int kParts = 4;
constexpr int kMaxPartDigits = 3;
constexpr int kMaxPartValue = 255;
// Marks an address that is not in force; dark text keeps it readable on any theme.
const QColor kIncompleteBackground(0xFF, 0xD0, 0xD0);
const QColor kIncompleteText(Qt::black);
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

    for (const QChar c : input) {
        if (c != u'.' && (c < u'0' || c > u'9'))
            return Invalid;
    }
    const QStringList parts = input.split(u'.');
    if (parts.size() > kParts)
        return Invalid;
    State state = parts.size() == kParts ? Acceptable : Intermediate;
    for (const QString& part : parts) {
        if (part.size() > kMaxPartDigits || part.toInt() > kMaxPartValue)
            return Invalid;
        // 010 would be read as octal by some tools and as ten by others: only the plain form is an address.
        if (part.isEmpty() || (part.size() > 1 && part.startsWith(u'0')))
            state = Intermediate;
    }
    return state;
}

TIPv4Edit::TIPv4Edit(QWidget* parent)
    : QLineEdit(parent)
{
    setValidator(new TIPv4Validator(this));
    setMaxLength(15 + 8); // the longest address, with room for blanks pasted around it
    connect(this, &QLineEdit::textEdited, this, &TIPv4Edit::textWasEdited);
    updateMarking();
}

void TIPv4Edit::SetAddress(const QString& address)
{
    // setText bypasses the validator: a broken stored address is shown, marked, and stays until corrected.
    setText(address);
    fAddress = address;
    updateMarking();
}

void TIPv4Edit::textWasEdited()
{
    updateMarking();
    if (!IsComplete() || text() == fAddress)
        return;
    fAddress = text();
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
    const bool marked = !IsComplete() && isEnabled() && !isReadOnly();
    QPalette colours; // resolves to nothing set: the field looks as every other one
    if (marked) {
        colours.setColor(QPalette::Base, kIncompleteBackground);
        colours.setColor(QPalette::Text, kIncompleteText);
    }
    setPalette(colours);

    QString note;
    if (marked) {
        QString inForce = fAddress;
        int pos = 0;
        note = TIPv4Validator().validate(inForce, pos) == QValidator::Acceptable
                   ? QStringLiteral("Not a complete IPv4 address; %1 stays in use.").arg(fAddress)
                   : QStringLiteral("Not a complete IPv4 address, such as 192.168.1.20.");
    }
    setToolTip(note);
    setAccessibleDescription(note);
}
