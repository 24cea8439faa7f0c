#pragma once

#include <QLineEdit>
#include <QValidator>

// Reads a dotted IPv4 address as it is typed: four decimal parts of 0 to 255 without leading zeros are
// acceptable; anything else is intermediate, kept and shown as typed (the field says what is wrong) rather than
// refused keystroke by keystroke, which would turn 300.1.2.3 into 30.1.2.3. Blanks are dropped, so a pasted address
// with spaces around it is taken as it is meant.
class TIPv4Validator : public QValidator {
    Q_OBJECT

public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

// An IPv4 address field. An address takes effect when it is entered: Enter, leaving the field, or a value set by
// assistive technology; never keystroke by keystroke, since every address on the way to the one meant (192.168.1.1
// on the way to 192.168.1.100) may be a real device. While the text is incomplete or wrong the field says so plainly,
// on screen and to a screen reader, and the last complete address stays in force. A problem the address in force
// has where it is used (SetProblem) is shown the same way.
class TIPv4Edit : public QLineEdit {
    Q_OBJECT

public:
    explicit TIPv4Edit(QWidget* parent = nullptr);

    // Shows `address` as it stands (even a broken one from a hand-edited file, which is then marked).
    void SetAddress(const QString& address);
    bool IsComplete() const { return hasAcceptableInput(); }
    // The address in force: the last complete one entered or shown.
    QString Address() const { return fAddress; }
    // Why the address in force cannot be used; empty when it can.
    void SetProblem(const QString& problem);

Q_SIGNALS:
    // A complete address that differs from the one in force has been entered.
    void AddressEdited();

protected:
    void changeEvent(QEvent* event) override;

private:
    void enter();
    void updateMarking();

    QString fAddress;
    QString fProblem;
    // The text changes by SetAddress, or by a keystroke whose edit is not entered yet.
    bool fShowing = false;
    bool fTyped = false;
};
