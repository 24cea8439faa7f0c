/*
 * A window of live E1.31 traffic, drawn from the snapshots of a TE131Monitor. It holds a field for
 * the universes listened to, a table of sources, a grid of merged levels for one chosen universe,
 * a list of conflicts with the tester's own output, and a line of counters. Listening starts in
 * FormShow and stops when the window is hidden. The monitor announces each snapshot on its own
 * thread through OnMonitorSnapshot, which queues at most one Refresh on the UI thread. Refresh
 * fetches the latest snapshot, and the fill methods write only the cells and lists whose text
 * changed.
 */
#include "windows/monitor_form.h"

#include "transport/acn_reader.h"
#include "transport/udp_socket.h"
#include "windows/scroller.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStringList>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// The order of the columns, which must match the header labels set in the constructor; scCount
// sizes the table.
enum TSourceColumn : int {
    scUniverse,
    scSource,
    scIdentity,
    scAddress,
    scPriority,
    scPerAddress,
    scPreview,
    scRate,
    scSequenceErrors,
    scLastSeen,
    scState,
    scCount
};

QString stateText(const TMonitorSource& source)
{
    // A source that has ended is described by how it ended, whatever its synchronization.
    switch (source.State) {
    case TSourceState::Terminated:
        return QStringLiteral("terminated");
    case TSourceState::TimedOut:
        return QStringLiteral("timed out");
    case TSourceState::Active:
        break;
    }
    // A synchronization address of 0 means none is used. With SyncAddress 7, the text reads
    // synchronized on universe 7 once SyncSeen is set, and says universe 7 does not come
    // otherwise.
    if (source.SyncAddress == 0)
        return QStringLiteral("active");
    return source.SyncSeen ? QStringLiteral("synchronized on universe %1").arg(source.SyncAddress)
                           : QStringLiteral("waits for synchronization on universe %1, which does not come")
                                 .arg(source.SyncAddress);
}

QTableWidgetItem* readOnlyItem(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    // Enabled and selectable but not editable, so a double click on a monitor cell opens no
    // editor.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

// Creates the cell's item on first use, then writes the text and tool tip only where they differ,
// so a redraw leaves unchanged cells as they are.
void setCell(QTableWidget* table, int row, int column, const QString& text, const QString& toolTip = {})
{
    QTableWidgetItem* item = table->item(row, column);
    if (!item) {
        item = readOnlyItem(text);
        table->setItem(row, column, item);
    } else if (item->text() != text) {
        item->setText(text);
    }
    if (item->toolTip() != toolTip)
        item->setToolTip(toolTip);
}
} // namespace

