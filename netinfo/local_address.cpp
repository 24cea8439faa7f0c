#include "netinfo/local_address.h"

#include <QHostInfo>

QString chooseLocalAddress(const QList<QHostAddress>& resolved, std::int32_t count, const TAdaptorRows& rows)
{
    QString loopback;
    for (const QHostAddress& address : resolved) {
        if (address.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        if (!address.isLoopback())
            return address.toString();
        if (loopback.isEmpty())
            loopback = address.toString();
    }
    if (loopback.isEmpty() || count <= 0 || rows.empty())
        return loopback;
    const QHostAddress current(rows.front().CurrIPAddress);
    if (current.protocol() == QAbstractSocket::IPv4Protocol && current != QHostAddress(QHostAddress::AnyIPv4))
        return current.toString();
    return loopback;
}

TLocalAddress::TLocalAddress(QObject* parent)
    : QObject(parent)
{
}

TLocalAddress::~TLocalAddress()
{
    if (Pending())
        QHostInfo::abortHostLookup(fLookupId);
}

void TLocalAddress::Refresh()
{
    if (Pending())
        return;
    fLookupId = QHostInfo::lookupHost(QHostInfo::localHostName(), this, &TLocalAddress::lookedUp);
}

void TLocalAddress::lookedUp(const QHostInfo& info)
{
    fLookupId = -1;
    std::int32_t count = 0;
    TAdaptorRows rows;
    if (ListAdaptors(count, rows) != 0)
        count = 0;
    fAddress = chooseLocalAddress(info.addresses(), count, rows);
    Q_EMIT AddressChanged(fAddress);
}
