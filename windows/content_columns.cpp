#include "windows/content_columns.h"

#include <QEvent>
#include <QHeaderView>
#include <QTreeView>

#include <algorithm>

TContentColumns::TContentColumns(QTreeView& view)
    : QObject(&view)
    , fView(view)
{
    QHeaderView* header = view.header();
    // The widths are set here; the last section is widened here too, so the header stretches nothing.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    fContents.assign(static_cast<std::size_t>(header->count()), 0);
    for (int column = 0; column < header->count(); ++column)
        Measure(column);
    // The room changes with the window and when a scroll bar comes or goes.
    fViewport = view.viewport();
    fViewport->installEventFilter(this);
}

void TContentColumns::Measure(int column)
{
    if (column < 0 || column >= static_cast<int>(fContents.size()))
        return;
    // The header's own text counts: a column never hides its caption. (The tree view's measure is reached through
    // its base, where it is public.)
    const QAbstractItemView& view = fView;
    fContents[static_cast<std::size_t>(column)] =
        std::max(view.sizeHintForColumn(column), fView.header()->sectionSizeHint(column));
}

void TContentColumns::Apply()
{
    const int room = fView.viewport()->width();
    const int last = static_cast<int>(fContents.size()) - 1;
    int used = 0;
    for (int column = 0; column <= last; ++column) {
        int width = std::min(fContents[static_cast<std::size_t>(column)], room);
        if (column == last)
            width = std::max(width, room - used);
        if (fView.columnWidth(column) != width)
            fView.setColumnWidth(column, width);
        used += width;
    }
}

bool TContentColumns::eventFilter(QObject* watched, QEvent* event)
{
    // The viewport, remembered: while the view is taken apart its viewport still raises events, and the view
    // may no longer be asked for anything.
    if (event->type() == QEvent::Resize && watched == fViewport)
        Apply();
    return false;
}
