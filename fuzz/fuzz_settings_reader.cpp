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
    // Every text within its field's bound, however long the file made it.
    bool bounded = settings.DMXSerialNo.size() <= TSettings::kMaxDongleSerialNoLength &&
                   settings.DMXDescription.size() <= TSettings::kMaxDongleDescriptionLength &&
                   settings.E131GUID.size() <= TSettings::kMaxGuidLength;
    for (const QString* address : {&settings.E131Address, &settings.DDPAddress, &settings.ArtnetAddress})
        bounded = bounded && address->size() <= TSettings::kMaxAddressLength;
    for (const QString* adapter : {&settings.E131Interface, &settings.ArtnetInterface})
        bounded = bounded && adapter->toUtf8().size() <= TSettings::kMaxInterfaceNameBytes;
    for (int i = 0; i < settings.Snapshots.Count(); ++i)
        bounded = bounded && settings.Snapshots.Items(i).Name.size() <= TDMXSnapshot::kMaxNameLength;
    if (!sane || !bounded)
        std::abort();
    return 0;
}
