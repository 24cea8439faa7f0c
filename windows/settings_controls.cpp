/*
 * Builds the named, accessibly labelled widgets the settings window places in its panels, and
 * keeps paired start and end spin edits consistent. The caller places each returned widget in a
 * layout. fillAdapterList stores each adapter's name as item data, which callers read back with
 * currentData.
 */
#include "windows/settings_controls.h"

#include "windows/spin_edit.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>

namespace settingsControls {
QGroupBox* makeGroup(const QString& name, const QString& caption)
{
    auto* group = new QGroupBox(caption);
    group->setObjectName(name);
    // Without it a screen reader names a group after the panel around it.
    group->setAccessibleName(caption);
    return group;
}

TSpinEdit* makeSpinEdit(const QString& name, int minimum, int maximum, const QString& accessibleName)
{
    auto* edit = new TSpinEdit(name, minimum, maximum);
    edit->setAccessibleName(accessibleName);
    return edit;
}

QComboBox* makeList(const QString& name, const QStringList& items, const QString& accessibleName)
{
    auto* list = new QComboBox;
    list->setObjectName(name);
    list->addItems(items);
    list->setAccessibleName(accessibleName);
    return list;
}

QLabel* labelFor(const QString& text, QWidget* buddy)
{
    auto* label = new QLabel(text);
    label->setBuddy(buddy);
    return label;
}

void coupleRange(TSpinEdit* start, TSpinEdit* end, int span, const TSpinEdit* changed)
{
    // Any `changed` other than `start` is handled as the end having moved.
    if (changed == start) {
        const int first = start->value();
        if (end->value() < first)
            end->setValue(first);
        // With span 16, start moved to 10 and end at 50: end drops to 10 + 16 - 1 = 25, so the
        // range holds 16 values.
        if (end->value() > first + span - 1)
            end->setValue(first + span - 1);
    } else {
        const int last = end->value();
        if (last < start->value())
            start->setValue(last);
        // With span 16, end moved to 40 and start at 10: start rises to 40 - 16 + 1 = 25.
        if (last > start->value() + span - 1)
            start->setValue(last - span + 1);
    }
}

void fillAdapterList(QComboBox* list, const QString& first, const std::vector<TIPv4Adapter>& adapters,
                     const QString& chosen)
{
    list->clear();
    // The first entry carries a null string as its data.
    list->addItem(first, QString());
    for (const TIPv4Adapter& adapter : adapters)
        list->addItem(QStringLiteral("%1 (%2)").arg(adapter.Name, adapter.Address), adapter.Name);
    // findData returns the first match, so with two adapters of one name the earlier one is
    // selected.
    int index = list->findData(chosen);
    if (index < 0) {
        list->addItem(QStringLiteral("%1 (not available)").arg(chosen), chosen);
        // The extra entry is the last one, so its index is count - 1.
        index = list->count() - 1;
    }
    list->setCurrentIndex(index);
}
} // namespace settingsControls
