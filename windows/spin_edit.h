#pragma once

#include <QSpinBox>

class QKeyEvent;

// A spin edit as the tool's windows use it. Page Up and Page Down move by a page step of its own, and an
// edit can be made to change by its buttons, the arrow keys and the wheel only. Typed digits take effect
// when Enter is pressed or the edit loses the focus, so a half-typed number never reaches a setting.
class TSpinEdit : public QSpinBox {
    Q_OBJECT

public:
    TSpinEdit(const QString& name, int minimum, int maximum, QWidget* parent = nullptr);

    // The amount Page Up and Page Down add or take away; 10 steps when not set.
    void setPageStep(int value) { fPageStep = value; }
    int pageStep() const { return fPageStep; }
    void setButtonsOnly(bool buttonsOnly);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    int fPageStep = 0;
};
