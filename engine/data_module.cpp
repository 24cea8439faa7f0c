#include "engine/data_module.h"

#include "engine/artnet_rdm_line.h"
#include "model/ipv4_text.h"
#include "transport/dmx_dongle_list.h"
#include "transport/dongle_output.h"
#include "transport/rdm_transport.h"
#include "transport/udp_socket.h"
#include "version.h"

#include <QDebug>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <utility>

namespace {
// The idle-repeat timer gets its real interval from the settings; this one never ticks.
constexpr int kFrameTimerIdleInterval = 5000;
constexpr int kFrameRateInterval = 1000;

// The discovery listing holds the output universes and the synchronization universe: it must fit one page.
static_assert(kOutputUniverseCount + 1 <= static_cast<int>(e131::kUniversesPerPage));

bool sameListeners(const std::vector<std::vector<TUdpTarget>>& a, const std::vector<std::vector<TUdpTarget>>& b)
{
    const auto sameTargets = [](const std::vector<TUdpTarget>& x, const std::vector<TUdpTarget>& y) {
        return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                          [](const TUdpTarget& s, const TUdpTarget& t) { return s.Address == t.Address; });
    };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameTargets);
}
} // namespace

Tdm::Tdm()
    : Tdm(LoadD2XX())
{
}

Tdm::Tdm(std::shared_ptr<TD2XXDriver> driver)
    : fSettings(std::make_unique<TSettings>())
    , fSACNSender(QStringLiteral(ORVEL_PRODUCT))
    , fOutputs{&fDongleSender, &fSACNSender, &fDDPSender, &fArtnetSender}
    , fArtnetResponder(fArtnetPort, QByteArrayLiteral(ORVEL_PRODUCT),
                       QByteArrayLiteral(ORVEL_COMPANY " " ORVEL_PRODUCT " DMX512 tester"))
    , fSendFrame(std::make_unique<TSendFrame>(fLiveFrame, static_cast<TFrameSenderEvents&>(*this)))
    , fOutputUniverses(std::make_unique<TUniverseList>(makeOutputUniverses()))
    , fDongleList(driver ? std::unique_ptr<TDongleList>(std::make_unique<TDMXDongleList>(std::move(driver)))
                         : std::make_unique<TNoDongleList>())
{
    static_assert(static_cast<int>(TConnectionType::ctDMX) == 0 && static_cast<int>(TConnectionType::ctE131) == 1 &&
                  static_cast<int>(TConnectionType::ctDDP) == 2 && static_cast<int>(TConnectionType::ctArtnet) == 3);
    fDongleList->SetEvents(this);
    fFrameTimer.setTimerType(Qt::PreciseTimer);
    fFrameTimer.setInterval(kFrameTimerIdleInterval);
    connect(&fFrameTimer, &QTimer::timeout, this, &Tdm::FrameTimerTimer);
    fFPSTimer.setTimerType(Qt::PreciseTimer);
    fFPSTimer.setInterval(kFrameRateInterval);
    connect(&fFPSTimer, &QTimer::timeout, this, &Tdm::tmrFPSTimer);
    connect(&fAnnounceTimer, &QTimer::timeout, this, [this] { fSendFrame->RequestAnnouncement(); });
    connect(&fArtnetDiscovery, &TArtnetDiscovery::ActiveChanged, this, &Tdm::updateArtnetResponder);
    connect(&fArtnetDiscovery, &TArtnetDiscovery::NodesChanged, this, &Tdm::artnetNodesChanged);
    // Entries come from any thread; the operator is told on the UI thread.
    fTakeEffects = staticMetaObject.method(staticMetaObject.indexOfSlot("takeEffects()"));
    Q_ASSERT(fTakeEffects.isValid());
    fLogFile.SetWriteFailureHandler(
        [this](const QString& message) { post([this, message] { Q_EMIT LogWriteFailed(message); }); });
    ApplySettings();
}

