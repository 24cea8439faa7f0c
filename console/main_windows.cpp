// The settings, data view, RDM and monitor windows: their commands, their first show and what is kept of them at
// close.
#include "console/main_form.h"

#include "console/commands.h"
#include "engine/data_module.h"
#include "engine/rdm_worker.h"
#include "transport/rdm_transport.h"
#include "transport/udp_socket.h"
#include "windows/data_view.h"
#include "windows/image_list.h"
#include "windows/settings_form.h"
#include "windows/window_placement.h"

#include <QAction>

#include <algorithm>

void TfmMain::createWindowCommands()
{
    actSettings = makeCommand(this, QStringLiteral("actSettings"), QStringLiteral("Settings"),
                              QStringLiteral("Settings"), images::kSettings);
    // Ticked exactly while the window shows. A screen reader flips the tick without a click, so the tick,
    // not the click, shows and hides the window.
    actSettings->setCheckable(true);
    connect(actSettings, &QAction::toggled, this, &TfmMain::actSettingsExecute);
    actDataView = makeCommand(this, QStringLiteral("actDataView"), QStringLiteral("Data View"),
                              QStringLiteral("Data View"), images::kDataView);
    actDataView->setCheckable(true);
    connect(actDataView, &QAction::toggled, this, &TfmMain::actDataViewExecute);
    actRdm = makeCommand(this, QStringLiteral("actRdm"), QStringLiteral("RDM"),
                         QStringLiteral("RDM: find, address and identify the devices on the line"), images::kAddress);
    actRdm->setCheckable(true);
    connect(actRdm, &QAction::toggled, this, &TfmMain::actRdmExecute);
    actMonitor = makeCommand(this, QStringLiteral("actMonitor"), QStringLiteral("Monitor"),
                             QStringLiteral("Monitor: who else sends on the network, and what our output meets"),
                             images::kMonitor);
    actMonitor->setCheckable(true);
    connect(actMonitor, &QAction::toggled, this, &TfmMain::actMonitorExecute);
}

void TfmMain::createSecondaryWindows()
{
    TSettings& settings = dm.Settings();
    fmSettings = new TfmSettings(dm, *this, this);
    connect(fmSettings, &TfmSettings::VisibilityChanged, this, [this, &settings](bool visible) {
        actSettings->setChecked(visible);
        settings.SettingsFormPos.Open = visible;
    });
    fmDataView = new TfmDataView(dm, this);
    connect(fmDataView, &TfmDataView::VisibilityChanged, this, [this, &settings](bool visible) {
        actDataView->setChecked(visible);
        settings.DataViewFormPos.Open = visible;
    });
    fmRdm = new TfmRdm(*this, this);
    connect(fmRdm, &TfmRdm::VisibilityChanged, this, [this, &settings](bool visible) {
        actRdm->setChecked(visible);
        settings.RdmFormPos.Open = visible;
    });
    // Output that stops leaves no device flashing; output that takes the dongle RDM runs on takes it whole.
    connect(&dm, &Tdm::OutputStateChanged, this, [this](bool on) {
        if (!on)
            fmRdm->IdentifyAllOff();
    });
    // Made now, but it opens no socket and runs no thread or timer until it is shown.
    fmMonitor = new TfmMonitor(*this, this);
    connect(fmMonitor, &TfmMonitor::VisibilityChanged, this, [this, &settings](bool visible) {
        actMonitor->setChecked(visible);
        settings.Monitor.Pos.Open = visible;
    });
}

namespace {
// A window the operator asks for takes the keyboard, so its fields can be reached without the mouse.
void showOrHide(QWidget& window, bool show)
{
    if (show == window.isVisible())
        return;
    window.setVisible(show);
    if (show) {
        window.raise();
        window.activateWindow();
    }
}
} // namespace

void TfmMain::actSettingsExecute(bool show)
{
    showOrHide(*fmSettings, show);
}

void TfmMain::actDataViewExecute(bool show)
{
    showOrHide(*fmDataView, show);
}

void TfmMain::actRdmExecute(bool show)
{
    showOrHide(*fmRdm, show);
}

std::unique_ptr<TRdmWorker> TfmMain::OpenRdm(const TRdmLineChoice& choice, QString* line, QString* reason)
{
    std::unique_ptr<TRdmTransport> transport = dm.OpenRdmLine(choice, line, reason);
    if (!transport)
        return nullptr;
    return std::make_unique<TRdmWorker>(std::move(transport));
}

std::optional<TRdmArtnetOffer> TfmMain::RdmArtnet()
{
    if (dm.Settings().ConnectionType() != TConnectionType::ctArtnet)
        return std::nullopt;
    const std::int32_t first = dm.Settings().ArtnetPortStart;
    return TRdmArtnetOffer{dm.RdmNodes(),
                           static_cast<std::uint16_t>(std::clamp<std::int32_t>(first, 0, artnet::kMaxPortAddress))};
}

void TfmMain::RdmClosed()
{
    // The line closed with its worker, the dongle's device with it: Output may open it now.
}

void TfmMain::LogRdm(const QString& description, bool failed)
{
    dm.LogFile().Add(QStringLiteral("RDM"), description, failed ? TLogSeverity::Warning : TLogSeverity::Information);
}