TfmMonitor::TfmMonitor(TMonitorHost& host, QWidget* parent)
    // A window of its own beside the main one, which the operator sizes to the tables.
    : TSecondaryWindow(parent, Qt::Window)
    , fHost(host)
    , fMonitor(this)
{
    setObjectName(QStringLiteral("fmMonitor"));
    setWindowTitle(QStringLiteral("Monitor"));
    resize(960, 720);

    // Everything scrolls on a screen too small for even the least the tables need.
    auto* layout = new QVBoxLayout(TScroller::fill(*this, QStringLiteral("MonitorScroller"))->widget());
    auto* listenRow = new QHBoxLayout;
    auto* universesLabel = new QLabel(QStringLiteral("&Universes"), this);
    edUniverses = new QLineEdit(this);
    edUniverses->setObjectName(QStringLiteral("edUniverses"));
    edUniverses->setAccessibleName(QStringLiteral("Universes"));
    edUniverses->setToolTip(QStringLiteral("The universes listened to, as numbers and ranges: 1-4, 7"));
    universesLabel->setBuddy(edUniverses);
    lbListening = new QLabel(this);
    lbListening->setObjectName(QStringLiteral("lbListening"));
    lbListening->setTextFormat(Qt::PlainText);
    listenRow->addWidget(universesLabel);
    listenRow->addWidget(edUniverses, 1);
    listenRow->addWidget(lbListening, 2);
    layout->addLayout(listenRow);

    auto* sourcesLabel = new QLabel(QStringLiteral("&Sources"), this);
    tbSources = new QTableWidget(0, scCount, this);
    tbSources->setObjectName(QStringLiteral("tbSources"));
    tbSources->setAccessibleName(QStringLiteral("Sources"));
    tbSources->setHorizontalHeaderLabels(
        {QStringLiteral("Universe"), QStringLiteral("Source"), QStringLiteral("CID or address"), QStringLiteral("IP"),
         QStringLiteral("Priority"), QStringLiteral("Per-address priority"), QStringLiteral("Preview"),
         QStringLiteral("Packets/s"), QStringLiteral("Sequence errors"), QStringLiteral("Last seen"),
         QStringLiteral("State")});
    tbSources->verticalHeader()->hide();
    tbSources->setSelectionBehavior(QAbstractItemView::SelectRows);
    tbSources->horizontalHeader()->setStretchLastSection(true);
    tbSources->setWordWrap(false);
    sourcesLabel->setBuddy(tbSources);
    layout->addWidget(sourcesLabel);
    layout->addWidget(tbSources, 2);

    auto* mergeRow = new QHBoxLayout;
    auto* mergeLabel = new QLabel(QStringLiteral("&Merged universe"), this);
    cbMergeUniverse = new QComboBox(this);
    cbMergeUniverse->setObjectName(QStringLiteral("cbMergeUniverse"));
    cbMergeUniverse->setAccessibleName(QStringLiteral("Merged universe"));
    mergeLabel->setBuddy(cbMergeUniverse);
    mergeRow->addWidget(mergeLabel);
    mergeRow->addWidget(cbMergeUniverse);
    mergeRow->addStretch(1);
    layout->addLayout(mergeRow);
    grMerged = new QTableWidget(kRows, kColumns, this);
    grMerged->setObjectName(QStringLiteral("grMerged"));
    grMerged->setAccessibleName(QStringLiteral("Merged levels"));
    QStringList columns;
    // Columns are headed 1 to kColumns, and each row by its first slot, r * kColumns + 1: with 16
    // columns the third row is headed 33.
    for (int c = 1; c <= kColumns; ++c)
        columns << QString::number(c);
    QStringList rows;
    for (int r = 0; r < kRows; ++r)
        rows << QString::number(r * kColumns + 1);
    grMerged->setHorizontalHeaderLabels(columns);
    grMerged->setVerticalHeaderLabels(rows);
    grMerged->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    grMerged->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(grMerged, 3);

    auto* conflictsLabel = new QLabel(QStringLiteral("&Conflicts"), this);
    lbConflicts = new QListWidget(this);
    lbConflicts->setObjectName(QStringLiteral("lbConflicts"));
    lbConflicts->setAccessibleName(QStringLiteral("Conflicts"));
    lbConflicts->setWordWrap(true);
    conflictsLabel->setBuddy(lbConflicts);
    layout->addWidget(conflictsLabel);
    layout->addWidget(lbConflicts, 1);

    lbCounters = new QLabel(this);
    lbCounters->setObjectName(QStringLiteral("lbCounters"));
    lbCounters->setTextFormat(Qt::PlainText);
    layout->addWidget(lbCounters);

    // editingFinished comes on Enter or when the field loses the focus, so a half-typed list is
    // never applied.
    connect(edUniverses, &QLineEdit::editingFinished, this, &TfmMonitor::applyUniverses);
    connect(cbMergeUniverse, &QComboBox::currentIndexChanged, this, [this] {
        // The combo box keeps each universe number as item data. Its signals are blocked while
        // fillMerge rebuilds it, so this runs only for a choice by the operator or by
        // SetMergedUniverse.
        fMergedUniverse = static_cast<std::uint16_t>(cbMergeUniverse->currentData().toUInt());
        Refresh();
    });
    // Listening costs nothing while the window is closed: no socket, no thread, no timer.
    fHideConnection = connect(this, &TSecondaryWindow::VisibilityChanged, this, [this](bool visible) {
        if (!visible)
            stopListening();
    });
}

TfmMonitor::~TfmMonitor()
{
    // Destroying the widget hides it and takes its children apart after this part of it is gone: none of that may
    // reach back here. Nor may a snapshot be announced meanwhile.
    disconnect(fHideConnection);
    cbMergeUniverse->disconnect(this);
    edUniverses->disconnect(this);
    fMonitor.Stop();
}

void TfmMonitor::FormShow()
{
    startListening();
}

void TfmMonitor::startListening()
{
    if (fMonitor.Active())
        return;
    TE131MonitorConfig config = fHost.MonitorConfig();
    // Until the operator chooses, the host's universes are taken afresh at every start and passed
    // through the same parsing as typed text.
    if (!fUniversesChosen)
        parseUniverseText(universeText(config.Universes), &fUniverses);
    config.Universes = fUniverses;
    edUniverses->setText(universeText(fUniverses));
    QString error;
    // On failure Active stays false, so the next show tries again; the reason stays on the label
    // until then.
    if (!fMonitor.Start(config, &error)) {
        lbListening->setText(QStringLiteral("Not listening: %1").arg(error));
        return;
    }
    lbListening->setText(QStringLiteral("Listening for E1.31 on UDP port %1").arg(fMonitor.Port()));
    Refresh();
}

void TfmMonitor::stopListening()
{
    fMonitor.Stop();
}

