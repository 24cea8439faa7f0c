#pragma once

#include <QSpinBox>

// A spin edit that changes by its buttons, the arrow and page keys and the wheel only: a half-typed number
// would go out as a level or an address.
class TSpinEdit : public QSpinBox {
    Q_OBJECT

public:
    TSpinEdit(const QString& name, int minimum, int maximum, QWidget* parent = nullptr);

    // How far Page Up and Page Down move the value; by default ten single steps.
    void setPageStep(int value) { fPageStep = value; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    int fPageStep = 0;
};
