#include "engine/data_module.h"

#include "transport/dmx_dongle_list.h"
#include "transport/dongle_output.h"
#include "version.h"

#include <QDebug>
#include <QUuid>

#include <algorithm>
#include <chrono>

namespace {
// The idle-repeat timer gets its real interval from the settings; this one never ticks.
constexpr int kFrameTimerIdleInterval = 5000;
constexpr int kFrameRateInterval = 1000;

// The discovery listing holds the output universes and the synchronization universe: it must fit one page.
static_assert(kOutputUniverseCount + 1 <= static_cast<int>(e131::kUniversesPerPage));

TUdpTarget udpTarget(const QString& text)
{
    TUdpTarget target;
    target.Text = text;
    target.Valid = parseIPv4(text, &target.Address);
    return target;
}

// Art-Net goes to a node, or to every node on the network of one adapter by its directed broadcast; the
// limited broadcast would leave by every adapter of the machine, so it is never a destination.
TUdpTarget artnetTarget(const TSettings& settings)
{
    if (!settings.ArtnetBroadcast) {
        TUdpTarget target = udpTarget(settings.ArtnetAddress);
        if (target.Valid && target.Address == kLimitedBroadcast) {
            target.Valid = false;
            target.Problem = QStringLiteral("Art-Net is not sent to 255.255.255.255, which would leave by every "
                                            "network adapter");
        }
        return target;
    }
    TUdpTarget target;
    target.Valid = interfaceBroadcast(settings.ArtnetInterface, &target.Address);
    if (target.Valid) {
        target.Text = formatIPv4(target.Address);
    } else {
        target.Text = QStringLiteral("broadcast by %1").arg(settings.ArtnetInterface);
        target.Problem =
            settings.ArtnetInterface.isEmpty()
                ? QStringLiteral("Art-Net broadcast has no network adapter to leave by")
                : QStringLiteral("Art-Net cannot be broadcast by network adapter %1: it is gone, switched off or "
                                 "without an IPv4 network")
                      .arg(settings.ArtnetInterface);
    }
    return target;
}

// Why output cannot go on to `target`, or empty when it can.
QString artnetTargetProblem(const TSettings& settings, const TUdpTarget& target)
{
    if (settings.ArtnetBroadcast) {
        if (target.Valid)
            return {};
        if (settings.ArtnetInterface.isEmpty())
            return QStringLiteral("Choose the network adapter whose network Art-Net is broadcast to in the settings "
                                  "window.");
        return QStringLiteral("The network adapter \"%1\" chosen for Art-Net broadcast is not available (it is gone, "
                              "switched off or without an IPv4 network); choose another in the settings window.")
            .arg(settings.ArtnetInterface);
    }
    // 0.0.0.0 reaches this machine, not a node: frames would be counted while none arrives.
    if (target.Valid && target.Address != 0)
        return {};
    QString reason;
    if (target.Valid)
        reason = QStringLiteral("it is 0.0.0.0");
    else if (!target.Problem.isEmpty()) // the limited broadcast
        reason = QStringLiteral("255.255.255.255 would reach every network of this machine; choose Broadcast and an "
                                "adapter instead");
    else
        reason = QStringLiteral("\"%1\" is not an IPv4 address").arg(settings.ArtnetAddress);
    return QStringLiteral("The Art-Net node's address must be set in the settings window; %1.").arg(reason);
}

// Where a packet for `universe` goes: its multicast group, or the unicast address.
TUdpTarget e131Target(const TSettings& settings, std::uint16_t universe, const TUdpTarget& unicast)
{
    if (!settings.E131Multicast)
        return unicast;
    TUdpTarget target;
    target.Text = settings.IPHost(universe);
    target.Address = e131::multicastGroup(universe);
    target.Valid = true;
    return target;
}
} // namespace

Tdm::Tdm()
    : Tdm(LoadD2XX())
{
}

