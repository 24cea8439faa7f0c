#include "engine/data_module.h"

#include "transport/dongle_output.h"

#include <QDebug>

#include <algorithm>

namespace {
// The idle-repeat timer gets its real interval when output goes on; this one never ticks.
constexpr int kFrameTimerIdleInterval = 5000;
constexpr int kFrameRateInterval = 1000;

TUdpTarget udpTarget(const QString& text)
{
    TUdpTarget target;
    target.Text = text;
    target.Valid = parseIPv4(text, &target.Address);
    return target;
}
} // namespace

Tdm::Tdm(QObject* parent)
    : QObject(parent)
    , fSettings(std::make_unique<TSettings>())
    , fDDPSender(std::make_unique<TDDPSender>())
    , fSACNSender(std::make_unique<TSACNSender>())
    , fSendFrame(std::make_unique<TSendFrame>(*fSACNSender, *fDDPSender, static_cast<TFrameSenderEvents&>(*this)))
    , fOutputUniverses(std::make_unique<TUniverseList>(makeOutputUniverses()))
{
    fFrameTimer.setTimerType(Qt::PreciseTimer);
    fFrameTimer.setInterval(kFrameTimerIdleInterval);
    connect(&fFrameTimer, &QTimer::timeout, this, &Tdm::FrameTimerTimer);
    fFPSTimer.setTimerType(Qt::PreciseTimer);
    fFPSTimer.setInterval(kFrameRateInterval);
    connect(&fFPSTimer, &QTimer::timeout, this, &Tdm::tmrFPSTimer);
    PublishFrameConfig();
}

Tdm::~Tdm()
{
    // The sender reads the objects below and calls back into this one: stop it first.
    fSendFrame.reset();
}

void Tdm::PublishFrameConfig()
{
    const TSettings& settings = *fSettings;
    auto config = std::make_shared<TFrameConfig>();
    config->Connection = settings.ConnectionType();
    config->StartCode = settings.StartCode;
    config->FrameLength = settings.ShortFrame ? std::clamp(settings.EndChannel, 1, kDMXSlots) : kDMXSlots;
    config->E131Port = static_cast<std::uint16_t>(settings.E131Port & 0xFFFF);

    const TUdpTarget unicast = udpTarget(settings.E131Address);
    for (int i = 0; i < fOutputUniverses->Count(); ++i) {
        const TUniverse& entry = fOutputUniverses->Items(i);
        if (!entry.Active())
            continue;
        TFrameConfig::Universe universe;
        universe.No = entry.No();
        if (settings.E131Multicast) {
            universe.Host.Text = settings.IPHost(entry.No());
            universe.Host.Address = e131::multicastGroup(entry.No());
            universe.Host.Valid = true;
        } else {
            universe.Host = unicast;
        }
        config->Universes.push_back(std::move(universe));
    }

    // A hand-edited range must not turn one frame into millions of datagrams.
    config->DDPBlockStart = std::max(settings.DDPBlockStart, 1);
    config->DDPBlockEnd = std::min(settings.DDPBlockEnd, config->DDPBlockStart + ddp::kMaxBlocks - 1);
    fSendFrame->Publish(std::move(config));
}

void Tdm::RebuildOutputUniverses()
{
    fillOutputUniverses(fSettings->E131Universes, *fOutputUniverses);
    PublishFrameConfig();
}

void Tdm::SetUniverseSelected(int position, bool selected)
{
    applyUniverseToggle(*fOutputUniverses, fSettings->E131Universes, position, selected);
    PublishFrameConfig();
}

void Tdm::SetActiveDongle(std::shared_ptr<TDMXDongleOutput> dongle)
{
    fActiveDongle = dongle;
    fSendFrame->SetDongle(std::move(dongle));
}

bool Tdm::OutputOn(QString* error)
{
    if (OutputEnabled())
        return true;
    const TConnectionType connection = fSettings->ConnectionType();
    switch (connection) {
    case TConnectionType::ctDMX:
        if (!fActiveDongle || !fActiveDongle->Open())
            return false;
        break;
    case TConnectionType::ctE131:
        if (!fSendFrame->OpenUdp(TUdpTarget{}, error))
            return false;
        break;
    case TConnectionType::ctDDP:
        if (!fSendFrame->OpenUdp(udpTarget(fSettings->DDPAddress), error))
            return false;
        break;
    case TConnectionType::ctArtnet:
        return false;
    }
    fOutputConnection = connection;
    PublishFrameConfig();
    fOutputEnabled.store(true, std::memory_order_release);
    if (fSettings->FrameRepeatEnabled) {
        fFrameTimer.setInterval(fSettings->FrameRepeatDelay());
        fFrameTimer.start();
    }
    Q_EMIT OutputStateChanged(true);
    return true;
}

void Tdm::OutputOff()
{
    if (!OutputEnabled())
        return;
    fFrameTimer.stop();
    if (fOutputConnection == TConnectionType::ctDMX) {
        fSendFrame->WaitIdle();
        if (fActiveDongle)
            fActiveDongle->Close();
    } else {
        fSendFrame->CloseUdp();
    }
    fOutputEnabled.store(false, std::memory_order_release);
    Q_EMIT OutputStateChanged(false);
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
    Q_EMIT StatusBarRequested(5);
}

void Tdm::DMXError(const QString& description)
{
    // A frame already queued behind the failing one fails too; output is off by then, report it once.
    if (!OutputEnabled())
        return;
    fFrameTimer.stop();
    fOutputEnabled.store(false, std::memory_order_release);
    fSettings->DMXSerialNo.clear();
    fSettings->DMXDescription.clear();
    fLogFile.Add(QStringLiteral("DMX Error"), description, TLogSeverity::Error);
    Q_EMIT OutputStateChanged(false);
    Q_EMIT ActionListRequested();
    Q_EMIT StatusBarRequested(0);
}

void Tdm::OnFrameSent(std::uint8_t sequence)
{
    fLastSentSequence.store(sequence, std::memory_order_relaxed);
    // One pending refresh at a time: at thousands of frames a second the UI gets one per event-loop pass.
    if (!fSequenceRefreshPending.exchange(true, std::memory_order_acq_rel)) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                fSequenceRefreshPending.store(false, std::memory_order_release);
                Q_EMIT StatusBarRequested(1);
            },
            Qt::QueuedConnection);
    }
}

void Tdm::OnDongleFailed(const QString& description)
{
    QMetaObject::invokeMethod(
        this, [this, description] { DMXError(description); }, Qt::QueuedConnection);
}

void Tdm::OnSendFailure(const QString& message)
{
    QMetaObject::invokeMethod(
        this,
        [this, message] {
            qWarning().noquote() << message;
            Q_EMIT SendFailed(message);
        },
        Qt::QueuedConnection);
}
