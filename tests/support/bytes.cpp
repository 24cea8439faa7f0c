#include "tests/support/bytes.h"

#include <algorithm>
#include <cstdint>

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

qsizetype firstDifference(const QByteArray& a, const QByteArray& b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i)
        if (a.at(i) != b.at(i))
            return i;
    return a.size() == b.size() ? -1 : n;
}

QByteArray differenceMessage(const QByteArray& actual, const QByteArray& expected)
{
    const qsizetype at = firstDifference(actual, expected);
    if (at < 0)
        return {};
    const auto byteAt = [at](const QByteArray& a) {
        return at < a.size() ? QByteArray("0x" + QByteArray::number(static_cast<std::uint8_t>(a.at(at)), 16))
                             : QByteArray("(end)");
    };
    return "first difference at offset " + QByteArray::number(at) + ": got " + byteAt(actual) + ", expected " +
           byteAt(expected) + " (sizes " + QByteArray::number(actual.size()) + " and " +
           QByteArray::number(expected.size()) + ")";
}

std::uint8_t byteAt(const QByteArray& packet, qsizetype offset)
{
    return static_cast<std::uint8_t>(packet.at(offset));
}

std::uint16_t u16At(const QByteArray& packet, qsizetype offset)
{
    return static_cast<std::uint16_t>(byteAt(packet, offset) << 8 | byteAt(packet, offset + 1));
}

std::uint32_t u32At(const QByteArray& packet, qsizetype offset)
{
    return std::uint32_t{u16At(packet, offset)} << 16 | u16At(packet, offset + 2);
}

QByteArray frameBytes(const TDMXArray& frame)
{
    return QByteArray(reinterpret_cast<const char*>(frame.data()), static_cast<qsizetype>(frame.size()));
}

TDMXArray rampFrame()
{
    TDMXArray frame{};
    for (std::size_t n = 1; n < frame.size(); ++n)
        frame[n] = static_cast<std::uint8_t>(n % 256);
    return frame;
}
