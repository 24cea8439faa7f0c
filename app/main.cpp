#include "console/main_form.h"
#include "engine/data_module.h"
#include "version.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral(ORVEL_COMPANY));
    QCoreApplication::setApplicationName(QStringLiteral(ORVEL_PRODUCT));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVEL_FILE_VERSION));
    QGuiApplication::setApplicationDisplayName(QStringLiteral(ORVEL_PRODUCT));

    // The data module exists before any window and goes after all of them.
    Tdm dm;
    TfmMain fmMain(dm);
    fmMain.show();
    return QApplication::exec();
}
