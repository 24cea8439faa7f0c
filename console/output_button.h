#pragma once

#include <QToolButton>

// The Output command's tool button. Its check mark is the output switch and, with E1.31, its arrow opens the
// universe menu; both are reachable without a mouse: Space toggles, Alt+Down (or F4, or the menu key) opens
// the menu, and a screen reader is offered both as actions, Toggle and ShowMenu.
class TOutputButton : public QToolButton {
    Q_OBJECT

public:
    explicit TOutputButton(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
