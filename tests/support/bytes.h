#pragma once

#include "model/dmx_types.h"

#include <QByteArray>
#include <QTest>

#include <cstdint>
#include <initializer_list>

// Byte arrays written out by hand, for golden packets.
QByteArray bytes(std::initializer_list<int> values);

// A whole frame as bytes, start code first.
QByteArray frameBytes(const TDMXArray& frame);
// A frame whose slot n holds n mod 256, so a copy shifted by one slot cannot match; start code 0.
TDMXArray rampFrame();

// Big-endian fields read back from a received packet.
std::uint8_t byteAt(const QByteArray& packet, qsizetype offset);
std::uint16_t u16At(const QByteArray& packet, qsizetype offset);
std::uint32_t u32At(const QByteArray& packet, qsizetype offset);

// The first offset at which two byte arrays differ, or -1 when they are equal.
qsizetype firstDifference(const QByteArray& a, const QByteArray& b);

// Empty when equal; otherwise where the two first part and with what, so a failure names the field at fault.
QByteArray differenceMessage(const QByteArray& actual, const QByteArray& expected);

#define VERIFY_SAME_BYTES(actual, expected)                                                                            \
    do {                                                                                                               \
        const QByteArray message_ = differenceMessage((actual), (expected));                                           \
        QVERIFY2(message_.isEmpty(), message_.constData());                                                            \
    } while (false)
