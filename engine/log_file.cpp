/*
 * Turns log entries into single text lines and back, and keeps the program's log in TLogFile: a
 * list of at most kMaxEntries entries behind one mutex, appended to its file line by line when
 * AutoSave is on. Add, Clear and SetFileName change the list and the file under the lock. Warnings
 * and notes gather in a TLater and are printed, and handed to the failure handler, by giveLater
 * only after the lock is released. Every open goes through openLocked, which never follows a
 * symbolic link and moves one found in the log's place aside. SetFileName reads only the file's
 * end back, within a byte bound.
 */
#include "engine/log_file.h"
#include "engine/log_open.h"

#include "model/tester_classes.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {
// The title is escaped by doubling any '>' in it; the description is not, since parsing takes
// everything after the first single '>' that follows the title.
constexpr QChar kSeparator = u'>';
constexpr QStringView kTimeFormat = u"yyyy-MM-dd hh:mm:ss:zzz";

// A line break inside a field would end the entry's line early and let the rest read back as another entry.
QString oneLine(QString field)
{
    field.replace(u'\r', u' ');
    field.replace(u'\n', u' ');
    return field;
}

// Reading a log back takes at most this much of its end, block by block, however long the file.
constexpr qint64 kTailBlock = 1 << 20;
// Sixteen blocks at most; lines longer than about 1.6 KB on average leave fewer than kMaxEntries
// entries within this bound.
constexpr qint64 kMaxTailBytes = 16 << 20;

