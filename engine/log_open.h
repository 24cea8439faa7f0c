#pragma once

#include <QFile>
#include <QString>

// What openWithoutFollowing returns when the name is there but is no regular file (a folder, a named pipe).
constexpr int kOpenNotARegularFile = -1;
// What it returns when a symbolic link (on Windows also another reparse point) stands in the file's place.
constexpr int kOpenLinkRefused = -2;

// Opens `fileName` itself: a symbolic link in its place is refused (kOpenLinkRefused) instead of being
// followed, and a named pipe neither holds the open up nor is used. Returns 0, kOpenNotARegularFile, or the
// system's error number, which qt_error_string describes.
int openWithoutFollowing(QFile& file, const QString& fileName, QIODevice::OpenMode mode);