void TfmMain::actMonitorExecute(bool show)
{
    showOrHide(*fmMonitor, show);
}

TE131MonitorConfig TfmMain::MonitorConfig() const
{
    // The port, adapter and identifier E1.31 output uses, and the universes it sends: what the operator most
    // likely wants to watch.
    const std::shared_ptr<const TFrameConfig> frame = dm.FrameConfig();
    TE131MonitorConfig config;
    config.Port = frame->E131.Port;
    config.Interface =
        frame->E131.MulticastInterfaceName.isEmpty() ? 0 : interfaceIndex(frame->E131.MulticastInterfaceName);
    for (const TSACNConfig::Universe& universe : frame->E131.Universes)
        config.Universes.push_back(universe.No);
    config.OwnCID = frame->E131.Source.CID;
    return config;
}

TOwnOutput TfmMain::OwnOutput() const
{
    TOwnOutput own;
    if (!dm.OutputEnabled())
        return own;
    const std::shared_ptr<const TFrameConfig> frame = dm.FrameConfig();
    switch (frame->Connection) {
    case TConnectionType::ctE131:
        for (const TSACNConfig::Universe& universe : frame->E131.Universes)
            own.E131Universes.push_back(universe.No);
        own.E131Priority = frame->E131.Source.Priority;
        own.E131Slots = frame->FrameLength;
        break;
    case TConnectionType::ctArtnet:
        own.ArtnetPortAddresses = frame->Artnet.PortAddresses;
        break;
    case TConnectionType::ctDMX:
    case TConnectionType::ctDDP:
        break;
    }
    return own;
}

void TfmMain::restoreSecondaryWindows()
{
    const TSettings& settings = dm.Settings();
    const TFormPos& dataView = settings.DataViewFormPos;
    const bool dataViewOpen = dataView.Open;
    const bool settingsOpen = settings.SettingsFormPos.Open;
    fmDataView->resize(fmDataView->width(), restoredHeight(dataView.Height, TfmDataView::kMinHeight,
                                                           fmDataView->FullHeight(), availableScreenHeight()));
    restoreWindowPosition(*fmDataView, dataView.Top, dataView.Left);
    if (dataViewOpen)
        fmDataView->show();
    restoreWindowPosition(*fmSettings, settings.SettingsFormPos.Top, settings.SettingsFormPos.Left);
    if (settingsOpen)
        fmSettings->show();
    restoreWindowPosition(*fmRdm, settings.RdmFormPos.Top, settings.RdmFormPos.Left);
    if (settings.RdmFormPos.Open)
        fmRdm->show();

    const TMonitorSettings& monitor = settings.Monitor;
    const bool monitorOpen = monitor.Pos.Open;
    fmMonitor->SetChosenUniverses(monitor.Universes);
    fmMonitor->SetMergedUniverse(monitor.MergedUniverse);
    // A size never saved, or below what the window can use, gives the natural one; none is larger than the screen
    // (the width follows the same rule as the height).
    const QSize natural = fmMonitor->size();
    const QSize room = usableArea(*fmMonitor).size();
    fmMonitor->resize(restoredHeight(monitor.Pos.Width, TfmMonitor::kMinWidth, natural.width(), room.width()),
                      restoredHeight(monitor.Pos.Height, TfmMonitor::kMinHeight, natural.height(), room.height()));
    restoreWindowPosition(*fmMonitor, monitor.Pos.Top, monitor.Pos.Left);
    if (monitorOpen)
        fmMonitor->show();
}

void TfmMain::storeSecondaryWindows()
{
    TSettings& settings = dm.Settings();
    settings.DataViewFormPos.Top = fmDataView->y();
    settings.DataViewFormPos.Left = fmDataView->x();
    settings.DataViewFormPos.Height = fmDataView->height();
    settings.DataViewFormPos.Open = fmDataView->isVisible();
    settings.SettingsFormPos.Top = fmSettings->y();
    settings.SettingsFormPos.Left = fmSettings->x();
    settings.SettingsFormPos.Open = fmSettings->isVisible();
    settings.RdmFormPos.Top = fmRdm->y();
    settings.RdmFormPos.Left = fmRdm->x();
    settings.RdmFormPos.Open = fmRdm->isVisible();
    TMonitorSettings& monitor = settings.Monitor;
    monitor.Pos.Top = fmMonitor->y();
    monitor.Pos.Left = fmMonitor->x();
    monitor.Pos.Width = fmMonitor->width();
    monitor.Pos.Height = fmMonitor->height();
    monitor.Pos.Open = fmMonitor->isVisible();
    monitor.Universes = fmMonitor->ChosenUniverses();
    monitor.MergedUniverse = fmMonitor->MergedUniverse();
}

void TfmMain::ExecuteConnection(TConnectionType value)
{
    switch (value) {
    case TConnectionType::ctDMX:
        actConnectionDMX->trigger();
        break;
    case TConnectionType::ctE131:
        actConnectionE131->trigger();
        break;
    case TConnectionType::ctDDP:
        actConnectionDDP->trigger();
        break;
    case TConnectionType::ctArtnet:
        actConnectionArtnet->trigger();
        break;
    }
}

void TfmMain::ExecuteOutputToggle()
{
    actOutputEnabled->trigger();
}
