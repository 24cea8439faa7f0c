#include "model/settings_folder.h"

#include "version.h"

#include <QDir>

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

const char kApplicationDataVariable[] = "APPDATA";

namespace {
// The roaming application-data folder as the system names it, for a process started without %APPDATA%.
QString roamingFolder()
{
    PWSTR path = nullptr;
    QString folder;
    if (::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &path) == S_OK)
        folder = QString::fromWCharArray(path);
    ::CoTaskMemFree(path);
    return folder;
}
} // namespace

QString settingsFolder()
{
    QString base = qEnvironmentVariable(kApplicationDataVariable);
    if (base.isEmpty())
        base = roamingFolder();
    // Qt's own separator inside the program; the operator is shown native ones.
    return QDir::fromNativeSeparators(base) + QLatin1Char('/') + QStringLiteral(ORVEL_COMPANY) + QLatin1Char('/') +
           QStringLiteral(ORVEL_PRODUCT) + QLatin1Char('/');
}
