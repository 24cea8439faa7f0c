/*
 * Opens a log file through a raw descriptor with O_NOFOLLOW and O_NONBLOCK, checks with fstat that
 * the descriptor is a regular file, and only then hands it to QFile, which closes it from then on.
 */
#include "engine/log_open.h"

#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int openWithoutFollowing(QFile& file, const QString& fileName, QIODevice::OpenMode mode)
{
    // O_NONBLOCK keeps an open on a named pipe from waiting for a reader, and O_NOFOLLOW makes a
    // final symbolic link fail with ELOOP.
    int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    if (mode & QIODevice::WriteOnly)
        flags |= O_WRONLY | O_CREAT | (mode & QIODevice::Append ? O_APPEND : O_TRUNC);
    else
        flags |= O_RDONLY;
    const int fd = ::open(QFile::encodeName(fileName).constData(), flags, 0666);
    if (fd < 0) {
        // errno is saved before the QFileInfo checks below, which may make system calls of their
        // own.
        const int error = errno;
        // A pipe nobody reads refuses a writer (ENXIO), a folder refuses both (EISDIR): neither is a log.
        const QFileInfo info(fileName);
        if (error == ELOOP)
            return kOpenLinkRefused;
        return info.exists() && !info.isFile() ? kOpenNotARegularFile : error;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return kOpenNotARegularFile;
    }
    // With AutoCloseHandle, QFile owns fd once this succeeds; if it fails, fd is still ours to
    // close.
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return EIO;
    }
    return 0;
}
