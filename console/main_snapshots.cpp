#include "console/main_form.h"

#include "console/command_button.h"
#include "console/commands.h"
#include "console/elided_combo_box.h"
#include "engine/data_module.h"
#include "windows/dialogs.h"
#include "windows/image_list.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

namespace {
// The selector shows about this many characters of a name; longer names are cut short with an ellipsis.
constexpr int kSnapshotNameCharacters = 8;
const QString kActiveLine = QStringLiteral("#FFA500");
} // namespace

void TfmMain::createSnapshotBar()
{
    actSnapshotSave = makeCommand(this, QStringLiteral("actSnapshotSave"), QStringLiteral("Save"),
                                  QStringLiteral("Save snapshot of current output"), images::kSnapshotSave);
    actSnapshotLoad = makeCommand(this, QStringLiteral("actSnapshotLoad"), QStringLiteral("Load"),
                                  QStringLiteral("Load Snapshot"), 0);
    actSnapshotDelete = makeCommand(this, QStringLiteral("actSnapshotDelete"), QStringLiteral("Delete"),
                                    QStringLiteral("Delete currently selected snapshot"), images::kDelete);
    actSnapshotToFaders = makeCommand(this, QStringLiteral("actSnapshotToFaders"), QStringLiteral("Faders"),
                                      QStringLiteral("Load snapshot onto faders"), images::kFaders);
    connect(actSnapshotSave, &QAction::triggered, this, &TfmMain::actSnapshotSaveExecute);
    connect(actSnapshotLoad, &QAction::triggered, this, &TfmMain::actSnapshotLoadExecute);
    connect(actSnapshotDelete, &QAction::triggered, this, &TfmMain::actSnapshotDeleteExecute);
    connect(actSnapshotToFaders, &QAction::triggered, this, &TfmMain::actSnapshotToFadersExecute);
    actSnapshotRename = makeCommand(this, QStringLiteral("actSnapshotRename"), QStringLiteral("Rename..."),
                                    QStringLiteral("Rename the selected snapshot"), 0);
    actSnapshotOverwrite =
        makeCommand(this, QStringLiteral("actSnapshotOverwrite"), QStringLiteral("Overwrite..."),
                    QStringLiteral("Replace the selected snapshot's levels with the current output"), 0);
    connect(actSnapshotRename, &QAction::triggered, this, &TfmMain::actSnapshotRenameExecute);
    connect(actSnapshotOverwrite, &QAction::triggered, this, &TfmMain::actSnapshotOverwriteExecute);

    tbcSnapshotList = new QFrame(tbSnapshot);
    tbcSnapshotList->setObjectName(QStringLiteral("tbcSnapshotList"));
    tbcSnapshotList->setFrameShape(QFrame::StyledPanel); // the style sheet draws its line
    auto* container = new QHBoxLayout(tbcSnapshotList);
    container->setContentsMargins(2, 2, 2, 2);
    cbSnapshots = new TElidedComboBox(kSnapshotNameCharacters);
    cbSnapshots->setObjectName(QStringLiteral("cbSnapshots"));
    cbSnapshots->setAccessibleName(QStringLiteral("Snapshot"));
    // A screen reader names a drop-down list by its label, not by the entry it shows.
    auto* label = new QLabel(QStringLiteral("Snapshot"));
    label->setBuddy(cbSnapshots);
    container->addWidget(label, 0, Qt::AlignVCenter);
    container->addWidget(cbSnapshots, 0, Qt::AlignVCenter);
    tbSnapshot->addWidget(tbcSnapshotList);

    const std::initializer_list<std::pair<const char*, QAction*>> buttons{{"tbbSnapshotSave", actSnapshotSave},
                                                                          {"tbbSnapshotDelete", actSnapshotDelete},
                                                                          {"tbbSnapshotFaders", actSnapshotToFaders}};
    for (const auto& [name, action] : buttons) {
        auto* button = new TCommandButton(tbSnapshot);
        button->setObjectName(QString::fromLatin1(name));
        button->setDefaultAction(action);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        // Described by its tool tip, the key included.
        button->setAccessibleName(action->text());
        tbSnapshot->addWidget(button);
    }
    // Renaming and overwriting are rarer than the rest: one button with a menu keeps the bar narrow.
    mnSnapshotEdit = new QMenu(this);
    mnSnapshotEdit->setObjectName(QStringLiteral("mnSnapshotEdit"));
    mnSnapshotEdit->setToolTipsVisible(true);
    mnSnapshotEdit->addAction(actSnapshotRename);
    mnSnapshotEdit->addAction(actSnapshotOverwrite);
    auto* edit = new TCommandButton(tbSnapshot);
    edit->setObjectName(QStringLiteral("tbbSnapshotEdit"));
    edit->setText(QStringLiteral("Edit"));
    edit->setToolTip(QStringLiteral("Rename or overwrite the selected snapshot"));
    edit->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    edit->setPopupMode(QToolButton::InstantPopup);
    edit->setMenu(mnSnapshotEdit);
    edit->setAccessibleName(QStringLiteral("Edit snapshot"));
    tbSnapshot->addWidget(edit);
    setSnapshotHighlight(false);

    // Picking an entry recalls it, also when it is the entry already shown.
    connect(cbSnapshots, &QComboBox::activated, this, &TfmMain::actSnapshotLoadExecute);
}

void TfmMain::setSnapshotHighlight(bool active)
{
    const QVariant shown = tbcSnapshotList->property("activeSource");
    if (shown.isValid() && shown.toBool() == active)
        return;
    const QString colour = active ? kActiveLine : palette().color(QPalette::Dark).name();
    tbcSnapshotList->setStyleSheet(
        QStringLiteral("#tbcSnapshotList { border: none; border-bottom: 2px solid %1; }").arg(colour));
    tbcSnapshotList->setProperty("activeSource", active);
}

