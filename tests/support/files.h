#pragma once

#include <QByteArray>
#include <QString>

// A whole file's bytes; empty when it cannot be read.
QByteArray readFile(const QString& path);
// Writes `bytes` as the whole file, making its folder first; false when any of it fails.
bool writeFile(const QString& path, const QByteArray& bytes);
