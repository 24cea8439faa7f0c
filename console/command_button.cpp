#include "console/command_button.h"

#include "windows/keyboard_focus.h"

#include <QAccessibleWidget>
#include <QMenu>

#include <mutex>

namespace {
class TAccessibleCommandButton : public QAccessibleWidget {
public:
    explicit TAccessibleCommandButton(TCommandButton* button)
        : QAccessibleWidget(button, button->isCheckable() ? QAccessible::CheckBox : QAccessible::PushButton)
    {
    }

    QAccessible::Role role() const override
    {
        // The command behind the button may become checkable after the interface was made.
        return button()->isCheckable() ? QAccessible::CheckBox : QAccessible::PushButton;
    }

    QString text(QAccessible::Text t) const override
    {
        QString text = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && text.isEmpty())
            text = button()->text().remove(u'&');
        return text;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = button()->isCheckable();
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
        QStringList names;
        // A button that only opens its menu has no command of its own to press.
        if (button()->popupMode() != QToolButton::InstantPopup || !button()->menu())
            names << (button()->isCheckable() ? toggleAction() : pressAction());
        if (button()->menu())
            names << showMenuAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& actionName) override
    {
        if (!button()->isEnabled())
            return;
        const bool opensMenu =
            button()->menu() && (actionName == showMenuAction() || button()->popupMode() == QToolButton::InstantPopup);
        if (opensMenu)
            QMetaObject::invokeMethod(button(), &QToolButton::showMenu, Qt::QueuedConnection);
        else if (actionName == pressAction() || actionName == toggleAction())
            QMetaObject::invokeMethod(button(), &QToolButton::click, Qt::QueuedConnection);
        else
            QAccessibleWidget::doAction(actionName);
    }

private:
    QToolButton* button() const { return static_cast<QToolButton*>(widget()); }
};

QAccessibleInterface* accessibleCommandButton(const QString& className, QObject* object)
{
    if (className == QLatin1String(TCommandButton::staticMetaObject.className()))
        return new TAccessibleCommandButton(static_cast<TCommandButton*>(object));
    return nullptr;
}
} // namespace

TCommandButton::TCommandButton(QWidget* parent)
    : QToolButton(parent)
{
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(accessibleCommandButton); });
    // Run disables itself and enables Pause, Save enables Delete: the focus goes to the next command of the
    // same group that can take it, not to whatever follows the group in the window.
    keyboardFocus::keepNearWhenDisabled(this, [this]() -> QWidget* {
        if (!parentWidget())
            return nullptr;
        const QList<TCommandButton*> group =
            parentWidget()->findChildren<TCommandButton*>(QString(), Qt::FindDirectChildrenOnly);
        const qsizetype own = group.indexOf(this);
        for (qsizetype step = 1; step < group.size(); ++step) {
            TCommandButton* next = group.at((own + step) % group.size());
            if (next->isEnabled() && next->isVisible() && next->focusPolicy() & Qt::TabFocus)
                return next;
        }
        return nullptr;
    });
}

namespace commandButtons {
int menuChildCount(const QToolButton* button)
{
    return button->menu() ? 1 : 0;
}

QAccessibleInterface* menuChild(const QToolButton* button, int index)
{
    return index == 0 && button->menu() ? QAccessible::queryAccessibleInterface(button->menu()) : nullptr;
}

int indexOfMenuChild(const QToolButton* button, const QAccessibleInterface* child)
{
    return child && button->menu() && child->object() == button->menu() ? 0 : -1;
}
} // namespace commandButtons