void TfmMonitor::applyUniverses()
{
    std::vector<std::uint16_t> universes;
    // Text that does not parse changes nothing: the monitor, fUniverses and the typed text all
    // stay, and the label states the rule.
    if (!parseUniverseText(edUniverses->text(), &universes)) {
        lbListening->setText(
            QStringLiteral("Universes are numbers from 1 to 63999, or ranges such as 1-4, at most %1 of them")
                .arg(kMaxMonitorUniverses));
        return;
    }
    // An emptied field goes back to the universes the tester sends.
    fUniversesChosen = !universes.empty();
    if (!fUniversesChosen)
        parseUniverseText(universeText(fHost.MonitorConfig().Universes), &universes);
    // An equal list typed differently is rewritten in the field but not sent to the monitor again.
    if (universes == fUniverses) {
        edUniverses->setText(universeText(fUniverses));
        return;
    }
    fUniverses = std::move(universes);
    edUniverses->setText(universeText(fUniverses));
    // Handed over even while not listening; startListening puts fUniverses into the configuration
    // in any case.
    fMonitor.SetUniverses(fUniverses);
    if (fMonitor.Active())
        lbListening->setText(QStringLiteral("Listening for E1.31 on UDP port %1").arg(fMonitor.Port()));
}

std::vector<std::uint16_t> TfmMonitor::ChosenUniverses() const
{
    // Empty stands for not chosen, which SetChosenUniverses reads back as taking the tester's
    // universes.
    return fUniversesChosen ? fUniverses : std::vector<std::uint16_t>{};
}

void TfmMonitor::SetChosenUniverses(std::vector<std::uint16_t> universes)
{
    std::vector<std::uint16_t> valid;
    // Stored universes, which may come from a hand-edited file, go through the text form and its
    // parsing. An invalid or empty list leaves fUniverses and the field as they are, and the
    // host's universes in force.
    fUniversesChosen = parseUniverseText(universeText(universes), &valid) && !valid.empty();
    if (!fUniversesChosen)
        return;
    fUniverses = std::move(valid);
    edUniverses->setText(universeText(fUniverses));
    // Only while listening; otherwise startListening passes them on at the next show.
    if (fMonitor.Active())
        fMonitor.SetUniverses(fUniverses);
}

void TfmMonitor::SetMergedUniverse(std::uint16_t universe)
{
    fMergedUniverse = universe;
    // A universe not yet in the list is still kept in fMergedUniverse, and fillMerge selects it
    // when it appears.
    const int index = cbMergeUniverse->findData(universe);
    if (index >= 0)
        cbMergeUniverse->setCurrentIndex(index);
}

void TfmMonitor::OnMonitorSnapshot()
{
    // The monitor's thread: one redraw at a time is handed to the UI thread.
    if (fRefreshPending.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before drawing, so a snapshot announced during Refresh queues one more
            // redraw instead of being missed.
            fRefreshPending.store(false);
            Refresh();
        },
        Qt::QueuedConnection);
}

void TfmMonitor::Refresh()
{
    // The shared pointer keeps this snapshot alive while it is drawn, even if the monitor hands
    // out a newer one meanwhile.
    const std::shared_ptr<const TMonitorSnapshot> snapshot = fMonitor.Snapshot();
    if (!snapshot)
        return;
    fillSources(*snapshot);
    fillMerge(*snapshot);
    fillConflicts(*snapshot);
    QString counters = QStringLiteral("%1 packets read, %2 unreadable, %3 dropped by the system for want of room")
                           .arg(snapshot->Datagrams)
                           .arg(snapshot->Malformed)
                           .arg(snapshot->SocketDrops);
    if (snapshot->Refused > 0)
        counters += QStringLiteral(", %1 from sources past the table's bounds").arg(snapshot->Refused);
    if (!snapshot->JoinProblem.isEmpty())
        counters += QStringLiteral(". ") + snapshot->JoinProblem;
    lbCounters->setText(counters);
}

