#pragma once

#include "transport/dongle_output.h"
#include "transport/output_sender.h"

#include <memory>

// What the frame sender reads for a USB dongle: which one output opens.
struct TDongleConfig {
    std::shared_ptr<TDMXDongleOutput> Dongle;
};

// A USB DMX dongle: one serial frame per frame through the dongle chosen when output went on. A failed write ends
// output (the device is gone or broken); frames carry no sequence number.
class TDongleSender final : public TOutputSender {
public:
    TRefusal Refusal(const TFrameConfig& config) const override;
    int NextSequence() const override { return -1; }
    // The serial line's own speed bounds the frames: no faster than a full frame takes to go out.
    bool PacedByLine() const override { return true; }
    bool Open(const TFrameConfig& config, QString* error) override;
    TFrameResult SendFrame(const std::shared_ptr<const TFrameConfig>& config, const TDMXArray& frame,
                           TSendPass& pass) override;
    // A DMX Pro is told first that output ends.
    void Close() override;

private:
    // The dongle output opened; it stays the one frames go to whatever the list does meanwhile.
    std::shared_ptr<TDMXDongleOutput> fOpen;
};
