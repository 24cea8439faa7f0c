/*
 * Opens, feeds and closes the USB DMX dongle chosen in the frame configuration. Open keeps the
 * dongle in fOpen only when its own Open succeeds. SendFrame writes to that kept dongle even if
 * the configuration later names another. Close empties fOpen, so any later SendFrame returns an
 * uncounted result.
 */
#include "transport/dongle_sender.h"

#include "transport/frame_config.h"

TRefusal TDongleSender::Refusal(const TFrameConfig& config) const
{
    if (config.Dongle.Dongle && config.Dongle.Dongle->Valid())
        return {};
    return {TRefusal::TSetting::rsDevice, QStringLiteral("Choose a USB DMX dongle in the settings window.")};
}

bool TDongleSender::Open(const TFrameConfig& config, QString* error)
{
    // With no dongle chosen, this returns false and leaves `error` untouched; Refusal gives the
    // operator's reason for that case.
    const std::shared_ptr<TDMXDongleOutput>& dongle = config.Dongle.Dongle;
    if (!dongle)
        return false;
    QString message;
    if (!dongle->Open(&message)) {
        if (error)
            *error = message;
        return false;
    }
    fOpen = dongle;
    return true;
}

TFrameResult TDongleSender::SendFrame(const std::shared_ptr<const TFrameConfig>& config, const TDMXArray& frame,
                                      TSendPass&)
{
    TFrameResult result;
    if (!fOpen)
        return result;
    // Slot 0 is the start code, so the write covers FrameLength + 1 bytes; for example, 512 slots
    // make 513.
    if (fOpen->SendFrame(frame, config->FrameLength + 1))
        result.Counted = true;
    else
        result.DeviceFailure = fOpen->LastDMXError();
    return result;
}

void TDongleSender::Close()
{
    if (fOpen)
        fOpen->Close();
    // Reset even when fOpen was already empty.
    fOpen.reset();
}
