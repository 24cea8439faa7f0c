#include "windows/scroller.h"

#include <QVBoxLayout>

TScroller::TScroller(const QString& name, QWidget* parent)
    : QScrollArea(parent)
{
    setObjectName(name);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setFocusPolicy(Qt::NoFocus);
}

TScroller* TScroller::fill(QWidget& window, const QString& name)
{
    auto* frame = new QVBoxLayout(&window);
    frame->setContentsMargins(0, 0, 0, 0);
    auto* scroller = new TScroller(name, &window);
    scroller->setWidget(new QWidget);
    frame->addWidget(scroller);
    return scroller;
}

QSize TScroller::sizeHint() const
{
    // The stock hint stops at 36 by 24 lines of text, however much the contents need.
    return widget() ? widget()->sizeHint() : QScrollArea::sizeHint();
}
