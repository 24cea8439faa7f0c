#include "tests/support/fake_dongle.h"

#include <chrono>

bool FakeDongle::Open()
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
    fEvents.append(QStringLiteral("frame"));
    fSizes.append(dataSize);
    fLastFrame = frame;
    fChanged.notify_all();
    fChanged.wait(lock, [this] { return !fHeld; });
    fEvents.append(QStringLiteral("frame done"));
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
    fChanged.notify_all();
}

bool FakeDongle::waitForFrames(int count)
{
    std::unique_lock lock(fLock);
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