Tdm::~Tdm()
{
    // Closing with output on ends the streams as switching it off does: receivers let go of this source now.
    OutputOff();
    fLogFile.SetWriteFailureHandler({});
    // The list's thread and the sender read the objects below and call back into this one: stop them first. The
    // sender finishes an output going off before it stops.
    fDongleList->SetEvents(nullptr);
    fDongleList.reset();
    fSendFrame.reset();
    fArtnetResponder.Stop();
    fArtnetDiscovery.Stop();
}

void Tdm::ApplySettings()
{
    const TSettings& settings = *fSettings;
    auto config = std::make_shared<TFrameConfig>();
    config->Connection = settings.ConnectionType();
    config->StartCode = settings.StartCode;
    config->FrameLength = settings.ShortFrame ? std::clamp(settings.EndChannel, 1, kDMXSlots) : kDMXSlots;
    if (const int rate = settings.MaxFrameRate(); rate != kNoFrameRateLimit)
        config->FramePeriod = std::chrono::nanoseconds(std::chrono::seconds(1)) / rate;
    config->E131 = fSACNSender.Configure(settings, *fOutputUniverses);
    config->DDP = fDDPSender.Configure(settings);
    config->Artnet = fArtnetSender.Configure(settings, fArtnetDiscovery.Nodes());
    config->Dongle.Dongle = fActiveDongle;

    fFrameConfig = config;
    fSendFrame->Publish(std::move(config));
    // The live frame carries the start code it goes out with, also while output is off: a snapshot taken
    // now keeps it.
    fLiveFrame.SetBlockOfSlots(settings.StartCode, 0, 0);
    applyFrameTimer();
}

TRefusal Tdm::DestinationRefusal()
{
    return Output(fSettings->ConnectionType()).Refusal(*fFrameConfig);
}

int Tdm::NextSequence()
{
    return Output(fSettings->ConnectionType()).NextSequence();
}

void Tdm::SetDDPPort(std::uint16_t port)
{
    fDDPSender.SetPort(port);
    ApplySettings();
}

void Tdm::SetArtnetPort(std::uint16_t port)
{
    fArtnetSender.SetPort(port);
    fArtnetResponder.SetReplyPort(port);
    ApplySettings();
}

void Tdm::applyFrameTimer()
{
    const int delay = fSettings->FrameRepeatDelay();
    if (OutputEnabled() && fSettings->FrameRepeatEnabled) {
        // A running repeat keeps its countdown unless the delay itself changed.
        if (!fFrameTimer.isActive() || fFrameTimer.interval() != delay)
            fFrameTimer.start(delay);
    } else {
        fFrameTimer.stop();
        fFrameTimer.setInterval(delay);
    }
}

void Tdm::RebuildOutputUniverses()
{
    fillOutputUniverses(fSettings->E131Universes, *fOutputUniverses);
    ApplySettings();
}

void Tdm::SetUniverseSelected(int position, bool selected)
{
    applyUniverseToggle(*fOutputUniverses, fSettings->E131Universes, position, selected);
    ApplySettings();
}

void Tdm::SetActiveDongle(std::shared_ptr<TDMXDongleOutput> dongle)
{
    fActiveDongle = std::move(dongle);
    ApplySettings();
}

namespace {
// The UID this program sends RDM from over Art-Net: ESTA's id for prototypes, and a device id from the component
// id, so that two testers on one network tell their answers apart.
TRdmUid artnetControllerUid(const QString& componentId)
{
    constexpr std::uint16_t kPrototypeEstaId = 0x7FF0;
    return {kPrototypeEstaId, static_cast<std::uint32_t>(qHash(componentId))};
}
} // namespace

