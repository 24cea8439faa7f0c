#include "engine/log_file.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {
constexpr QChar kSeparator = u'>';
constexpr QStringView kTimeFormat = u"yyyy-MM-dd hh:mm:ss:zzz";

// A line break inside a field would end the entry's line early and let the rest read back as another entry.
QString oneLine(QString field)
{
    field.replace(u'\r', u' ');
    field.replace(u'\n', u' ');
    return field;
}

void giveWarning(const QString& warning)
{
    if (!warning.isEmpty())
        qWarning().noquote() << warning;
}
} // namespace

QString severityWord(TLogSeverity severity)
{
    switch (severity) {
    case TLogSeverity::Error:
        return QStringLiteral("Error");
    case TLogSeverity::Warning:
        return QStringLiteral("Warning");
    case TLogSeverity::Information:
        break;
    }
    return QStringLiteral("Information");
}

TLogSeverity severityFromWord(QStringView word)
{
    if (word == u"Error")
        return TLogSeverity::Error;
    if (word == u"Warning")
        return TLogSeverity::Warning;
    return TLogSeverity::Information;
}

QByteArray formatLogLine(const TLogEntry& entry)
{
    QString title = oneLine(entry.Title);
    title.replace(kSeparator, QStringLiteral(">>"));
    const QString line = u'[' + oneLine(entry.Time) + u']' + severityWord(entry.Severity) + kSeparator + title +
                         kSeparator + oneLine(entry.Description);
    return line.toLocal8Bit() + "\r\n";
}

std::optional<TLogEntry> parseLogLine(QStringView line)
{
    const qsizetype timeStart = line.indexOf(u'[');
    if (timeStart < 0)
        return std::nullopt;
    const qsizetype timeEnd = line.indexOf(u']', timeStart + 1);
    if (timeEnd < 0)
        return std::nullopt;
    const qsizetype wordEnd = line.indexOf(kSeparator, timeEnd + 1);
    if (wordEnd < 0)
        return std::nullopt;

    TLogEntry entry;
    entry.Time = line.sliced(timeStart + 1, timeEnd - timeStart - 1).toString();
    entry.Severity = severityFromWord(line.sliced(timeEnd + 1, wordEnd - timeEnd - 1));
    qsizetype from = wordEnd + 1;
    for (;;) {
        const qsizetype mark = line.indexOf(kSeparator, from);
        if (mark < 0)
            return std::nullopt;
        entry.Title += line.sliced(from, mark - from);
        if (mark + 1 < line.size() && line[mark + 1] == kSeparator) {
            entry.Title += kSeparator;
            from = mark + 2;
            continue;
        }
        entry.Description = line.sliced(mark + 1).toString();
        return entry;
    }
}

std::vector<TLogEntry> parseLogText(const QByteArray& text, int* unreadLines)
{
    if (unreadLines)
        *unreadLines = 0;
    const QString decoded = QString::fromLocal8Bit(text);
    const QStringView all(decoded);
    std::vector<TLogEntry> entries;
    qsizetype from = 0;
    while (from < all.size()) {
        qsizetype end = all.indexOf(u'\n', from);
        if (end < 0)
            end = all.size();
        QStringView line = all.sliced(from, end - from);
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (std::optional<TLogEntry> entry = parseLogLine(line))
            entries.push_back(std::move(*entry));
        else if (unreadLines && !line.trimmed().isEmpty())
            ++*unreadLines;
        from = end + 1;
    }
    return entries;
}

bool TLogFile::Active() const
{
    std::lock_guard lock(fLock);
    return fActive;
}

void TLogFile::SetActive(bool active)
{
    std::lock_guard lock(fLock);
    fActive = active;
}

bool TLogFile::AutoSave() const
{
    std::lock_guard lock(fLock);
    return fAutoSave;
}

void TLogFile::SetAutoSave(bool autoSave)
{
    std::lock_guard lock(fLock);
    fAutoSave = autoSave;
}

QString TLogFile::FileName() const
{
    std::lock_guard lock(fLock);
    return fFileName;
}

void TLogFile::SetFileName(const QString& fileName)
{
    QString warning;
    {
        std::lock_guard lock(fLock);
        fFileName = fileName;
        readLocked(warning);
    }
    giveWarning(warning);
}

bool TLogFile::FileExists() const
{
    std::lock_guard lock(fLock);
    return !fFileName.isEmpty() && QFileInfo(fFileName).isFile();
}

bool TLogFile::Add(const QString& title, const QString& description, TLogSeverity severity)
{
    QString warning;
    bool written = false;
    {
        std::lock_guard lock(fLock);
        if (!fActive)
            return false;
        // Stamped under the lock, so the list and the file stay in time order.
        fEntries.push_back({QDateTime::currentDateTime().toString(kTimeFormat), severity, title, description});
        written = saveLocked(warning);
    }
    giveWarning(warning);
    return written;
}

bool TLogFile::Clear()
{
    QString warning;
    bool written = false;
    {
        std::lock_guard lock(fLock);
        fEntries.clear();
        written = saveLocked(warning);
    }
    giveWarning(warning);
    return written;
}

std::vector<TLogEntry> TLogFile::Entries() const
{
    std::lock_guard lock(fLock);
    return fEntries;
}

QString TLogFile::LastWriteError() const
{
    std::lock_guard lock(fLock);
    return fLastWriteError;
}

bool TLogFile::saveLocked(QString& warning)
{
    if (!fAutoSave || fFileName.isEmpty())
        return true;
    QByteArray text;
    for (const TLogEntry& entry : fEntries)
        text += formatLogLine(entry);

    // Written beside the old file and renamed over it, so a crash mid-write leaves the previous log whole.
    QSaveFile file(fFileName);
    QString error;
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        error = QStringLiteral("Cannot write the log file %1: %2")
                    .arg(QDir::toNativeSeparators(fFileName), file.errorString());
    // A folder that stays unwritable fails every entry alike; one warning says it.
    if (error != fLastWriteError)
        warning = error;
    fLastWriteError = error;
    return error.isEmpty();
}

void TLogFile::readLocked(QString& warning)
{
    fReadProblem.clear();
    if (fFileName.isEmpty() || !QFileInfo(fFileName).isFile())
        return;
    QFile file(fFileName);
    if (!file.open(QIODevice::ReadOnly)) {
        fReadProblem = file.errorString();
        warning = QStringLiteral("Cannot read the log file %1: %2")
                      .arg(QDir::toNativeSeparators(fFileName), file.errorString());
        return;
    }
    int unread = 0;
    fEntries = parseLogText(file.readAll(), &unread);
    if (unread > 0)
        fReadProblem = unread == 1 ? QStringLiteral("1 line could not be read as an entry")
                                   : QStringLiteral("%1 lines could not be read as entries").arg(unread);
}

QString TLogFile::ReadProblem() const
{
    std::lock_guard lock(fLock);
    return fReadProblem;
}
