/*
 * Test doubles for a USB DMX dongle and for the list of attached dongles. FakeDongle keeps
 * everything under one mutex, and a single condition variable wakes both waitForFrames, when a
 * frame is recorded, and a held SendFrame, when release clears the hold. FakeDongleList keeps
 * fItems and fDongles in parallel, index for index, and replaces both together. It raises its
 * begin and end events only after the lock is dropped, on a thread that is joined before the call
 * returns.
 */
#include "tests/support/fake_dongle.h"

#include <algorithm>
#include <chrono>
#include <thread>

bool FakeDongle::Open(QString*)
{
    std::lock_guard lock(fLock);
    fEvents.append(QStringLiteral("open"));
    return true;
}

void FakeDongle::Close()
{
    std::lock_guard lock(fLock);
    fEvents.append(QStringLiteral("close"));
}

bool FakeDongle::SendFrame(const TDMXArray& frame, int dataSize)
{
    std::unique_lock lock(fLock);
    // The frame is recorded and waiters are woken before any blocking, so a test can see the frame
    // while it is still held.
    fEvents.append(QStringLiteral("frame"));
    fSizes.append(dataSize);
    fLastFrame = frame;
    fChanged.notify_all();
    // The wait releases the lock, so the getters and release() can run while this thread is
    // blocked.
    fChanged.wait(lock, [this] { return !fHeld; });
    fEvents.append(QStringLiteral("frame done"));
    // The failure set by failWith applies to every frame until it is changed. Setting it back to
    // an empty string makes sends succeed again and clears LastDMXError.
    fLastError = fFailure;
    return fFailure.isEmpty();
}

QString FakeDongle::LastDMXError() const
{
    std::lock_guard lock(fLock);
    return fLastError;
}

bool FakeDongle::Valid() const
{
    std::lock_guard lock(fLock);
    return fValid;
}

QString FakeDongle::SerialNo() const
{
    std::lock_guard lock(fLock);
    return fSerialNo;
}

QString FakeDongle::Description() const
{
    std::lock_guard lock(fLock);
    return fDescription;
}

std::int32_t FakeDongle::Location() const
{
    std::lock_guard lock(fLock);
    return fLocation;
}

void FakeDongle::setLocation(std::int32_t location)
{
    std::lock_guard lock(fLock);
    fLocation = location;
}

void FakeDongle::setDescription(const QString& description)
{
    std::lock_guard lock(fLock);
    fDescription = description;
}

void FakeDongle::setValid(bool valid)
{
    std::lock_guard lock(fLock);
    fValid = valid;
}

void FakeDongle::setSerialNo(const QString& serialNo)
{
    std::lock_guard lock(fLock);
    fSerialNo = serialNo;
}

void FakeDongle::hold()
{
    std::lock_guard lock(fLock);
    fHeld = true;
}

void FakeDongle::release()
{
    {
        std::lock_guard lock(fLock);
        fHeld = false;
    }
    // Notifies after the lock is dropped, so the woken SendFrame can take the lock at once.
    fChanged.notify_all();
}

bool FakeDongle::waitForFrames(int count)
{
    std::unique_lock lock(fLock);
    // Counts every frame since creation, not only new ones. Returns false if 10 s pass without
    // reaching the count.
    return fChanged.wait_for(lock, std::chrono::seconds(10), [&] { return fSizes.size() >= count; });
}

void FakeDongle::failWith(const QString& error)
{
    std::lock_guard lock(fLock);
    fFailure = error;
}

int FakeDongle::frames() const
{
    std::lock_guard lock(fLock);
    return static_cast<int>(fSizes.size());
}

QList<int> FakeDongle::sizes() const
{
    std::lock_guard lock(fLock);
    return fSizes;
}

TDMXArray FakeDongle::lastFrame() const
{
    std::lock_guard lock(fLock);
    return fLastFrame;
}

QStringList FakeDongle::events() const
{
    std::lock_guard lock(fLock);
    return fEvents;
}

bool FakeDongleList::UpdateBusy() const
{
    std::lock_guard lock(fLock);
    return fBusy;
}

std::vector<TDongleInfo> FakeDongleList::Items() const
{
    std::lock_guard lock(fLock);
    return fItems;
}

void FakeDongleList::Update()
{
    std::lock_guard lock(fLock);
    // Only counts requests; the list changes only through beginRebuild and endRebuild.
    ++fUpdateRequests;
}

std::shared_ptr<TDMXDongleOutput> FakeDongleList::Dongle(int index) const
{
    return fake(index);
}

TDongleList::TChoice FakeDongleList::Choose(const TDongleKey& key) const
{
    std::lock_guard lock(fLock);
    // With nothing attached, the default choice is returned.
    if (fItems.empty())
        return {};
    // A negative result from indexOfDongle becomes 0, so the first dongle is chosen.
    const int index = std::max(indexOfDongle(fItems, key), 0);
    return {index, fDongles[static_cast<std::size_t>(index)]};
}

std::shared_ptr<FakeDongle> FakeDongleList::fake(int index) const
{
    std::lock_guard lock(fLock);
    // Out-of-range indices give null rather than throwing.
    if (index < 0 || index >= static_cast<int>(fDongles.size()))
        return {};
    return fDongles[static_cast<std::size_t>(index)];
}

int FakeDongleList::updateRequests() const
{
    std::lock_guard lock(fLock);
    return fUpdateRequests;
}

void FakeDongleList::beginRebuild()
{
    {
        std::lock_guard lock(fLock);
        fBusy = true;
        // Both containers are cleared together, so Items is empty and UpdateBusy is true while the
        // rebuild is in progress.
        fItems.clear();
        fDongles.clear();
    }
    // Raised outside the lock: a handler that calls back into Items or UpdateBusy would otherwise
    // deadlock on the non-recursive mutex.
    raise(&TDongleListEvents::OnBeginUpdate);
}

void FakeDongleList::endRebuild(const std::vector<TDongleInfo>& dongles)
{
    {
        std::lock_guard lock(fLock);
        fItems = dongles;
        fDongles.clear();
        for (const TDongleInfo& info : dongles) {
            // Each rebuild makes new dongles, so holds and failures set on earlier ones do not
            // carry over. Pointers that tests still hold keep the old objects.
            auto dongle = std::make_shared<FakeDongle>();
            dongle->setSerialNo(info.SerialNo);
            dongle->setDescription(info.Description);
            dongle->setLocation(info.Location);
            fDongles.push_back(std::move(dongle));
        }
        fBusy = false;
    }
    raise(&TDongleListEvents::OnEndUpdate);
}

void FakeDongleList::rebuild(const std::vector<TDongleInfo>& dongles)
{
    beginRebuild();
    endRebuild(dongles);
}

void FakeDongleList::raise(void (TDongleListEvents::*event)())
{
    if (TDongleListEvents* events = Events())
        std::thread([events, event] { (events->*event)(); }).join();
}
