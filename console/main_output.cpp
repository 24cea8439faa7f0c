#include "console/main_form.h"

#include "console/commands.h"
#include "console/sticky_menu.h"
#include "engine/data_module.h"
#include "netinfo/ip_helper.h"
#include "transport/d2xx_unit.h"
#include "transport/dongle_output.h"
#include "windows/dialogs.h"
#include "windows/image_list.h"

#include <QAction>
#include <QPushButton>
#include <QToolButton>
#include <QWidgetAction>

#include <algorithm>

void TfmMain::createOutputCommands()
{
    actOutputEnabled = makeCommand(this, QStringLiteral("actOutputEnabled"), QStringLiteral("Output"),
                                   QStringLiteral("Output Enable"), images::kOutputOff);
    // Ticked exactly while output is on. A screen reader flips the tick without a click, so the tick, not the
    // click, switches output.
    actOutputEnabled->setCheckable(true);
    connect(actOutputEnabled, &QAction::toggled, this, &TfmMain::actOutputEnabledExecute);

    actConnectionDMX = makeCommand(this, QStringLiteral("actConnectionDMX"), QStringLiteral("DMX Dongle"),
                                   QStringLiteral("DMX Dongle"), images::kDongle);
    connect(actConnectionDMX, &QAction::triggered, this, &TfmMain::actConnectionDMXExecute);
    actConnectionE131 = makeCommand(this, QStringLiteral("actConnectionE131"), QStringLiteral("E1.31"),
                                    QStringLiteral("E1.31 Network"), images::kNetwork);
    connect(actConnectionE131, &QAction::triggered, this, &TfmMain::actConnectionE131Execute);
    actConnectionDDP = makeCommand(this, QStringLiteral("actConnectionDDP"), QStringLiteral("actConnectionDDP"),
                                   QString(), images::kNetwork);
    connect(actConnectionDDP, &QAction::triggered, this, &TfmMain::actConnectionDDPExecute);
    actConnectionArtnet = makeCommand(this, QStringLiteral("actConnectionArtnet"), QStringLiteral("Art-Net"),
                                      QStringLiteral("Art-Net Network"), images::kNetwork);
    connect(actConnectionArtnet, &QAction::triggered, this, &TfmMain::actConnectionArtnetExecute);

    actDongleListRefresh = makeCommand(this, QStringLiteral("actDongleListRefresh"), QString(),
                                       QStringLiteral("Refresh Dongle List"), images::kRefresh);
    connect(actDongleListRefresh, &QAction::triggered, this, &TfmMain::actDongleListRefreshExecute);
}

void TfmMain::actDongleListRefreshExecute()
{
    dm.DongleList().Update();
}

void TfmMain::DongleListUpdating(bool updating)
{
    fDongleListUpdating = updating;
    UpdateActionList();
}

void TfmMain::actOutputEnabledExecute(bool on)
{
    // The tick also follows the engine (output went off by itself, or the tick is put back below); there is
    // nothing to switch then.
    if (!on && dm.OutputEnabled()) {
        dm.OutputOff(); // the frame sender ends and closes the transport on its own; nothing waits here
    } else if (on && !dm.OutputEnabled()) {
        if (dm.Settings().ConnectionType() == TConnectionType::ctE131) {
            if (const QString missing = dropMissingMulticastAdapter(); !missing.isEmpty())
                dialogs::showMessage(this, dialogs::TMessageKind::Warning, missing);
        }
        // A DMX Pro carries either the RDM window's requests or levels: output takes it.
        if (dm.Settings().ConnectionType() == TConnectionType::ctDMX && fmRdm)
            fmRdm->ReleaseLine(QStringLiteral("Output took the DMX Pro dongle; press Discover once output is off."));
        QString reason;
        if (!dm.OutputOn(&reason) && !reason.isEmpty()) {
            // A dongle's own message says all there is to say.
            const QString text = dm.Settings().ConnectionType() == TConnectionType::ctDMX
                                     ? reason
                                     : QStringLiteral("Output could not be switched on.\n") + reason;
            dialogs::showMessage(this, dialogs::TMessageKind::Error, text);
        }
    }
    actOutputEnabled->setChecked(dm.OutputEnabled());
    UpdateActionList();
    UpdateStatusBar(TStatusPanel::spTarget);
}

