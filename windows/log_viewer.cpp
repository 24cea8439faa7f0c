/*
 * A modal dialog assembled in its constructor: an optional note, a table view over a read-only
 * model that owns the entries handed in, and a Close button. The model answers the display and
 * tool tip roles with the same text. With word wrap off, a long title or description can therefore
 * still be read on hover. Once shown, the dialog is fitted to the screen.
 */
#include "windows/log_viewer.h"

#include "version.h"
#include "windows/window_placement.h"

#include <QAbstractTableModel>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

namespace {
enum TColumn { colTime, colSeverity, colTitle, colDescription, colCount };

// The entries as rows of four read-only columns.
class TLogModel : public QAbstractTableModel {
public:
    TLogModel(std::vector<TLogEntry> entries, QObject* parent)
        : QAbstractTableModel(parent)
        , fEntries(std::move(entries))
    {
    }

    int rowCount(const QModelIndex& parent) const override
    {
        // Only the invisible root has rows; a valid parent is a cell, which has none.
        return parent.isValid() ? 0 : static_cast<int>(fEntries.size());
    }

    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : colCount; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
            return {};
        // The row comes from a valid index of this model, so it lies within fEntries.
        const TLogEntry& entry = fEntries[static_cast<std::size_t>(index.row())];
        switch (index.column()) {
        case colTime:
            return entry.Time;
        case colSeverity:
            return severityWord(entry.Severity);
        case colTitle:
            return entry.Title;
        case colDescription:
            return entry.Description;
        default:
            return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        switch (section) {
        case colTime:
            return QStringLiteral("Time");
        case colSeverity:
            return QStringLiteral("Severity");
        case colTitle:
            return QStringLiteral("Title");
        case colDescription:
            return QStringLiteral("Description");
        default:
            return {};
        }
    }

private:
    std::vector<TLogEntry> fEntries;
};
} // namespace

TfmLogViewer::TfmLogViewer(std::vector<TLogEntry> entries, bool earlierEntriesInFile, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("fmLogViewer"));
    setWindowTitle(QStringLiteral(ORVEL_PRODUCT " Log File"));
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    if (earlierEntriesInFile) {
        auto* note = new QLabel(
            QStringLiteral("The latest %1 entries; the log file holds the earlier ones too.").arg(entries.size()),
            this);
        note->setObjectName(QStringLiteral("lbEarlierEntries"));
        layout->addWidget(note);
    }

    auto* lvLog = new QTableView(this);
    lvLog->setObjectName(QStringLiteral("lvLog"));
    lvLog->setAccessibleName(QStringLiteral("Log entries"));
    // The model is a child of the view and is deleted with it; the entries are moved into it.
    lvLog->setModel(new TLogModel(std::move(entries), lvLog));
    lvLog->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvLog->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvLog->setSelectionMode(QAbstractItemView::SingleSelection);
    // Without sorting, the rows keep the order given, so the bottom holds the last entry.
    lvLog->setSortingEnabled(false);
    lvLog->setWordWrap(false);
    lvLog->verticalHeader()->hide();
    lvLog->horizontalHeader()->setStretchLastSection(true);
    // Columns are sized to their text first; the stretched last one then takes whatever width is
    // left.
    lvLog->resizeColumnsToContents();
    // The newest entries are the ones a technician opens the log for.
    lvLog->scrollToBottom();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role, so both it and Escape end the dialog through reject.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    layout->addWidget(lvLog);
    layout->addWidget(buttons);
    resize(720, 400);
}

void TfmLogViewer::showEvent(QShowEvent* event)
{
    // The base class shows the dialog first, so keepOnScreen works on where it landed.
    QDialog::showEvent(event);
    // On a small screen the list scrolls within what the screen leaves.
    keepOnScreen(*this);
}
