// Whatever the operator types into the channel keypad, reading it must neither crash nor apply half a command:
// either the fault lies inside the text, or the levels changed only on the new selection, all to one level.
#include "model/channel_keypad.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the last selection, the channels that share its low bits, so commands that go on
    // from it ("@ 50", "- 3") are read too.
    TChannelSet last;
    for (std::size_t channel = 1; channel <= kDMXSlots; ++channel)
        last.set(channel, data[0] != 0 && channel % (std::size_t{data[0]} + 1) == 0);
    const QString command =
        QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    TDMXArray levels;
    for (std::size_t slot = 0; slot < levels.size(); ++slot)
        levels[slot] = static_cast<std::uint8_t>(slot * 7);

    const auto outcome = applyKeypad(command, levels, last);
    if (const auto* fault = std::get_if<TKeypadFault>(&outcome)) {
        if (fault->Position < 0 || fault->Length < 0 || fault->Position + fault->Length > command.size() ||
            keypadErrorText(fault->Error).isEmpty())
            std::abort();
        return 0;
    }
    const auto& result = std::get<TKeypadResult>(outcome);
    if (result.Selection.none() || result.Selection.test(0) || result.Levels[0] != levels[0])
        std::abort();
    int level = -1;
    for (std::size_t slot = 1; slot < levels.size(); ++slot) {
        if (result.Levels[slot] == levels[slot])
            continue;
        if (!result.Selection.test(slot) || (level >= 0 && result.Levels[slot] != level))
            std::abort();
        level = result.Levels[slot];
    }
    return 0;
}
