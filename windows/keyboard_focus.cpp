/*
 * Two event filters and the two functions that install them. Each filter is made a child of the
 * widget it watches, so it goes when that widget goes. The successor filter notices a control
 * losing the focus while disabled. One turn of the event loop later, it gives the focus to
 * whatever the successor function names at that moment. The commit filter swallows wheel events on
 * a drop-down list and turns stepping keys and typed letters into opening its popup.
 */
#include "windows/keyboard_focus.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPointer>

#include <utility>

namespace {
class TSuccessorFilter : public QObject {
public:
    TSuccessorFilter(QWidget* control, std::function<QWidget*()> successor)
        : QObject(control)
        , fControl(control)
        , fSuccessor(std::move(successor))
    {
        control->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A focus-out while the control is still enabled is ordinary tabbing or clicking away, and
        // is left alone.
        if (watched == fControl && event->type() == QEvent::FocusOut && !fControl->isEnabled()) {
            // The command that disabled the control may enable its successor only after this.
            QMetaObject::invokeMethod(this, &TSuccessorFilter::passOn, Qt::QueuedConnection);
        }
        // Never consumed: the control still receives its own focus-out.
        return false;
    }

private:
    void passOn()
    {
        // Asked now rather than when installed, so it can name a widget made or enabled since.
        QWidget* next = fSuccessor();
        const QWidget* focus = QApplication::focusWidget();
        // Only while the focus is still in this window: the operator may have gone elsewhere meanwhile.
        if (!next || !next->isEnabled() || !next->isVisible() || (focus && focus->window() != fControl->window()))
            return;
        next->setFocus(Qt::TabFocusReason);
    }

    QWidget* fControl;
    std::function<QWidget*()> fSuccessor;
};

class TCommitFilter : public QObject {
public:
    explicit TCommitFilter(QComboBox* list)
        : QObject(list)
        , fList(list)
    {
        list->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != fList)
            return false;
        // Consumed, so scrolling over the list never changes the choice.
        if (event->type() == QEvent::Wheel)
            return true;
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // Alt+Down and F4 open the list as before; Tab, Escape and shortcuts pass.
        if (key->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier))
            return false;
        switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
            fList->showPopup();
            // Consumed after opening, so the list does not also step its current entry.
            return true;
        default:
            break;
        }
        if (!key->text().isEmpty() && key->text().at(0).isLetterOrNumber()) {
            fList->showPopup();
            return true;
        }
        return false;
    }

private:
    QComboBox* fList;
};
} // namespace

namespace keyboardFocus {
void keepNearWhenDisabled(QWidget* control, std::function<QWidget*()> successor)
{
    new TSuccessorFilter(control, std::move(successor));
}

void commitOnlyFromTheList(QComboBox* list)
{
    new TCommitFilter(list);
}
} // namespace keyboardFocus
