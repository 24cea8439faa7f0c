#include "windows/image_list.h"

namespace images {

QIcon picture(const QString& name)
{
    // Drawn from the SVG at whatever size and scale it is shown.
    return QIcon(QStringLiteral(":/icons/") + name + QStringLiteral(".svg"));
}

} // namespace images
