#include "transport/output_sender.h"

#include <cerrno>

namespace {
QString withHint(const QString& reason, const QString& hint)
{
    return hint.isEmpty() ? reason : reason + QStringLiteral("; ") + hint;
}
} // namespace

TUdpTarget unicastTarget(const QString& text, const TUnicastRules& rules)
{
    TUdpTarget target;
    target.Text = text;
    if (!parseIPv4(text, &target.Address)) {
        target.Reason = QStringLiteral("\"%1\" is not an IPv4 address").arg(text);
        target.Problem = QStringLiteral("%1 destination \"%2\" is not an IPv4 address").arg(rules.Protocol, text);
        return target;
    }
    const QString address = formatIPv4(target.Address);
    const TAddressClass kind = classifyIPv4(target.Address);
    switch (kind.Kind) {
    case TAddressKind::akUnicast:
        target.Valid = true;
        break;
    case TAddressKind::akUnspecified:
        // It reaches this machine, not a device: frames would be counted while none arrives.
        target.Reason = QStringLiteral("it is 0.0.0.0");
        target.Problem =
            QStringLiteral("%1 is not sent to 0.0.0.0, which reaches this machine only").arg(rules.Protocol);
        break;
    case TAddressKind::akLimitedBroadcast:
        target.Reason =
            withHint(QStringLiteral("255.255.255.255 would reach every network of this machine"), rules.BroadcastHint);
        target.Problem = QStringLiteral("%1 is not sent to 255.255.255.255, which would leave by every network adapter")
                             .arg(rules.Protocol);
        break;
    case TAddressKind::akDirectedBroadcast:
        target.Reason =
            withHint(QStringLiteral("%1 is the broadcast address of adapter %2's network").arg(address, kind.Adapter),
                     rules.BroadcastHint);
        target.Problem = QStringLiteral("%1 is not sent to %2, the broadcast address of adapter %3's network")
                             .arg(rules.Protocol, address, kind.Adapter);
        break;
    case TAddressKind::akMulticast:
        target.Reason = withHint(QStringLiteral("%1 is a multicast address").arg(address), rules.MulticastHint);
        target.Problem = QStringLiteral("%1 is not sent to %2, a multicast address").arg(rules.Protocol, address);
        break;
    }
    return target;
}

bool TSendPass::Expired() const
{
    const std::int64_t closeBy = fCloseBy.load(std::memory_order_relaxed);
    return closeBy != kStaysOn && TClock::now().time_since_epoch() >= std::chrono::nanoseconds(closeBy);
}

int TSendPass::Try(const TUdpSocket& socket, const TUdpTarget& target, std::uint16_t port,
                   std::span<const std::uint8_t> datagram)
{
    if (!target.Valid)
        return kRefused;
    const std::int64_t closeBy = fCloseBy.load(std::memory_order_relaxed);
    // While output stays on, each send keeps to the socket's own limit and nothing else is asked.
    if (closeBy == kStaysOn)
        return socket.SendTo(target.Address, port, datagram);
    if (Expired()) {
        ++fDropped;
        return kTimeUp;
    }
    TSendLimit limit;
    limit.Until = TClock::time_point(std::chrono::nanoseconds(closeBy));
    const int err = socket.SendTo(target.Address, port, datagram, limit);
    if (err == EAGAIN && Expired()) {
        ++fDropped;
        return kTimeUp;
    }
    return err;
}

void TSendPass::Note(const TUdpTarget& target, std::uint16_t port, int err, QLatin1StringView protocol)
{
    if (err == kRefused) {
        Fail(target.Problem);
    } else if (err != kTimeUp && err != 0) {
        Fail(QStringLiteral("%1 send to %2:%3 failed: %4")
                 .arg(protocol, formatIPv4(target.Address))
                 .arg(port)
                 .arg(qt_error_string(err)));
    }
}

int TSendPass::Send(const TUdpSocket& socket, const TUdpTarget& target, std::uint16_t port,
                    std::span<const std::uint8_t> datagram, QLatin1StringView protocol)
{
    const int err = Try(socket, target, port, datagram);
    if (err != 0)
        Note(target, port, err, protocol);
    return err;
}

void TSendPass::Fail(const QString& reason)
{
    if (fFailure.isEmpty())
        fFailure = reason;
}
