#pragma once

#include <QWidget>

// A window beside the main one that lives as long as the program. It says when it shows or hides, runs its
// FormShow each time it is shown, and it is kept on the usable area of its screen, at most as large as that
// leaves room for. Escape closes it, and a screen reader is told it is a window, not a pane of the main one.
class TSecondaryWindow : public QWidget {
    Q_OBJECT

public:
    explicit TSecondaryWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    void setVisible(bool visible) override;

Q_SIGNALS:
    void VisibilityChanged(bool visible);

protected:
    virtual void FormShow() = 0;
    // Sizes the shown window to the room its screen leaves it (clientRoom); by default it shrinks into it.
    virtual void FitOnScreen();
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
};
