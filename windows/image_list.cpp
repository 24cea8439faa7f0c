#include "windows/image_list.h"

#include <QString>

namespace images {
namespace {
// The whole resource path, written out: a path joined at run time trips a false alarm of GCC at -O3.
QString resourcePath(int index)
{
    switch (index) {
    case kAbout:
        return QStringLiteral(":/icons/about.svg");
    case kComponentId:
        return QStringLiteral(":/icons/cid.svg");
    case kDongle:
        return QStringLiteral(":/icons/dongle.svg");
    case kNetwork:
        return QStringLiteral(":/icons/network.svg");
    case kAddress:
        return QStringLiteral(":/icons/ip.svg");
    case kSettings:
        return QStringLiteral(":/icons/settings.svg");
    case kRefresh:
        return QStringLiteral(":/icons/refresh.svg");
    case kOutputOff:
        return QStringLiteral(":/icons/output_off.svg");
    case kOutputOn:
        return QStringLiteral(":/icons/output_on.svg");
    case kDelete:
        return QStringLiteral(":/icons/delete.svg");
    case kSnapshotSave:
        return QStringLiteral(":/icons/snapshot_save.svg");
    case kFaders:
        return QStringLiteral(":/icons/faders.svg");
    case kWebLink:
        return QStringLiteral(":/icons/web.svg");
    case kDataView:
        return QStringLiteral(":/icons/data_view.svg");
    case kLog:
        return QStringLiteral(":/icons/log.svg");
    default:
        return {};
    }
}
} // namespace

QIcon icon(int index)
{
    const QString path = resourcePath(index);
    if (path.isEmpty())
        return {};
    return QIcon(path);
}

QIcon infoIcon()
{
    return QIcon(QStringLiteral(":/icons/info.svg"));
}

} // namespace images