std::unique_ptr<TRdmTransport> Tdm::OpenRdmLine(const TRdmLineChoice& choice, QString* line, QString* reason)
{
    switch (fSettings->ConnectionType()) {
    case TConnectionType::ctArtnet: {
        if (choice.Node == 0) {
            *reason = QStringLiteral("RDM over Art-Net goes to one node: enter its address as the destination in "
                                     "Settings, or look for nodes there and pick one here.");
            return nullptr;
        }
        TArtnetRdmLine::TTarget target;
        target.Node = choice.Node;
        target.NodePort = fArtnetSender.Port();
        target.PortAddress = choice.PortAddress;
        target.ControllerUid = artnetControllerUid(fSettings->E131GUID);
        auto transport = std::make_unique<TArtnetRdmLine>(fArtnetPort, target);
        QString error;
        if (!transport->Open(&error)) {
            *reason = QStringLiteral("The Art-Net port could not be opened: ") + error;
            return nullptr;
        }
        *line = QStringLiteral("Art-Net node %1, Port-Address %2").arg(formatIPv4(choice.Node)).arg(choice.PortAddress);
        return transport;
    }
    case TConnectionType::ctDMX: {
        if (!fActiveDongle || !fActiveDongle->Valid()) {
            *reason = QStringLiteral("No DMX Pro dongle is chosen in Settings.");
            return nullptr;
        }
        std::unique_ptr<TRdmTransport> transport = fActiveDongle->OpenRdm(reason);
        if (transport)
            *line = QStringLiteral("DMX Pro S/N ") + fActiveDongle->SerialNo();
        return transport;
    }
    case TConnectionType::ctE131:
    case TConnectionType::ctDDP:
        break;
    }
    *reason = QStringLiteral("RDM runs over Art-Net or a DMX Pro dongle: choose one of them as the connection in "
                             "Settings.");
    return nullptr;
}

std::vector<TRdmNodeOffer> Tdm::RdmNodes()
{
    std::vector<TRdmNodeOffer> nodes;
    if (fSettings->ConnectionType() != TConnectionType::ctArtnet)
        return nodes;
    std::uint32_t destination = 0;
    if (fSettings->ArtnetDestination == TArtnetDestination::adUnicast &&
        parseIPv4(fSettings->ArtnetAddress, &destination) && destination != 0)
        nodes.push_back({QStringLiteral("Destination ") + formatIPv4(destination), destination});
    for (const TArtnetNode& node : fArtnetDiscovery.Nodes()) {
        if (std::any_of(nodes.begin(), nodes.end(), [&](const TRdmNodeOffer& n) { return n.Address == node.Address; }))
            continue;
        const QString name = node.ShortName.isEmpty() ? QString() : node.ShortName + QStringLiteral(" ");
        nodes.push_back({name + formatIPv4(node.Address), node.Address});
    }
    return nodes;
}

void Tdm::SetDongleList(std::unique_ptr<TDongleList> list)
{
    fDongleList->SetEvents(nullptr);
    fDongleList = std::move(list);
    fDongleList->SetEvents(this);
}

int Tdm::SelectDongle(const TDongleKey& key)
{
    TDongleList::TChoice choice = fDongleList->Choose(key);
    if (choice.Index >= 0)
        SetActiveDongle(std::move(choice.Dongle));
    return choice.Index;
}

int Tdm::ActiveDongleIndex() const
{
    if (!fActiveDongle)
        return -1;
    return indexOfDongle(fDongleList->Items(),
                         {fActiveDongle->SerialNo(), fActiveDongle->Description(), fActiveDongle->Location()});
}

void Tdm::selectRememberedDongle()
{
    if (ActiveDongleIndex() < 0)
        SetActiveDongle(nullptr);
    SelectDongle({fSettings->DMXSerialNo, fSettings->DMXDescription, fSettings->DMXLocation});
}

