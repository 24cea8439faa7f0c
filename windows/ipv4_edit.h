#pragma once

#include <QLineEdit>
#include <QValidator>

// Accepts a complete dotted IPv4 address: four decimal parts of 0 to 255 without leading zeros. What can
// still become one (a part missing, a leading zero to be corrected) is intermediate; anything else cannot be
// typed at all. Blanks are dropped, so a pasted address with spaces around it is taken as it is meant.
class TIPv4Validator : public QValidator {
    Q_OBJECT

public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

// An IPv4 address field. Only a complete address counts: while the text is incomplete or wrong the field
// says so plainly, on screen and to a screen reader, and `AddressEdited` is not raised, so the last complete
// address stays in force wherever it was taken.
class TIPv4Edit : public QLineEdit {
    Q_OBJECT

public:
    explicit TIPv4Edit(QWidget* parent = nullptr);

    // Shows `address` as it stands (even a broken one from a hand-edited file, which is then marked).
    void SetAddress(const QString& address);
    bool IsComplete() const { return hasAcceptableInput(); }
    // The address in force: the text when complete, otherwise the last complete one shown or typed.
    QString Address() const { return fAddress; }

Q_SIGNALS:
    // The operator has typed or pasted a complete address that differs from the one in force.
    void AddressEdited();

protected:
    void changeEvent(QEvent* event) override;

private:
    void textWasEdited();
    void updateMarking();

    QString fAddress;
};
