#include "transport/dongle_list.h"

QString dongleName(const TDongleInfo& dongle)
{
    QString name = dongle.DongleType == TDongleType::dtDMXPro ? QStringLiteral("DMX Pro") : QStringLiteral("DMX Open");
    if (dongle.NoAccess)
        return name + QStringLiteral(" (no access) S/N ?");
    if (!dongle.Description.isEmpty())
        name += QStringLiteral(" (") + dongle.Description + QLatin1Char(')');
    if (!dongle.SerialNo.isEmpty())
        name += QStringLiteral(" S/N ") + dongle.SerialNo;
    return name;
}

int indexOfDongle(const std::vector<TDongleInfo>& dongles, const QString& serialNo, const QString& description)
{
    for (std::size_t i = 0; i < dongles.size(); ++i) {
        if (dongles[i].SerialNo == serialNo)
            return static_cast<int>(i);
    }
    for (std::size_t i = 0; i < dongles.size(); ++i) {
        if (dongles[i].Description == description)
            return static_cast<int>(i);
    }
    return -1;
}

void TDongleList::USBDeviceChanged(const TDeviceChange& change)
{
    const bool arrivedOrLeft = change.Event == TDeviceEvent::deArrival || change.Event == TDeviceEvent::deRemoval;
    if (arrivedOrLeft && change.Kind == TDeviceKind::dkPort)
        Update();
}
