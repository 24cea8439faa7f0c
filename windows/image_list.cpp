/*
 * Turns the list numbers declared in the header into picture names and passes them to picture,
 * which loads the icon as the header describes. Numbers without a picture, including 0 and the
 * gaps 6, 7, 10 and 16, get an empty name and so a null icon.
 */
#include "windows/image_list.h"

#include <QString>

namespace images {
namespace {
// The picture each number stands for.
QString pictureName(int index)
{
    switch (index) {
    case kAbout:
        return QStringLiteral("about");
    case kComponentId:
        return QStringLiteral("cid");
    case kDongle:
        return QStringLiteral("dongle");
    case kNetwork:
        return QStringLiteral("network");
    case kAddress:
        return QStringLiteral("ip");
    case kSettings:
        return QStringLiteral("settings");
    case kRefresh:
        return QStringLiteral("refresh");
    case kOutputOff:
        return QStringLiteral("output_off");
    case kOutputOn:
        return QStringLiteral("output_on");
    case kDelete:
        return QStringLiteral("delete");
    case kSnapshotSave:
        return QStringLiteral("snapshot_save");
    case kFaders:
        return QStringLiteral("faders");
    case kWebLink:
        return QStringLiteral("web");
    case kDataView:
        return QStringLiteral("data_view");
    case kLog:
        return QStringLiteral("log");
    case kMonitor:
        return QStringLiteral("monitor");
    default:
        return {};
    }
}
} // namespace

QIcon icon(int index)
{
    const QString name = pictureName(index);
    // An unknown number returns a null icon without asking picture for anything.
    if (name.isEmpty())
        return {};
    return picture(name);
}

QIcon infoIcon()
{
    // The Info picture is asked for by name, because it has no number in the list.
    return picture(QStringLiteral("info"));
}

} // namespace images
