/*
 * Classifies a typed unicast destination into a TUdpTarget that carries operator messages, and
 * implements TSendPass. While output stays on, sends keep only to the socket's limit. While output
 * goes off, they also keep to the shared deadline in fCloseBy; datagrams found past it are counted
 * as dropped. Try and TryBatch only return codes. Send and SendBatch also pass failures to Note,
 * which keeps the first reason through Fail.
 */
#include "transport/output_sender.h"

#include <array>
#include <cerrno>

namespace {
// Datagrams handed to the socket at once; a frame has fewer.
constexpr std::size_t kBatchChunk = 64;

// An empty hint leaves the reason as it is; reason "X" with hint "Y" gives "X; Y".
QString withHint(const QString& reason, const QString& hint)
{
    return hint.isEmpty() ? reason : reason + QStringLiteral("; ") + hint;
}
} // namespace

TUdpTarget unicastTarget(const QString& text, const TUnicastRules& rules)
{
    TUdpTarget target;
    target.Text = text;
    // An unparsable text fills both messages, and Valid stays false.
    if (!parseIPv4(text, &target.Address)) {
        target.Reason = QStringLiteral("\"%1\" is not an IPv4 address").arg(text);
        target.Problem = QStringLiteral("%1 destination \"%2\" is not an IPv4 address").arg(rules.Protocol, text);
        return target;
    }
    const QString address = formatIPv4(target.Address);
    const TAddressClass kind = classifyIPv4(target.Address);
    // Only akUnicast sets Valid. Each other listed kind leaves it false and explains why in Reason
    // and Problem.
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
    // kStaysOn never expires. Otherwise closeBy is nanoseconds since TClock's epoch, so a value of
    // 5'000'000'000 expires once the clock reads 5 s.
    return closeBy != kStaysOn && TClock::now().time_since_epoch() >= std::chrono::nanoseconds(closeBy);
}

int TSendPass::Try(const TUdpSocket& socket, const TUdpTarget& target, std::uint16_t port,
                   std::span<const std::uint8_t> datagram)
{
    if (!target.Valid)
        return kRefused;
    // Read once for this call's choice of path; Expired reads the value again.
    const std::int64_t closeBy = fCloseBy.load(std::memory_order_relaxed);
    // While output stays on, each send keeps to the socket's own limit and nothing else is asked.
    if (closeBy == kStaysOn)
        return socket.SendTo(target.Address, port, datagram);
    // Checked before the system call, so nothing is handed to the socket once the deadline has
    // passed.
    if (Expired()) {
        ++fDropped;
        return kTimeUp;
    }
    TSendLimit limit;
    limit.Until = TClock::time_point(std::chrono::nanoseconds(closeBy));
    const int err = socket.SendTo(target.Address, port, datagram, limit);
    // An EAGAIN becomes kTimeUp only when the deadline has really passed; before then it is
    // returned as the system error, and Note reports it.
    if (err == EAGAIN && Expired()) {
        ++fDropped;
        return kTimeUp;
    }
    return err;
}

void TSendPass::TryBatch(const TUdpSocket& socket, std::span<const TOutgoing> datagrams, std::span<int> results,
                         bool oneHost)
{
    const std::int64_t closeBy = fCloseBy.load(std::memory_order_relaxed);
    // While output stays on, the socket's own limit; while it goes off, the off path's deadline as well.
    TSendLimit limit;
    // While output stays on, the default limit is kept, which is the socket's own.
    if (closeBy != kStaysOn)
        limit.Until = TClock::time_point(std::chrono::nanoseconds(closeBy));
    std::size_t next = 0;
    // Works in chunks of up to kBatchChunk; 70 datagrams make one batch of 64 and one of 6.
    // Refused or expired datagrams get their result at once and are left out, so `from` maps each
    // ready slot back to its index in `datagrams`.
    while (next < datagrams.size()) {
        std::array<TDatagram, kBatchChunk> ready{};
        std::array<std::size_t, kBatchChunk> from{};
        std::array<int, kBatchChunk> got{};
        std::size_t count = 0;
        for (; next < datagrams.size() && count < kBatchChunk; ++next) {
            const TOutgoing& datagram = datagrams[next];
            if (!datagram.Target->Valid) {
                results[next] = kRefused;
            } else if (closeBy != kStaysOn && Expired()) {
                ++fDropped;
                results[next] = kTimeUp;
            } else {
                ready[count] = {datagram.Target->Address, datagram.Port, datagram.Bytes};
                from[count++] = next;
            }
        }
        socket.SendBatch(std::span(ready).first(count), std::span(got).first(count), oneHost, limit);
        for (std::size_t k = 0; k < count; ++k) {
            int err = got[k];
            // The same EAGAIN rule as Try, applied per datagram.
            if (err == EAGAIN && closeBy != kStaysOn && Expired()) {
                ++fDropped;
                err = kTimeUp;
            }
            results[from[k]] = err;
        }
    }
}

int TSendPass::SendBatch(const TUdpSocket& socket, std::span<const TOutgoing> datagrams, std::span<int> results,
                         bool oneHost, QLatin1StringView protocol)
{
    TryBatch(socket, datagrams, results, oneHost);
    int sent = 0;
    // `results` must hold at least as many entries as `datagrams`. Only 0 counts as sent; every
    // other code goes to Note, which ignores kTimeUp.
    for (std::size_t i = 0; i < datagrams.size(); ++i) {
        if (results[i] == 0)
            ++sent;
        else
            Note(*datagrams[i].Target, datagrams[i].Port, results[i], protocol);
    }
    return sent;
}

void TSendPass::Note(const TUdpTarget& target, std::uint16_t port, int err, QLatin1StringView protocol)
{
    // A refusal reports the target's own Problem text. Time-up and success record nothing; any
    // other code becomes "<protocol> send to <address>:<port> failed: <system text>".
    if (err == kRefused) {
        Fail(target.Problem);
    } else if (err != kTimeUp && err != 0) {
        Fail(QStringLiteral("%1 send to %2:%3 failed: %4")
                 .arg(protocol, formatIPv4(target.Address))
                 .arg(port)
                 .arg(socketErrorText(err)));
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
    // Later reasons in the same pass are ignored. An empty reason leaves fFailure empty, so a
    // later one still takes its place.
    if (fFailure.isEmpty())
        fFailure = reason;
}
