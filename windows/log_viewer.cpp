#include "windows/log_viewer.h"

#include "version.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

TfmLogViewer::TfmLogViewer(const std::vector<TLogEntry>& entries, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("fmLogViewer"));
    setWindowTitle(QStringLiteral(ORVEL_PRODUCT " Log File"));
    setModal(true);

    const QStringList columns{QStringLiteral("Time"), QStringLiteral("Severity"), QStringLiteral("Title"),
                              QStringLiteral("Description")};
    auto* lvLog = new QTableWidget(static_cast<int>(entries.size()), static_cast<int>(columns.size()), this);
    lvLog->setObjectName(QStringLiteral("lvLog"));
    lvLog->setAccessibleName(QStringLiteral("Log entries"));
    lvLog->setHorizontalHeaderLabels(columns);
    lvLog->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvLog->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvLog->setSelectionMode(QAbstractItemView::SingleSelection);
    lvLog->setSortingEnabled(false);
    lvLog->verticalHeader()->hide();
    lvLog->horizontalHeader()->setStretchLastSection(true);
    int row = 0;
    for (const TLogEntry& entry : entries) {
        const QStringList cells{entry.Time, severityWord(entry.Severity), entry.Title, entry.Description};
        for (int column = 0; column < cells.size(); ++column)
            lvLog->setItem(row, column, new QTableWidgetItem(cells[column]));
        ++row;
    }
    lvLog->resizeColumnsToContents();
    // The newest entries are the ones a technician opens the log for.
    lvLog->scrollToBottom();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lvLog);
    layout->addWidget(buttons);
    resize(720, 400);
}
