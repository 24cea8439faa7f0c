#pragma once

#include <QString>

// The per-user folder that holds settings.xml and log.txt: the user's application-data folder, then the company,
// then the product, with a trailing '/'. Linux: $XDG_CONFIG_HOME, else ~/.config. Windows: %APPDATA%, else the
// roaming application-data folder the system names (where %APPDATA% points anyway). One per platform.
QString settingsFolder();

// The environment variable that names the application-data folder: XDG_CONFIG_HOME on Linux, APPDATA on Windows.
// Tests point it at a folder of their own.
extern const char kApplicationDataVariable[];
