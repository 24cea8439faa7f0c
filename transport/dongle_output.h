#pragma once

#include "model/dmx_types.h"

#include <QString>

#include <cstdint>
#include <memory>

class TRdmTransport;

// What the engine needs of the active USB DMX dongle. Open and Close run on the UI thread while the frame sender
// is idle and holds its lock, SendFrame and LastDMXError on the frame sender thread.
class TDMXDongleOutput {
public:
    virtual ~TDMXDongleOutput() = default;

    // Opens the device and sets up its serial line. On failure `message` says why, for the operator.
    virtual bool Open(QString* message) = 0;
    virtual void Close() = 0;
    // Sends the first `dataSize` bytes of `frame` (start code and dataSize - 1 slots) as one DMX frame.
    virtual bool SendFrame(const TDMXArray& frame, int dataSize) = 0;
    virtual QString LastDMXError() const = 0;
    // Whether the device behind it can be opened at all; the output command is offered only then.
    virtual bool Valid() const = 0;
    virtual QString SerialNo() const = 0;
    virtual QString Description() const = 0;
    // Where it is plugged in; 0 when unknown.
    virtual std::int32_t Location() const = 0;
    // Opens the device for RDM alone, while output is off; it closes when the line is destroyed. Null, with the
    // reason in `message`, where the dongle cannot carry RDM or cannot be opened.
    virtual std::unique_ptr<TRdmTransport> OpenRdm(QString* message);
};

// Why a dongle that is not a DMX Pro has no RDM.
extern const QString kNoRdmOnOpenDongle;