void TfmMonitor::fillSources(const TMonitorSnapshot& snapshot)
{
    // A first pass counts the sources of every universe, so the row count is set once.
    int row = 0;
    for (const TMonitorUniverse& universe : snapshot.Universes)
        row += static_cast<int>(universe.Sources.size());
    // Columns are fitted only when the number of rows changes, so widths do not jump at every
    // redraw yet still fit new sources.
    const bool newRows = tbSources->rowCount() != row;
    tbSources->setRowCount(row);
    row = 0;
    for (const TMonitorUniverse& universe : snapshot.Universes)
        for (const TMonitorSource& source : universe.Sources) {
            const bool e131 = source.Protocol == TMonitorProtocol::E131;
            // Time since this source was last heard, measured at the snapshot's own time; it is
            // clamped to 0 below when LastSeen falls after Taken.
            const std::chrono::duration<double> silent = snapshot.Taken - source.LastSeen;
            setCell(tbSources, row, scUniverse, QString::number(source.Universe));
            setCell(tbSources, row, scSource, source.Ours ? QStringLiteral("this tester") : source.Name);
            setCell(tbSources, row, scIdentity,
                    e131 ? cidUuid(source.CID).toString(QUuid::WithoutBraces)
                         : QStringLiteral("%1:%2").arg(formatIPv4(source.From.Address)).arg(source.From.Port));
            setCell(tbSources, row, scAddress, formatIPv4(source.From.Address));
            setCell(tbSources, row, scPriority, e131 ? QString::number(source.Priority) : QString());
            setCell(tbSources, row, scPerAddress, source.PerAddressPriority() ? QStringLiteral("yes") : QString());
            setCell(tbSources, row, scPreview, source.Preview ? QStringLiteral("yes") : QString());
            setCell(tbSources, row, scRate, QString::number(source.PacketsPerSecond, 'f', 1));
            setCell(tbSources, row, scSequenceErrors, QString::number(source.SequenceErrors));
            setCell(tbSources, row, scLastSeen,
                    QStringLiteral("%1 s ago").arg(std::max(silent.count(), 0.0), 0, 'f', 1));
            setCell(tbSources, row, scState, stateText(source));
            ++row;
        }
    if (newRows)
        tbSources->resizeColumnsToContents();
}

void TfmMonitor::fillMerge(const TMonitorSnapshot& snapshot)
{
    std::vector<const TMonitorUniverse*> watched;
    for (const TMonitorUniverse& universe : snapshot.Universes)
        if (universe.Watched && universe.Merge)
            watched.push_back(&universe);
    // The operator's choice stays while its universe is away, and comes back with it.
    const int chosen = fMergedUniverse;
    bool listChanged = cbMergeUniverse->count() != static_cast<int>(watched.size());
    // Compared entry by entry, so the combo box is rebuilt only when its universes change, and
    // left alone otherwise.
    for (std::size_t i = 0; !listChanged && i < watched.size(); ++i)
        listChanged = cbMergeUniverse->itemData(static_cast<int>(i)).toInt() != watched[i]->Universe;
    if (listChanged) {
        const QSignalBlocker blocker(cbMergeUniverse);
        cbMergeUniverse->clear();
        for (const TMonitorUniverse* universe : watched)
            cbMergeUniverse->addItem(QString::number(universe->Universe), universe->Universe);
        const int keep = cbMergeUniverse->findData(chosen);
        // With universe 5 chosen and only 1 and 2 listed, 1 shows. fMergedUniverse still holds 5,
        // and when 5 returns, findData selects it again.
        cbMergeUniverse->setCurrentIndex(keep >= 0 ? keep : 0);
    }
    const TMonitorUniverse* shown = nullptr;
    // With no match, shown stays null and every cell below is emptied.
    for (const TMonitorUniverse* universe : watched)
        if (universe->Universe == cbMergeUniverse->currentData().toInt())
            shown = universe;

    // Slots count from 1 and index the merge arrays directly; slot 17 with 16 columns falls in row
    // 1, column 0.
    for (int slot = 1; slot <= kDMXSlots; ++slot) {
        const int row = (slot - 1) / kColumns;
        const int column = (slot - 1) % kColumns;
        const auto s = static_cast<std::size_t>(slot);
        // A negative winner means no source sends this slot.
        if (!shown || shown->Merge->Winner[s] < 0) {
            setCell(grMerged, row, column, QString(), QStringLiteral("Slot %1: no source").arg(slot));
            continue;
        }
        const TMergedLevels& merge = *shown->Merge;
        const TMonitorSource& winner = shown->Sources[static_cast<std::size_t>(merge.Winner[s])];
        QString tip = QStringLiteral("Slot %1: %2 from %3 at priority %4")
                          .arg(slot)
                          .arg(merge.Levels[s])
                          .arg(sourceText(winner))
                          .arg(merge.Priority[s]);
        // More than one contender means several sources share the top priority for this slot.
        if (merge.Contenders[s] > 1)
            tip += QStringLiteral(", the highest of %1 sources at that priority").arg(merge.Contenders[s]);
        setCell(grMerged, row, column, QString::number(merge.Levels[s]), tip);
    }
}

void TfmMonitor::fillConflicts(const TMonitorSnapshot& snapshot)
{
    QStringList lines;
    for (const TMonitorConflict& conflict : findConflicts(fHost.OwnOutput(), snapshot.Universes, nullptr))
        lines << conflictText(conflict);
    if (lines.isEmpty())
        lines << QStringLiteral("No conflicts");
    QStringList shown;
    for (int i = 0; i < lbConflicts->count(); ++i)
        shown << lbConflicts->item(i)->text();
    // The list is rebuilt only when some line differs, so its selection and scroll position stay
    // through unchanged redraws.
    if (shown != lines) {
        lbConflicts->clear();
        lbConflicts->addItems(lines);
    }
}
