#include "model/settings_folder.h"

#include "version.h"

#include <QStandardPaths>

const char kApplicationDataVariable[] = "XDG_CONFIG_HOME";

QString settingsFolder()
{
    // Qt reads XDG_CONFIG_HOME and falls back to ~/.config as the XDG rules say.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') +
           QStringLiteral(ORVEL_COMPANY) + QLatin1Char('/') + QStringLiteral(ORVEL_PRODUCT) + QLatin1Char('/');
}
