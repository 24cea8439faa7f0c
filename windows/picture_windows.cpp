#include "windows/image_list.h"

namespace images {

QIcon picture(const QString& name)
{
    // Qt picks the rendering nearest the size asked for times the screen's scale.
    QIcon icon;
    for (const int size : kPictureSizes)
        icon.addFile(QStringLiteral(":/icons/%1/%2.png").arg(size).arg(name), QSize(size, size));
    return icon;
}

} // namespace images