void TfmMain::actSnapshotSaveExecute()
{
    TDMXSnapshotList& snapshots = dm.Settings().Snapshots;
    // The settings file reads no more than this back; one more would be lost at the next start.
    if (snapshots.Count() >= TDMXSnapshotList::kMaxCount) {
        dialogs::showMessage(this, dialogs::TMessageKind::Warning,
                             QStringLiteral("The snapshot list is full (%1 snapshots). Delete a snapshot before "
                                            "saving another.")
                                 .arg(TDMXSnapshotList::kMaxCount));
        return;
    }
    // The frame as it is now, start code included; the name is asked for afterwards.
    TDMXSnapshot snapshot;
    snapshot.Values = dm.LiveFrame().Levels();
    // Kept no longer than the settings file reads a name back.
    snapshot.Name =
        boundedText(dialogs::askText(this, QStringLiteral("Save Snapshot"), QStringLiteral("Snapshot Name")),
                    TDMXSnapshot::kMaxNameLength);
    if (snapshot.Name.isEmpty())
        return;
    snapshots.Add(std::move(snapshot));
    UpdateSnapshotList(snapshots.Count());
    snapshots.LoadSnapshot(cbSnapshots->currentIndex() - 1);
    SelectSource(TLevelSource::lsSnapshot);
}

void TfmMain::actSnapshotLoadExecute()
{
    TDMXSnapshotList& snapshots = dm.Settings().Snapshots;
    const int index = cbSnapshots->currentIndex();
    if (index == 0)
        snapshots.Buffer.Clear(); // "Off": every slot at 0
    else if (index > 0)
        snapshots.LoadSnapshot(index - 1);
    SelectSource(TLevelSource::lsSnapshot);
}

void TfmMain::actSnapshotDeleteExecute()
{
    TDMXSnapshotList& snapshots = dm.Settings().Snapshots;
    const int index = cbSnapshots->currentIndex();
    // The question names what goes, so that the operator can tell one entry from another.
    const QString question =
        index < 1 ? QStringLiteral("Delete selected snapshot?")
                  : QStringLiteral("Delete snapshot \"%1\"?").arg(dialogs::elided(snapshots.Items(index - 1).Name));
    if (!dialogs::askOkCancel(this, question))
        return;
    if (index < 1)
        return;
    snapshots.Delete(index - 1);
    snapshots.Buffer.Clear();
    UpdateSnapshotList(0);
    SelectSource(TLevelSource::lsSnapshot);
}

void TfmMain::actSnapshotToFadersExecute()
{
    {
        // Shown from code: the page's own change would pick a source before the faders hold the snapshot.
        const QSignalBlocker quiet(PageControl);
        PageControl->setCurrentWidget(tsFaders);
    }
    TDMXSnapshotList& snapshots = dm.Settings().Snapshots;
    const int index = cbSnapshots->currentIndex();
    if (index > 0)
        snapshots.LoadSnapshot(index - 1);
    std::copy(snapshots.Buffer.Values.begin() + 1, snapshots.Buffer.Values.end(), FaderLevels.begin() + 1);
    UpdateFaderValues();
    SelectSource(TLevelSource::lsFaders);
}

void TfmMain::actSnapshotRenameExecute()
{
    const int index = cbSnapshots->currentIndex();
    if (index < 1)
        return;
    TDMXSnapshot& snapshot = dm.Settings().Snapshots.Items(index - 1);
    // The same box and rules as Save: an empty name cancels, and names are kept as typed.
    const QString name = boundedText(
        dialogs::askText(this, QStringLiteral("Rename Snapshot"), QStringLiteral("Snapshot Name"), snapshot.Name),
        TDMXSnapshot::kMaxNameLength);
    if (name.isEmpty())
        return;
    snapshot.Name = name;
    UpdateSnapshotList(index);
    UpdateActionList();
}

void TfmMain::actSnapshotOverwriteExecute()
{
    const int index = cbSnapshots->currentIndex();
    if (index < 1)
        return;
    TDMXSnapshotList& snapshots = dm.Settings().Snapshots;
    TDMXSnapshot& snapshot = snapshots.Items(index - 1);
    if (!dialogs::askOkCancel(
            this,
            QStringLiteral("Overwrite snapshot \"%1\" with the current levels?").arg(dialogs::elided(snapshot.Name))))
        return;
    // The frame as it is now, start code included, as Save takes it.
    snapshot.Values = dm.LiveFrame().Levels();
    // A recalled snapshot outputs what it now holds, which is what goes out already.
    if (fActiveSource == TLevelSource::lsSnapshot)
        snapshots.LoadSnapshot(index - 1);
}

bool TfmMain::snapshotSelected() const
{
    return cbSnapshots->currentIndex() > 0;
}

void TfmMain::UpdateSnapshotList(int selected)
{
    const TDMXSnapshotList& snapshots = dm.Settings().Snapshots;
    cbSnapshots->clear();
    cbSnapshots->addItem(QStringLiteral("Off"));
    if (snapshots.Count() == 0) {
        cbSnapshots->setCurrentIndex(-1);
        return;
    }
    QStringList names;
    names.reserve(snapshots.Count());
    for (int i = 0; i < snapshots.Count(); ++i)
        names << TElidedComboBox::oneLine(snapshots.Items(i).Name);
    cbSnapshots->addItems(names);
    cbSnapshots->setCurrentIndex(selected >= 0 && selected <= snapshots.Count() ? selected : -1);
}
