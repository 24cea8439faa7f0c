/*
 * These functions give a dongle its display name, find a remembered dongle in a listing, and turn
 * device arrival and removal notices into list rebuilds.
 */
#include "transport/dongle_list.h"

#include <algorithm>

QString dongleName(const TDongleInfo& dongle)
{
    QString name = dongle.DongleType == TDongleType::dtDMXPro ? QStringLiteral("DMX Pro") : QStringLiteral("DMX Open");
    // Both texts are dropped here, since the driver could not read them. For example, a Pro with
    // description X and serial A1 is "DMX Pro (X) S/N A1".
    if (dongle.NoAccess)
        return name + QStringLiteral(" (no access) S/N ?");
    if (!dongle.Description.isEmpty())
        name += QStringLiteral(" (") + dongle.Description + QLatin1Char(')');
    if (!dongle.SerialNo.isEmpty())
        name += QStringLiteral(" S/N ") + dongle.SerialNo;
    return name;
}

int indexOfDongle(const std::vector<TDongleInfo>& dongles, const TDongleKey& key)
{
    const auto first = [&dongles](auto matches) {
        const auto found = std::find_if(dongles.begin(), dongles.end(), matches);
        return found == dongles.end() ? -1 : static_cast<int>(found - dongles.begin());
    };
    // A dongle moved to another port is still found by its serial number.
    for (const int index :
         {first([&](const TDongleInfo& d) { return d.SerialNo == key.SerialNo && d.Location == key.Location; }),
          first([&](const TDongleInfo& d) { return d.SerialNo == key.SerialNo; }),
          first([&](const TDongleInfo& d) { return d.Description == key.Description; })}) {
        if (index >= 0)
            return index;
    }
    return -1;
}

void TDongleList::USBDeviceChanged(const TDeviceChange& change)
{
    const bool arrivedOrLeft = change.Event == TDeviceEvent::deArrival || change.Event == TDeviceEvent::deRemoval;
    // Only a port device arriving or leaving asks for a rebuild; other events and other kinds of
    // device are ignored.
    if (arrivedOrLeft && change.Kind == TDeviceKind::dkPort)
        Update();
}
