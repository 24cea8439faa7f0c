#pragma once

#include "netinfo/ip_helper.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

class QHostInfo;

// What the Info menu shows as the local address, from what the computer's own name resolved to: the first
// IPv4 address. Many systems map their own name to a loopback address (127.0.1.1 on Debian), which tells a
// technician nothing: such an answer gives way to the current address of the first adapter (the one whose
// gateway the menu shows) when it has one. Empty when the name did not resolve to an IPv4 address.
QString chooseLocalAddress(const QList<QHostAddress>& resolved, std::int32_t count, const TAdaptorRows& rows);

// Finds the local address without blocking the thread that asks: the computer's name is resolved on Qt's
// lookup threads, and the answer arrives as AddressChanged on the asking thread. A lighting network often
// has no name server, and a resolver waiting for one must never freeze a window.
class TLocalAddress : public QObject {
    Q_OBJECT

public:
    explicit TLocalAddress(QObject* parent = nullptr);
    ~TLocalAddress() override;

    // Starts a lookup unless one is under way; the last answer stands meanwhile.
    void Refresh();
    bool Pending() const { return fLookupId >= 0; }
    const QString& Address() const { return fAddress; }

Q_SIGNALS:
    // A lookup has ended; `address` is its answer (possibly the same as before, possibly empty).
    void AddressChanged(const QString& address);

private:
    void lookedUp(const QHostInfo& info);

    int fLookupId = -1;
    QString fAddress;
};