void TfmMain::ReportSendFailure()
{
    // Shown where the output target is, without stopping the operator: a link that comes and goes would
    // otherwise stack one box per drop. The engine logs each failure once.
    UpdateStatusBar(TStatusPanel::spTarget);
}

QString TfmMain::dropMissingMulticastAdapter()
{
    TSettings& settings = dm.Settings();
    const QString chosen = settings.E131Interface;
    if (chosen.isEmpty())
        return {};
    const std::vector<TIPv4Adapter> adapters = ListIPv4Adapters();
    if (std::any_of(adapters.begin(), adapters.end(),
                    [&](const TIPv4Adapter& adapter) { return adapter.Name == chosen; }))
        return {};
    settings.E131Interface.clear();
    dm.ApplySettings();
    if (fmSettings)
        fmSettings->UpdateInterfaceList();
    return QStringLiteral("The network adapter \"%1\" chosen for E1.31 multicast is not available (it is gone, "
                          "switched off or without an IPv4 address). E1.31 multicast leaves by the system default "
                          "until another adapter is chosen in the settings window.")
        .arg(chosen);
}

void TfmMain::actConnectionDMXExecute()
{
    SelectConnection(TConnectionType::ctDMX);
}

void TfmMain::actConnectionE131Execute()
{
    SelectConnection(TConnectionType::ctE131);
}

void TfmMain::actConnectionDDPExecute()
{
    SelectConnection(TConnectionType::ctDDP);
}

void TfmMain::actConnectionArtnetExecute()
{
    SelectConnection(TConnectionType::ctArtnet);
}

void TfmMain::SelectConnection(TConnectionType value)
{
    TSettings& settings = dm.Settings();
    // RDM follows the connection: the line of the one before is let go.
    if (fmRdm && value != settings.ConnectionType())
        fmRdm->ReleaseLine(QStringLiteral("The connection changed; press Discover for RDM over the new one."));
    settings.SetConnectionType(value);
    fChosenConnection = settings.ConnectionType();
    if (settings.ConnectionType() == TConnectionType::ctDMX && !dm.DriverLoaded()) {
        if (fFirstShowRunning)
            fStartProblems << missingDriverText();
        else
            dialogs::showMessage(this, dialogs::TMessageKind::Error, missingDriverText());
        // For this run only: the choice stays USB (fChosenConnection) for the restart the message asks for.
        settings.SetConnectionType(TConnectionType::ctE131);
    }
    dm.ApplySettings();
    if (fmSettings)
        fmSettings->UpdateConnectionType();
    UpdateActionList();
    UpdateStatusBar(TStatusPanel::spAll);
    if (settings.ConnectionType() == TConnectionType::ctDMX)
        dm.DongleList().Update();
}

