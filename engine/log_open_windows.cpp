/*
 * Opens a log file with CreateFileW so that a reparse point in its place is opened itself, not
 * followed. It then reads the handle's attributes and refuses a link or a folder. A handle that
 * passes is wrapped in a C runtime descriptor, which QFile then owns. Windows errors are mapped to
 * the errno values and constants the header promises, so callers read the same codes as from the
 * Linux version.
 */
#include "engine/log_open.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdint>
#include <string>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

int openWithoutFollowing(QFile& file, const QString& fileName, QIODevice::OpenMode mode)
{
    const bool write = mode & QIODevice::WriteOnly;
    const bool append = mode & QIODevice::Append;
    // An append asks only for FILE_APPEND_DATA, so every write lands at the end. A plain write
    // creates or truncates through CREATE_ALWAYS, and a read needs the file to exist already.
    const DWORD access = !write ? GENERIC_READ : append ? FILE_APPEND_DATA : GENERIC_WRITE;
    const DWORD disposition = !write ? OPEN_EXISTING : append ? OPEN_ALWAYS : CREATE_ALWAYS;
    const std::wstring name = QDir::toNativeSeparators(fileName).toStdWString();
    // FILE_FLAG_OPEN_REPARSE_POINT opens a symbolic link or junction itself instead of what it names.
    HANDLE handle = ::CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        switch (::GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
            // Also what a folder answers to a file's open.
            return QFileInfo(fileName).isDir() ? kOpenNotARegularFile : EACCES;
        case ERROR_DISK_FULL:
            return ENOSPC;
        default:
            return EIO;
        }
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(handle, &information)) {
        ::CloseHandle(handle);
        return EIO;
    }
    // This is checked before the folder test because a junction is also a directory; it counts as
    // a refused link, not as a folder.
    if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        ::CloseHandle(handle);
        return kOpenLinkRefused;
    }
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        ::CloseHandle(handle);
        return kOpenNotARegularFile;
    }
    // Until this succeeds the raw handle is ours, hence CloseHandle on failure; once fd exists,
    // closing fd also releases the handle.
    const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle),
                                     !write ? _O_RDONLY : _O_WRONLY | (append ? _O_APPEND : 0));
    if (fd < 0) {
        ::CloseHandle(handle);
        return EIO;
    }
    // QFile takes fd with AutoCloseHandle; if it refuses, _close releases fd and the handle
    // beneath it.
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::_close(fd);
        return EIO;
    }
    return 0;
}