bool Tdm::OutputOn(QString* error)
{
    if (OutputEnabled())
        return true;
    // A rebuild still waiting for a slow device's description would only hold the list back.
    fDongleList->SkipDescriptionWait();
    // The destination as the adapters are now.
    ApplySettings();
    const TConnectionType connection = fSettings->ConnectionType();
    TOutputSender& output = Output(connection);
    if (const TRefusal refusal = output.Refusal(*fFrameConfig); refusal.Refused()) {
        if (error)
            *error = refusal.Reason;
        return false;
    }
    if (!fSendFrame->Open(output, error))
        return false;
    fOutputConnection = connection;
    fSendFailure.clear();
    fLoggedFailures.clear();
    fOutputEnabled.store(true, std::memory_order_release);
    if (!fFPSTimer.isActive())
        fFPSTimer.start();
    // The first announcement goes at once, so that even a short session is listed by receivers that look.
    if (const std::chrono::milliseconds interval = output.AnnounceInterval(); interval.count() > 0) {
        fAnnounceTimer.start(interval);
        fSendFrame->RequestAnnouncement();
    }
    applyFrameTimer();
    updateArtnetResponder();
    Q_EMIT OutputStateChanged(true);
    return true;
}

void Tdm::updateArtnetResponder()
{
    const bool wanted =
        (OutputEnabled() && fOutputConnection == TConnectionType::ctArtnet) || fArtnetDiscovery.Active();
    if (!wanted) {
        fArtnetResponder.Stop();
        return;
    }
    // A port held by another program keeps polls from us; output runs regardless, and the log says so once.
    QString error;
    if (!fArtnetResponder.Active() && !fArtnetResponder.Start(&error))
        fLogFile.Add(QStringLiteral("Network Error"), QStringLiteral("Art-Net polls cannot be answered: %1").arg(error),
                     TLogSeverity::Warning);
}

void Tdm::artnetNodesChanged()
{
    // The frame sender gets the nodes as part of its next configuration, a copy of its own.
    const std::shared_ptr<const TFrameConfig> before = fFrameConfig;
    ApplySettings();
    // A node that came, or now outputs another Port-Address, gets the levels at once, not at the next change.
    if (fSettings->ArtnetDestination == TArtnetDestination::adListeningNodes &&
        !sameListeners(before->Artnet.Listeners, fFrameConfig->Artnet.Listeners))
        UpdateFrame();
}

void Tdm::OutputOff()
{
    if (!OutputEnabled())
        return;
    fFrameTimer.stop();
    fAnnounceTimer.stop();
    fSendFrame->Close();
    fOutputEnabled.store(false, std::memory_order_release);
    updateArtnetResponder();
    Q_EMIT OutputStateChanged(false);
    // Nothing is sent now, so nothing fails.
    if (!fSendFailure.isEmpty()) {
        fSendFailure.clear();
        Q_EMIT SendFailed(fSendFailure);
    }
    // The dongle output kept through a rebuild may be gone: the choice the rebuild skipped is made now.
    if (std::exchange(fDongleChoicePending, false)) {
        selectRememberedDongle();
        Q_EMIT ActionListRequested();
        Q_EMIT StatusBarRequested(TStatusPanel::spTarget);
    }
}

void Tdm::UpdateFrame()
{
    if (!OutputEnabled())
        return;
    fSendFrame->RequestFrame();
    if (fSettings->FrameRepeatEnabled)
        fFrameTimer.start(); // the next idle repeat comes one full delay after this change
}

void Tdm::FrameTimerTimer()
{
    fSendFrame->RequestFrame();
}

void Tdm::tmrFPSTimer()
{
    fFramesPerSecond = fSendFrame->TakeFrameCount();
    Q_EMIT StatusBarRequested(TStatusPanel::spFrameRate);
    // Once output is off and the panel says 0 there is nothing left to count: an idle program does not wake.
    if (!OutputEnabled() && fFramesPerSecond == 0)
        fFPSTimer.stop();
}

void Tdm::DMXError(const QString& description)
{
    fFrameTimer.stop();
    fOutputEnabled.store(false, std::memory_order_release);
    fSettings->DMXSerialNo.clear();
    fSettings->DMXDescription.clear();
    fSettings->DMXLocation = 0;
    // The failed device is let go, so that it can be opened again once it is back.
    fSendFrame->Close();
    fDongleChoicePending = false;
    SetActiveDongle(nullptr);
    fLogFile.Add(QStringLiteral("DMX Error"), description, TLogSeverity::Error);
    Q_EMIT OutputStateChanged(false);
    Q_EMIT ActionListRequested();
    Q_EMIT StatusBarRequested(TStatusPanel::spAll);
}