Tdm::Tdm(std::shared_ptr<TD2XXDriver> driver)
    : fSettings(std::make_unique<TSettings>())
    , fDDPSender(std::make_unique<TDDPSender>())
    , fArtnetSender(std::make_unique<TArtnetSender>())
    , fSACNSender(std::make_unique<TSACNSender>())
    , fSendFrame(std::make_unique<TSendFrame>(*fSACNSender, *fDDPSender, *fArtnetSender,
                                              static_cast<TFrameSenderEvents&>(*this)))
    , fOutputUniverses(std::make_unique<TUniverseList>(makeOutputUniverses()))
    , fDongleList(driver ? std::unique_ptr<TDongleList>(std::make_unique<TDMXDongleList>(std::move(driver)))
                         : std::make_unique<TNoDongleList>())
{
    fDongleList->SetEvents(this);
    fFrameTimer.setTimerType(Qt::PreciseTimer);
    fFrameTimer.setInterval(kFrameTimerIdleInterval);
    connect(&fFrameTimer, &QTimer::timeout, this, &Tdm::FrameTimerTimer);
    fFPSTimer.setTimerType(Qt::PreciseTimer);
    fFPSTimer.setInterval(kFrameRateInterval);
    connect(&fFPSTimer, &QTimer::timeout, this, &Tdm::tmrFPSTimer);
    fDiscoveryTimer.setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(e131::kDiscoveryInterval));
    connect(&fDiscoveryTimer, &QTimer::timeout, this, [this] { fSendFrame->RequestDiscovery(); });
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
    // The list's thread and the sender read the objects below and call back into this one: stop them first.
    fDongleList->SetEvents(nullptr);
    fDongleList.reset();
    fSendFrame.reset();
}

void Tdm::ApplySettings()
{
    const TSettings& settings = *fSettings;
    auto config = std::make_shared<TFrameConfig>();
    config->Connection = settings.ConnectionType();
    config->StartCode = settings.StartCode;
    config->FrameLength = settings.ShortFrame ? std::clamp(settings.EndChannel, 1, kDMXSlots) : kDMXSlots;
    config->E131Port = static_cast<std::uint16_t>(settings.E131Port & 0xFFFF);
    // An identifier that does not parse goes out as the nil CID; the main window replaces such a text at start.
    config->E131Source.CID = cidFromUuid(QUuid::fromString(settings.E131GUID));
    config->E131Source.Priority = std::min(settings.E131Priority, e131::kMaxPriority);
    config->E131Source.StartCode = settings.StartCode;
    config->E131Source.Name = sourceNameBytes(QStringLiteral(ORVEL_PRODUCT));

    const TUdpTarget unicast = udpTarget(settings.E131Address);
    for (int i = 0; i < fOutputUniverses->Count(); ++i) {
        const TUniverse& entry = fOutputUniverses->Items(i);
        if (!entry.Active())
            continue;
        TFrameConfig::Universe universe;
        universe.No = entry.No();
        universe.Host = e131Target(settings, entry.No(), unicast);
        config->Universes.push_back(std::move(universe));
        config->E131DiscoveryUniverses.push_back(entry.No());
    }
    // A hand-edited number never reaches the wire as it stands.
    if (settings.E131Sync) {
        const auto sync =
            static_cast<std::uint16_t>(std::clamp<std::int32_t>(settings.E131SyncUniverse, 1, TUniverse::kMaxNo));
        config->E131Source.SyncAddress = sync;
        config->E131SyncHost = e131Target(settings, sync, unicast);
        config->E131DiscoveryUniverses.push_back(sync);
    }
    std::vector<std::uint16_t>& listed = config->E131DiscoveryUniverses;
    std::sort(listed.begin(), listed.end());
    listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
    config->E131DiscoveryHost = e131Target(settings, e131::kDiscoveryUniverse, unicast);
    // An adapter that is gone leaves multicast to the system's choice; the main window says so.
    config->MulticastInterface = interfaceIndex(settings.E131Interface);
    config->MulticastInterfaceName = settings.E131Interface;
    config->MulticastTtl = std::clamp(settings.E131TTL, 1, kMaxMulticastTtl);

    config->DDPHost = udpTarget(settings.DDPAddress);
    config->DDPPort = fDDPPort;
    // A hand-edited range must not turn one frame into millions of datagrams.
    config->DDPBlockStart = std::max(settings.DDPBlockStart, 1);
    config->DDPBlockEnd = std::min(settings.DDPBlockEnd, config->DDPBlockStart + ddp::kMaxBlocks - 1);

    config->ArtnetHost = artnetTarget(settings);
    config->ArtnetPort = fArtnetPort;
    const int firstPortAddress = std::clamp<int>(settings.ArtnetPortStart, 0, artnet::kMaxPortAddress);
    const int lastPortAddress = std::min({settings.ArtnetPortEnd, firstPortAddress + artnet::kMaxUniverses - 1,
                                          static_cast<int>(artnet::kMaxPortAddress)});
    for (int portAddress = firstPortAddress; portAddress <= lastPortAddress; ++portAddress)
        config->ArtnetPortAddresses.push_back(static_cast<std::uint16_t>(portAddress));
    config->ArtnetSync = settings.E131Sync;

    fFrameConfig = config;
    fSendFrame->Publish(std::move(config));
    // The live frame carries the start code it goes out with, also while output is off: a snapshot taken
    // now keeps it.
    fSACNSender->SetBlockOfSlots(settings.StartCode, 0, 0);
    applyFrameTimer();
}

