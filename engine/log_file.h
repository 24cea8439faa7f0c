#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <mutex>
#include <optional>
#include <vector>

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

// The program's log: an entry list that, with AutoSave on, rewrites its file after every change. Entries
// come from the UI thread and from the frame sender thread, so every method takes the one lock.
class TLogFile {
public:
    TLogFile() = default;
    TLogFile(const TLogFile&) = delete;
    TLogFile& operator=(const TLogFile&) = delete;

    // While inactive, added entries are dropped.
    bool Active() const;
    void SetActive(bool active);

    bool AutoSave() const;
    void SetAutoSave(bool autoSave);

    QString FileName() const;
    // Reads an existing file back, so the log accumulates across runs; that replaces the list.
    void SetFileName(const QString& fileName);
    bool FileExists() const;

    // Stamps the entry with the local time. False when the log is inactive or the file could not be written;
    // in the second case the entry stays in the list and goes to the file with the next successful write.
    bool Add(const QString& title, const QString& description, TLogSeverity severity);
    // Empties the list and, with AutoSave, the file. False when the file could not be written.
    bool Clear();

    std::vector<TLogEntry> Entries() const;
    // Why the last write of the file failed; empty when it succeeded.
    QString LastWriteError() const;
    // What the last read of the file (SetFileName) could not take in: the file itself, or some of its
    // lines, which the next write would drop. Empty when everything was read.
    QString ReadProblem() const;

private:
    // Both run under fLock; a warning they leave is given once the lock is released, so that a message
    // handler that logs cannot deadlock.
    bool saveLocked(QString& warning);
    void readLocked(QString& warning);

    mutable std::mutex fLock;
    bool fActive = true;
    bool fAutoSave = false;
    QString fFileName;
    std::vector<TLogEntry> fEntries;
    QString fLastWriteError;
    QString fReadProblem;
};
