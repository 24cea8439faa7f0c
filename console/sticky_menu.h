#pragma once

#include <QMenu>

// A pop-up menu that stays open while its check items are toggled, so several can be changed in one go.
// Other items, and clicks outside, close it as usual.
class TStickyMenu : public QMenu {
    Q_OBJECT

public:
    using QMenu::QMenu;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool toggleInPlace(QAction* action);
};
