#pragma once

#include <QScrollArea>

// The frameless scroll area a window's contents stand in, so that a window the screen is too small for (a laptop
// at 200 %) scrolls them. It asks for all its contents need: a window that fits shows them whole, unscrolled.
// Tab walks the fields inside and scrolls each into view; the area itself is no stop.
class TScroller : public QScrollArea {
public:
    explicit TScroller(const QString& name, QWidget* parent = nullptr);

    // Fills `window` with a scroller named `name` over an empty widget, whose layout the caller gives it.
    static TScroller* fill(QWidget& window, const QString& name);

    QSize sizeHint() const override;
};
