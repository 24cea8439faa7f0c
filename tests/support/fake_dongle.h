#pragma once

#include "transport/dongle_list.h"
#include "transport/dongle_output.h"

#include <QList>
#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

// Stands in for USB hardware behind the dongle interface: records what it is given, can hold a frame
// "on the wire" until released, and can fail its writes.
class FakeDongle : public TDMXDongleOutput {
public:
    bool Open(QString* message) override;
    void Close() override;
    bool SendFrame(const TDMXArray& frame, int dataSize) override;
    QString LastDMXError() const override;
    bool Valid() const override;
    QString SerialNo() const override;
    QString Description() const override;
    std::int32_t Location() const override;

    // While held, SendFrame blocks after it has recorded its frame, until release().
    void hold();
    void release();
    // Waits (10 s at most) until SendFrame has been entered `count` times in all.
    bool waitForFrames(int count);
    void failWith(const QString& error);
    void setValid(bool valid);
    void setSerialNo(const QString& serialNo);
    void setDescription(const QString& description);
    void setLocation(std::int32_t location);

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
    QString fDescription;
    std::int32_t fLocation = 0;
    QString fFailure;
    QString fLastError;
    QList<int> fSizes;
    TDMXArray fLastFrame{};
    QStringList fEvents;
};

// Stands in for the list of attached dongles: the test says what is attached and when a rebuild begins and
// ends; the events reach the engine from a thread of their own, as the real updater's do. Each entry has a
// fake dongle behind it.
class FakeDongleList : public TDongleList {
public:
    bool Available() const override { return true; }
    bool UpdateBusy() const override;
    std::vector<TDongleInfo> Items() const override;
    void Update() override;
    std::shared_ptr<TDMXDongleOutput> Dongle(int index) const override;
    TChoice Choose(const TDongleKey& key) const override;

    // The list empties and the begin event is raised.
    void beginRebuild();
    // The list holds `dongles` and the end event is raised.
    void endRebuild(const std::vector<TDongleInfo>& dongles);
    // Both at once.
    void rebuild(const std::vector<TDongleInfo>& dongles);
    int updateRequests() const;
    std::shared_ptr<FakeDongle> fake(int index) const;

private:
    void raise(void (TDongleListEvents::*event)());

    mutable std::mutex fLock;
    bool fBusy = false;
    int fUpdateRequests = 0;
    std::vector<TDongleInfo> fItems;
    std::vector<std::shared_ptr<FakeDongle>> fDongles;
};