// readLocked compares a problem with this string by value, so openLocked must return this very
// text for the case.
const QString kNotARegularFile = QStringLiteral("it is not a regular file");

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
    // Reached for Information and for any value outside the enum, so every severity gets a word.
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
    // Example: title "a>b", severity Warning and description "d" give "[time]Warning>a>>b>d".
    const QString line = u'[' + oneLine(entry.Time) + u']' + severityWord(entry.Severity) + kSeparator + title +
                         kSeparator + oneLine(entry.Description);
    // parseLogText decodes with fromLocal8Bit to match this encoding.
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
    // Each '>' found either is doubled, and so is one '>' of the title, or ends the title.
    // Example: after the severity, "a>>b>c" gives title "a>b" and description "c".
    for (;;) {
        const qsizetype mark = line.indexOf(kSeparator, from);
        // Without a single separator after the title the line is no entry.
        if (mark < 0)
            return std::nullopt;
        entry.Title += line.sliced(from, mark - from);
        // The bound check keeps a '>' at the very end of the line from reading past it; such a '>'
        // ends the title and leaves an empty description.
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
    // Zeroed first, so the count covers this text alone.
    if (unreadLines)
        *unreadLines = 0;
    const QString decoded = QString::fromLocal8Bit(text);
    const QStringView all(decoded);
    std::vector<TLogEntry> entries;
    qsizetype from = 0;
    while (from < all.size()) {
        // A last line with no line end is read all the same; the CR of a CR LF is dropped just
        // below.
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
        // Past the last line this leaves `from` beyond the size and ends the loop.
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
    TLater later;
    {
        std::lock_guard lock(fLock);
        fFileName = fileName;
        fLinkKeptAs.clear();
        readLocked(later);
    }
    // Told to the operator by whoever opens the log; this is for the terminal.
    giveLater({QString(), later.Warning.isEmpty() ? later.Note : later.Warning});
}

bool TLogFile::FileExists() const
{
    std::lock_guard lock(fLock);
    return !fFileName.isEmpty() && QFileInfo(fFileName).isFile();
}

bool TLogFile::Add(const QString& title, const QString& description, TLogSeverity severity)
{
    TLater later;
    bool written = false;
    {
        std::lock_guard lock(fLock);
        if (!fActive)
            return false;
        // Stamped under the lock, so the list and the file stay in time order.
        fEntries.push_back({QDateTime::currentDateTime().toString(kTimeFormat), severity, title, description});
        // The oldest entry leaves the list only; the file still holds it, hence the flag.
        if (fEntries.size() > static_cast<std::size_t>(kMaxEntries)) {
            fEntries.pop_front();
            fEarlierEntriesInFile = true;
        }
        written = appendLocked(later);
    }
    giveLater(later);
    return written;
}

bool TLogFile::Clear()
{
    TLater later;
    bool written = false;
    {
        std::lock_guard lock(fLock);
        fEntries.clear();
        // Nothing is owed to a file about to be emptied.
        fUnwritten = 0;
        fEarlierEntriesInFile = false;
        written = truncateLocked(later);
    }
    giveLater(later);
    return written;
}

std::vector<TLogEntry> TLogFile::Entries() const
{
    std::lock_guard lock(fLock);
    return {fEntries.begin(), fEntries.end()};
}

bool TLogFile::EarlierEntriesInFile() const
{
    std::lock_guard lock(fLock);
    return fEarlierEntriesInFile;
}

QString TLogFile::LastWriteError() const
{
    std::lock_guard lock(fLock);
    return fLastWriteError;
}

void TLogFile::SetWriteFailureHandler(TWriteFailureHandler handler)
{
    std::lock_guard lock(fLock);
    fWriteFailureHandler = std::move(handler);
}

bool TLogFile::appendLocked(TLater& later)
{
    if (!fAutoSave || fFileName.isEmpty())
        return true;
    // Entries that could not be written before go first, once the file takes them.
    fUnwritten = std::min(fUnwritten + 1, fEntries.size());
    QFile file;
    QString error = openLocked(file, QIODevice::WriteOnly | QIODevice::Append, later);
    if (error.isEmpty()) {
        QByteArray lines;
        for (auto entry = fEntries.end() - static_cast<std::ptrdiff_t>(fUnwritten); entry != fEntries.end(); ++entry)
            lines += formatLogLine(*entry);
        // A short write or failed flush counts as a failure: fUnwritten stays, and these entries
        // are tried again with the next one.
        if (file.write(lines) != lines.size() || !file.flush())
            error = file.errorString();
    }
    if (error.isEmpty())
        fUnwritten = 0;
    return noteWriteLocked(error, later.Warning);
}

bool TLogFile::truncateLocked(TLater& later)
{
    // Without AutoSave or a file name nothing is written, which counts as success.
    if (!fAutoSave || fFileName.isEmpty())
        return true;
    QFile file;
    // Opening with Truncate empties the file; nothing is written after it.
    const QString error = openLocked(file, QIODevice::WriteOnly | QIODevice::Truncate, later);
    return noteWriteLocked(error, later.Warning);
}

bool TLogFile::noteWriteLocked(const QString& error, QString& warning)
{
    const QString message =
        error.isEmpty()
            ? QString()
            : QStringLiteral("Cannot write the log file %1: %2").arg(QDir::toNativeSeparators(fFileName), error);
    // A folder that stays unwritable fails every entry alike; one warning says it.
    if (!message.isEmpty() && message != fLastWriteError)
        warning = message;
    // Cleared on success, so a later failure, even for the same reason, warns again.
    fLastWriteError = message;
    return message.isEmpty();
}

void TLogFile::giveLater(const TLater& later) const
{
    if (!later.Note.isEmpty())
        qWarning().noquote() << later.Note;
    // A write failure: on the terminal, and to whoever tells the operator.
    if (later.Warning.isEmpty())
        return;
    qWarning().noquote() << later.Warning;
    // The handler is copied under the lock and called after releasing it, so a handler that calls
    // back into this log does not deadlock on the mutex.
    TWriteFailureHandler handler;
    {
        std::lock_guard lock(fLock);
        handler = fWriteFailureHandler;
    }
    if (handler)
        handler(later.Warning);
}

QString TLogFile::openLocked(QFile& file, QIODevice::OpenMode mode, TLater& later)
{
    // 0 on success, kOpenLinkRefused, kOpenNotARegularFile, or a system error number passed to
    // qt_error_string below.
    int error = openWithoutFollowing(file, fFileName, mode);
    // Only an actual link is moved aside, not any other reason the open was refused.
    if (error == kOpenLinkRefused && QFileInfo(fFileName).isSymLink()) {
        QString moveError;
        const QString kept = keepUnreadableFile(fFileName, &moveError);
        if (kept.isEmpty())
            return QStringLiteral("it is a symbolic link, and it could not be moved aside (%1)").arg(moveError);
        fLinkKeptAs = kept;
        later.Note = QStringLiteral("The log file %1 was a symbolic link, which is not followed. It has been kept as "
                                    "%2, and a new log has been started.")
                         .arg(QDir::toNativeSeparators(fFileName), QDir::toNativeSeparators(kept));
        // The retry uses the name the link left free.
        error = openWithoutFollowing(file, fFileName, mode);
    }
    if (error == 0)
        return {};
    if (error == kOpenLinkRefused)
        return QStringLiteral("it is a symbolic link, which is not followed");
    return error == kOpenNotARegularFile ? kNotARegularFile : qt_error_string(error);
}

void TLogFile::readLocked(TLater& later)
{
    // Reset first, so a missing file leaves neither a stale problem nor a stale flag.
    fReadProblem.clear();
    fEarlierEntriesInFile = false;
    if (fFileName.isEmpty())
        return;
    const QFileInfo info(fFileName);
    // Nothing under the name: the current list is kept and the file begins with the first write.
    if (!info.exists() && !info.isSymLink())
        return;
    QFile file;
    const QString problem = openLocked(file, QIODevice::ReadOnly, later);
    // A link kept aside leaves nothing in its place: the log starts anew.
    if (!file.isOpen() && !QFileInfo::exists(fFileName) && !QFileInfo(fFileName).isSymLink())
        return;
    if (!problem.isEmpty()) {
        fReadProblem = problem;
        later.Warning =
            QStringLiteral("Cannot read the log file %1: %2").arg(QDir::toNativeSeparators(fFileName), problem);
        // What cannot be opened as a regular file of its own cannot be written either; whoever tells the
        // operator of this read problem has said it, so the writes that fail alike stay quiet.
        if (problem == kNotARegularFile || QFileInfo(fFileName).isSymLink()) {
            QString alreadySaid;
            noteWriteLocked(problem, alreadySaid);
        }
        return;
    }

    // Only the end is wanted: whole blocks from the back until enough lines are in, within a bound.
    QByteArray tail;
    qint64 from = file.size();
    qsizetype lineEnds = 0;
    // Reading goes on until more than kMaxEntries line ends are in, so enough whole lines remain
    // after the cut first line is dropped.
    while (from > 0 && lineEnds <= kMaxEntries && tail.size() < kMaxTailBytes) {
        // The last step may be shorter. Example: a 2.5 MiB file is read from 1.5 MiB, then 0.5
        // MiB, then the 0.5 MiB from 0.
        const qint64 step = std::min(kTailBlock, from);
        from -= step;
        // A failed seek keeps what was read; `from` stays above 0, so the cut and the flag below
        // still apply.
        if (!file.seek(from))
            break;
        const QByteArray block = file.read(step);
        lineEnds += block.count('\n');
        tail.prepend(block);
    }
    if (from > 0) {
        // The first line of the tail is cut; it belongs with the earlier entries.
        tail.remove(0, tail.indexOf('\n') + 1);
        fEarlierEntriesInFile = true;
    }
    std::vector<TLogEntry> entries = parseLogText(tail);
    if (entries.size() > static_cast<std::size_t>(kMaxEntries)) {
        // Only the latest kMaxEntries are kept.
        entries.erase(entries.begin(), entries.end() - kMaxEntries);
        fEarlierEntriesInFile = true;
    }
    fEntries.assign(std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
    // Everything in the list came from the file, so nothing is owed to it.
    fUnwritten = 0;
}

QString TLogFile::ReadProblem() const
{
    std::lock_guard lock(fLock);
    return fReadProblem;
}

QString TLogFile::LinkKeptAs() const
{
    std::lock_guard lock(fLock);
    return fLinkKeptAs;
}