void Tdm::DongleListBeginUpdate()
{
    Q_EMIT DongleListUpdating();
}

void Tdm::DongleListEndUpdate()
{
    // Output keeps the dongle it opened: a rebuild never swaps it for another. Should it be gone, its next
    // frame fails and the failure path forgets it; otherwise the choice is made once output goes off.
    if (!OutputEnabled() || fOutputConnection != TConnectionType::ctDMX)
        selectRememberedDongle();
    else
        fDongleChoicePending = true;
    if (const int unlisted = fDongleList->Unlisted(); unlisted > 0) {
        fLogFile.Add(QStringLiteral("Dongle List"),
                     QStringLiteral("Only the first %1 FTDI devices are listed; %2 more are attached.")
                         .arg(dongles::kMaxDevices)
                         .arg(unlisted),
                     TLogSeverity::Warning);
    }
    Q_EMIT DongleListUpdated();
    Q_EMIT ActionListRequested();
    Q_EMIT StatusBarRequested(TStatusPanel::spTarget);
}

void Tdm::OnFrameSent(std::uint8_t sequence)
{
    fLastSentSequence.store(sequence, std::memory_order_relaxed);
    // One pending refresh at a time: at thousands of frames a second the UI gets one per event-loop pass.
    if (!fSequenceRefreshPending.exchange(true, std::memory_order_acq_rel)) {
        post([this] {
            fSequenceRefreshPending.store(false, std::memory_order_release);
            Q_EMIT StatusBarRequested(TStatusPanel::spSequence);
        });
    }
}

void Tdm::OnDeviceFailed(std::uint64_t session, const QString& description)
{
    // By the time this runs, output may have been switched off and on again with a newly opened dongle, which
    // the old failure must not switch off; it is still logged. The sender reports one failure per opened output.
    post([this, description, session] {
        if (session == fSendFrame->Session())
            DMXError(description);
        else
            fLogFile.Add(QStringLiteral("DMX Error"), description, TLogSeverity::Error);
    });
}

void Tdm::OnEndCut(const QString& message)
{
    post([this, message] { fLogFile.Add(QStringLiteral("Network Error"), message, TLogSeverity::Warning); });
}

void Tdm::OnSendFailure(const QString& message)
{
    post([this, message] { SendFailureChanged(message); });
}

void Tdm::SendFailureChanged(const QString& message)
{
    // A report that crossed output going off tells nothing any more.
    if (!OutputEnabled() || message == fSendFailure)
        return;
    fSendFailure = message;
    if (!message.isEmpty()) {
        qWarning().noquote() << message;
        if (!fLoggedFailures.contains(message)) {
            fLoggedFailures.insert(message);
            fLogFile.Add(QStringLiteral("Network Error"), message, TLogSeverity::Error);
        }
    }
    Q_EMIT SendFailed(message);
}

void Tdm::OnBeginUpdate()
{
    post([this] { DongleListBeginUpdate(); });
}

void Tdm::OnEndUpdate()
{
    post([this] { DongleListEndUpdate(); });
}

void Tdm::post(std::function<void()> effect)
{
    bool wake = false;
    {
        std::lock_guard lock(fEffectsLock);
        wake = fEffects.empty();
        fEffects.push_back(std::move(effect));
    }
    // One wake-up for everything posted before the UI thread gets to it.
    if (wake)
        fTakeEffects.invoke(this, Qt::QueuedConnection);
}

void Tdm::takeEffects()
{
    std::vector<std::function<void()>> effects;
    {
        std::lock_guard lock(fEffectsLock);
        effects.swap(fEffects);
    }
    for (const std::function<void()>& effect : effects)
        effect();
}
