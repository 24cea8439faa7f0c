#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringView>

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

class QFile;

enum class TLogSeverity { Error, Warning, Information };

struct TLogEntry {
    QString Time;
    TLogSeverity Severity = TLogSeverity::Information;
    QString Title;
    QString Description;

    friend bool operator==(const TLogEntry&, const TLogEntry&) = default;
};

// "Error", "Warning" or "Information".
QString severityWord(TLogSeverity severity);
// Only the exact words "Error" and "Warning" mean something; any other word reads as Information.
TLogSeverity severityFromWord(QStringView word);

// One entry as a line of the log file, in the system code page and ended by CR LF. A line break inside a
// field becomes a space, so an entry always stays one line.
QByteArray formatLogLine(const TLogEntry& entry);
// One line of the log file, decoded and without its line end; nothing when it cannot be read as an entry.
std::optional<TLogEntry> parseLogLine(QStringView line);
// A whole log file's contents, lines ended by CR LF or LF alone; lines that are not entries are skipped.
// `unreadLines`, when given, counts the lines that held something but could not be read as an entry.
std::vector<TLogEntry> parseLogText(const QByteArray& text, int* unreadLines = nullptr);

// The program's log: an entry list that, with AutoSave on, appends each entry to its file as one line, so an
// entry costs the same however long the log has grown and the file keeps whatever it held, readable or not.
// The list holds only the latest entries; the file keeps them all. Entries are added on the UI thread (what a worker
// thread has to log is handed over to it first); every method takes the one lock all the same, so a copy of the
// entries can be read anywhere.
class TLogFile {
public:
    // Entries held in memory; reading a long log back takes only its end.
    static constexpr int kMaxEntries = 10000;

    TLogFile() = default;
    TLogFile(const TLogFile&) = delete;
    TLogFile& operator=(const TLogFile&) = delete;

    // While inactive, added entries are dropped.
    bool Active() const;
    void SetActive(bool active);

    bool AutoSave() const;
    void SetAutoSave(bool autoSave);

    QString FileName() const;
    // Reads the end of an existing file back, so the log accumulates across runs; that replaces the list.
    // What is not a regular file (a named pipe) is neither read nor ever written.
    void SetFileName(const QString& fileName);
    bool FileExists() const;

    // Stamps the entry with the local time. False when the log is inactive or the file could not be written;
    // in the second case the entry stays in the list and goes to the file with the next successful write.
    bool Add(const QString& title, const QString& description, TLogSeverity severity);
    // Empties the list and, with AutoSave, the file. False when the file could not be written.
    bool Clear();

    // The latest entries, at most kMaxEntries, oldest first.
    std::vector<TLogEntry> Entries() const;
    // Whether the file holds entries from before those in the list.
    bool EarlierEntriesInFile() const;
    // Why the last write of the file failed; empty when it succeeded.
    QString LastWriteError() const;
    // Why the last read of the file (SetFileName) could not take it in; empty when it could.
    QString ReadProblem() const;
    // A symbolic link found in the log's place is never followed (appending would write into whatever file it
    // names): it is moved aside as "log.txt.bad" (then .bad2, ...) and a new log starts. The name it was kept
    // as, the last time that happened; empty when it never did.
    QString LinkKeptAs() const;

    // Called, without the lock held, each time writing the file starts to fail or fails for a new reason;
    // not again while it keeps failing alike. Called on the thread that added the entry.
    using TWriteFailureHandler = std::function<void(const QString& message)>;
    void SetWriteFailureHandler(TWriteFailureHandler handler);

private:
    // What the methods below leave to say, given once the lock is released so that a message handler that logs
    // cannot deadlock: a write failure, for the terminal and whoever tells the operator, and a note for the
    // terminal alone.
    struct TLater {
        QString Warning;
        QString Note;
    };

    // These run under fLock.
    bool appendLocked(TLater& later);
    bool truncateLocked(TLater& later);
    bool noteWriteLocked(const QString& error, QString& warning);
    void readLocked(TLater& later);
    // Opens the log file itself for `mode`, never through a symbolic link: one in its place is kept aside and
    // the file opened anew. Returns why it could not be opened, empty when it was.
    QString openLocked(QFile& file, QIODevice::OpenMode mode, TLater& later);
    void giveLater(const TLater& later) const;

    mutable std::mutex fLock;
    bool fActive = true;
    bool fAutoSave = false;
    QString fFileName;
    std::deque<TLogEntry> fEntries;
    // How many of the latest entries the file has not taken yet.
    std::size_t fUnwritten = 0;
    bool fEarlierEntriesInFile = false;
    QString fLastWriteError;
    QString fReadProblem;
    QString fLinkKeptAs;
    TWriteFailureHandler fWriteFailureHandler;
};
