#pragma once

#include "transport/dongle_output.h"

#include <QList>
#include <QString>

#include <condition_variable>
#include <mutex>

// Stands in for USB hardware behind the dongle interface: records what it is given, can hold a frame
// "on the wire" until released, and can fail its writes.
class FakeDongle : public TDMXDongleOutput {
public:
    bool Open() override;
    void Close() override;
    bool SendFrame(const TDMXArray& frame, int dataSize) override;
    QString LastDMXError() const override;
    bool Valid() const override;
    QString SerialNo() const override;

    // While held, SendFrame blocks after it has recorded its frame, until release().
    void hold();
    void release();
    // Waits (10 s at most) until SendFrame has been entered `count` times in all.
    bool waitForFrames(int count);
    void failWith(const QString& error);
    void setValid(bool valid);
    void setSerialNo(const QString& serialNo);

    int frames() const;
    QList<int> sizes() const;
    TDMXArray lastFrame() const;
    // "open", "frame", "close" in the order they happened.
    QStringList events() const;

private:
    mutable std::mutex fLock;
    std::condition_variable fChanged;
    bool fHeld = false;
    bool fValid = true;
    QString fSerialNo;
    QString fFailure;
    QString fLastError;
    QList<int> fSizes;
    TDMXArray fLastFrame{};
    QStringList fEvents;
};
