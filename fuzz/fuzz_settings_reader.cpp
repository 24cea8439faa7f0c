// Whatever bytes the settings file holds, reading it must neither crash nor leave a value outside the
// ranges the rest of the program relies on.
#include "model/tester_classes.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);

    TSettings settings;
    settings.LoadFromDevice(device);

    const bool sane = settings.StartChannel >= 1 && settings.StartChannel <= settings.EndChannel &&
                      settings.EndChannel <= kDMXSlots && settings.E131Port >= 1 && settings.E131Port <= 65535 &&
                      settings.E131Priority <= 200 && settings.DDPBlockStart >= 1 &&
                      settings.DDPBlockEnd >= settings.DDPBlockStart &&
                      settings.DDPBlockEnd - settings.DDPBlockStart < 12 &&
                      static_cast<int>(settings.DisplayFormat) <= static_cast<int>(TDisplayFormat::dfPercent) &&
                      settings.E131Universes.Count() == TUniverseList::kSettingsCount;
    if (!sane)
        std::abort();
    return 0;
}
