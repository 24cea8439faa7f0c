#pragma once

#include "model/dmx_types.h"

#include <QString>
#include <QStringView>

#include <bitset>
#include <cstdint>
#include <variant>

// The channel keypad: the short command lines lighting consoles take, written into a set of levels.
//
//   command   := selection [at level] | at level
//   selection := [+|-] item { (+|-) item }
//   item      := channel [thru channel]          channels 1..512, a range in either order
//   at        := @ | at
//   level     := percent [%] | d raw | full | out   percent 0..100, raw 0..255
//
// Words are read in any letter case ("thru" also as "through"), spaces are free and may be left out
// ("1thru10@50"). "+" adds to the selection, "-" takes out of it, from left to right. A selection that
// starts with "+" or "-" goes on from the last selection; a command without a selection ("@ 100") sets the
// last selection. A selection without a level only selects, as a console does before its level is typed.

// Channels 1..512 by number; bit 0 is never set.
using TChannelSet = std::bitset<kDMXSlots + 1>;

// A percentage as a level: the nearest of 0..255, halves rounded up (50 % is 128). The data view shows the
// level as the percentage typed, for every whole percentage.
constexpr std::uint8_t percentLevel(int percent)
{
    return static_cast<std::uint8_t>((percent * 255 + 50) / 100);
}

// Far above any command typed by hand; a longer text is refused before it is read.
inline constexpr qsizetype kMaxKeypadLength = 500;

enum class TKeypadError : std::uint8_t {
    keTooLong,
    keEmpty,
    keUnknownCharacter,
    keUnknownWord,
    keChannelExpected,
    keChannelOutOfRange,
    keOperatorExpected,
    keLevelExpected,
    kePercentOutOfRange,
    keRawOutOfRange,
    keEndExpected,
    keNoSelection,
    keEmptySelection
};

// The sentence the operator reads for an error.
QString keypadErrorText(TKeypadError error);

// What is wrong and where: Position is the offset of the offending text in the command (its length in
// Length, 0 where something is missing at the end), as a line edit counts its cursor.
struct TKeypadFault {
    TKeypadError Error = TKeypadError::keEmpty;
    qsizetype Position = 0;
    qsizetype Length = 0;

    bool operator==(const TKeypadFault&) const = default;
};

// What the operator reads for `fault` in a command of `commandLength` characters: where (the character
// counted from 1, or the end where something is missing) and why.
QString keypadFaultMessage(const TKeypadFault& fault, qsizetype commandLength);

struct TKeypadResult {
    TDMXArray Levels{};
    // What a later "@ level" or "+"/"-" goes on from.
    TChannelSet Selection;
};

// Reads `command` and applies it to `levels` with `lastSelection` as the last selection. Either every
// selected channel takes the level and the selection becomes the last one, or nothing changes and the
// fault says why. Slot 0 is never written.
std::variant<TKeypadResult, TKeypadFault> applyKeypad(QStringView command, const TDMXArray& levels,
                                                      const TChannelSet& lastSelection);