void Tdm::SetDDPPort(std::uint16_t port)
{
    fDDPPort = port;
    ApplySettings();
}

void Tdm::SetArtnetPort(std::uint16_t port)
{
    fArtnetPort = port;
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
}

void Tdm::SetDongleList(std::unique_ptr<TDongleList> list)
{
    fDongleList->SetEvents(nullptr);
    fDongleList = std::move(list);
    fDongleList->SetEvents(this);
}

int Tdm::SelectDongle(const QString& serialNo, const QString& description)
{
    const std::vector<TDongleInfo> dongles = fDongleList->Items();
    if (dongles.empty())
        return -1;
    const int index = std::max(indexOfDongle(dongles, serialNo, description), 0);
    SetActiveDongle(fDongleList->Dongle(index));
    return index;
}

int Tdm::ActiveDongleIndex() const
{
    if (!fActiveDongle)
        return -1;
    return indexOfDongle(fDongleList->Items(), fActiveDongle->SerialNo(), fActiveDongle->Description());
}

bool Tdm::OutputOn(QString* error)
{
    if (OutputEnabled())
        return true;
    const TConnectionType connection = fSettings->ConnectionType();
    switch (connection) {
    case TConnectionType::ctDMX: {
        // A rebuild still waiting for a slow device's description would only hold the list back.
        fDongleList->SkipDescriptionWait();
        if (!fActiveDongle)
            return false;
        QString message;
        if (!fSendFrame->OpenDongle(fActiveDongle, &message)) {
            Q_EMIT DongleOpenFailed(message);
            return false;
        }
        break;
    }
    case TConnectionType::ctDDP: {
        // 0.0.0.0 reaches this machine, not a light: frames would be counted while none arrives.
        std::uint32_t address = 0;
        const bool valid = parseIPv4(fSettings->DDPAddress, &address);
        if (!valid || address == 0) {
            if (error) {
                *error = QStringLiteral("The DDP device's address must be set in the settings window; %1.")
                             .arg(valid ? QStringLiteral("it is 0.0.0.0")
                                        : QStringLiteral("\"%1\" is not an IPv4 address").arg(fSettings->DDPAddress));
            }
            return false;
        }
        if (!fSendFrame->OpenUdp(error))
            return false;
        break;
    }
    case TConnectionType::ctE131:
        if (!fSendFrame->OpenUdp(error))
            return false;
        fDiscoveryTimer.start();
        break;
    case TConnectionType::ctArtnet:
        if (const QString problem = artnetTargetProblem(*fSettings, artnetTarget(*fSettings)); !problem.isEmpty()) {
            if (error)
                *error = problem;
            return false;
        }
        if (!fSendFrame->OpenUdp(error))
            return false;
        break;
    }
    fOutputConnection = connection;
    fSendFailure.clear();
    fLoggedFailures.clear();
    fOutputEnabled.store(true, std::memory_order_release);
    if (!fFPSTimer.isActive())
        fFPSTimer.start();
    ApplySettings();
    Q_EMIT OutputStateChanged(true);
    return true;
}

void Tdm::OutputOff()
{
    if (!OutputEnabled())
        return;
    fFrameTimer.stop();
    fDiscoveryTimer.stop();
    if (fOutputConnection == TConnectionType::ctDMX) {
        fSendFrame->CloseDongle();
    } else {
        fSendFrame->CloseUdp();
    }
    fOutputEnabled.store(false, std::memory_order_release);
    Q_EMIT OutputStateChanged(false);
    // Nothing is sent now, so nothing fails.
    if (!fSendFailure.isEmpty()) {
        fSendFailure.clear();
        Q_EMIT SendFailed(fSendFailure);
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
    // The failed device is let go, so that it can be opened again once it is back.
    fSendFrame->CloseDongle();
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
    // frame fails and the failure path forgets it.
    if (!OutputEnabled() || fOutputConnection != TConnectionType::ctDMX) {
        // A dongle that went away is forgotten; the remembered one (or the first attached) takes its place.
        if (ActiveDongleIndex() < 0)
            SetActiveDongle(nullptr);
        SelectDongle(fSettings->DMXSerialNo, fSettings->DMXDescription);
    }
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

void Tdm::OnDongleFailed(const QString& description)
{
    // By the time this runs, output may have been switched off and on again with a newly opened dongle, which
    // the old failure must not switch off; it is still logged. The sender reports one failure per opened dongle.
    const std::uint64_t session = fSendFrame->DongleSession();
    post([this, description, session] {
        if (session == fSendFrame->DongleSession())
            DMXError(description);
        else
            fLogFile.Add(QStringLiteral("DMX Error"), description, TLogSeverity::Error);
    });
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
