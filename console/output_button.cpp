#include "console/output_button.h"

#include "console/command_button.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>

#include <mutex>

namespace {
// Qt's own interface for a tool button with a menu offers only ShowMenu, so a screen reader could not switch
// output at all; and its Toggle flipped the mark behind the command's back. This one does both through the
// button, so the command runs and the mark follows what output really does.
class TAccessibleOutputButton : public QAccessibleWidget {
public:
    explicit TAccessibleOutputButton(TOutputButton* button)
        : QAccessibleWidget(button, QAccessible::CheckBox)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = button()->isChecked();
        state.hasPopup = button()->menu() != nullptr;
        return state;
    }

    int childCount() const override { return commandButtons::menuChildCount(button()); }
    QAccessibleInterface* child(int index) const override { return commandButtons::menuChild(button(), index); }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return commandButtons::indexOfMenuChild(button(), child);
    }

    QStringList actionNames() const override
    {
        if (!button()->isEnabled())
            return {};
        QStringList names{toggleAction()};
        if (button()->menu())
            names << showMenuAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& actionName) override
    {
        if (!button()->isEnabled())
            return;
        if (actionName == toggleAction() || actionName == pressAction()) {
            button()->click();
        } else if (actionName == showMenuAction() && button()->menu()) {
            // The menu runs its own event loop; the screen reader's call returns first.
            QMetaObject::invokeMethod(button(), &QToolButton::showMenu, Qt::QueuedConnection);
        } else {
            QAccessibleWidget::doAction(actionName);
        }
    }

    QStringList keyBindingsForAction(const QString& actionName) const override
    {
        if (actionName == toggleAction())
            return {QKeySequence(Qt::Key_Space).toString(QKeySequence::NativeText)};
        if (actionName == showMenuAction())
            return {QKeySequence(Qt::ALT | Qt::Key_Down).toString(QKeySequence::NativeText)};
        return {};
    }

private:
    QToolButton* button() const { return static_cast<QToolButton*>(widget()); }
};

QAccessibleInterface* accessibleOutputButton(const QString& className, QObject* object)
{
    if (className == QLatin1String(TOutputButton::staticMetaObject.className()))
        return new TAccessibleOutputButton(static_cast<TOutputButton*>(object));
    return nullptr;
}
} // namespace

TOutputButton::TOutputButton(QWidget* parent)
    : QToolButton(parent)
{
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(accessibleOutputButton); });
}

void TOutputButton::keyPressEvent(QKeyEvent* event)
{
    const bool menuKey = event->key() == Qt::Key_Menu || event->key() == Qt::Key_F4 ||
                         (event->key() == Qt::Key_Down && event->modifiers() & Qt::AltModifier);
    if (menuKey && menu()) {
        showMenu();
        return;
    }
    QToolButton::keyPressEvent(event);
}