void TfmMain::UpdateActionList()
{
    const TSettings& settings = dm.Settings();
    const TConnectionType connection = settings.ConnectionType();
    const bool outputOn = dm.OutputEnabled();

    // A greyed Output says why in its tool tip.
    QString outputTip = fOutputTip;
    if (connection == TConnectionType::ctDMX) {
        const auto dongle = dm.ActiveDongle();
        actOutputEnabled->setEnabled(dongle && dongle->Valid());
        if (!dongle)
            outputTip += QStringLiteral("\n") + QString::fromLatin1(kNoDongleFound);
    } else {
        actOutputEnabled->setEnabled(true);
    }
    actOutputEnabled->setToolTip(outputTip);
    actOutputEnabled->setIcon(images::icon(outputOn ? images::kOutputOn : images::kOutputOff));

    // The connection cannot change under a running output.
    for (QAction* action : {actConnectionDMX, actConnectionE131, actConnectionDDP, actConnectionArtnet})
        action->setEnabled(!outputOn);
    if (fmSettings)
        fmSettings->SetConnectionListEnabled(!outputOn);

    // The universe menu opens from the output button's arrow, which E1.31 alone has.
    if (connection == TConnectionType::ctE131) {
        tbbOutput->setMenu(mnUniverseList);
        tbbOutput->setPopupMode(QToolButton::MenuButtonPopup);
    } else {
        tbbOutput->setMenu(nullptr);
        tbbOutput->setPopupMode(QToolButton::DelayedPopup);
    }

    const bool paused = ChaserStatus == TChaserStatus::csPaused;
    actChaseRun->setEnabled(paused);
    actChasePause->setEnabled(!paused);
    actChaseStepFwd->setEnabled(paused);
    actChaseStepBack->setEnabled(paused);

    actIdentify->setEnabled(fActiveSource != TLevelSource::lsIdentify);
    actEffectStart->setEnabled(!fEffectRunning);
    actEffectStop->setEnabled(fEffectRunning);

    const bool haveSnapshots = settings.Snapshots.Count() > 0;
    actSnapshotSave->setEnabled(fActiveSource != TLevelSource::lsSnapshot);
    actSnapshotLoad->setEnabled(haveSnapshots);
    actSnapshotDelete->setEnabled(haveSnapshots && snapshotSelected());
    actSnapshotToFaders->setEnabled(haveSnapshots);
    actSnapshotRename->setEnabled(haveSnapshots && snapshotSelected());
    actSnapshotOverwrite->setEnabled(haveSnapshots && snapshotSelected());

    // A list is asked for only where a driver can give one, and not again while one is being made.
    actDongleListRefresh->setEnabled(!outputOn && dm.DongleList().Available() && !fDongleListUpdating);
}

void TfmMain::UpdateUniversesFromSettings()
{
    dm.RebuildOutputUniverses();
    UpdateUniverseMenu();
}

void TfmMain::UpdateUniverseMenu()
{
    mnUniverseList->clear();
    const TUniverseList& universes = dm.OutputUniverses();
    for (int i = 0; i < universes.Count(); ++i) {
        const TUniverse& universe = universes.Items(i);
        if (universe.No() == 0)
            continue;
        const int position = i + 1;
        QAction* item = mnUniverseList->addAction(universe.Name());
        item->setObjectName(QStringLiteral("mnUniverseToggle") + QString::number(position));
        item->setCheckable(true);
        item->setChecked(universe.Selected);
        item->setData(position); // the list position, not the universe number
        connect(item, &QAction::triggered, this, [this, item] { UniverseItemClick(item); });
    }

    // A basic range is rebuilt whole from the settings, so a universe unticked here is sent again after the next
    // change in the settings window; the operator is told so where the ticks are made.
    if (!dm.Settings().E131Universes.AdvancedMode) {
        mnUniverseList->addSeparator();
        QAction* note = mnUniverseList->addAction(QStringLiteral("Basic mode: unticked universes are ticked again "
                                                                 "when a setting changes"));
        note->setObjectName(QStringLiteral("mnUniverseBasicNote"));
        note->setEnabled(false);
    }

    // The items stay open for toggling; this button closes the menu.
    mnUniverseList->addSeparator();
    auto* buttonBar = new QWidgetAction(mnUniverseList);
    auto* closeButton = new QPushButton(QStringLiteral("Universe Toggle"));
    closeButton->setObjectName(QStringLiteral("btUniverseToggle"));
    buttonBar->setDefaultWidget(closeButton);
    connect(closeButton, &QPushButton::clicked, mnUniverseList, &QMenu::close);
    // The item is what a screen reader finds in the menu, not the button: it carries the button's name and, pressed
    // there, does what the button does.
    buttonBar->setText(closeButton->text());
    connect(buttonBar, &QAction::triggered, mnUniverseList, &QMenu::close);
    mnUniverseList->addAction(buttonBar);
}

void TfmMain::UniverseItemClick(QAction* item)
{
    dm.SetUniverseSelected(item->data().toInt(), item->isChecked());
}
