/*
 * Gives the tests their Linux system helpers. Named pipes come from mkfifo and links from
 * QFile::link, which makes a real symbolic link here. The file size limit lowers RLIMIT_FSIZE and
 * ignores SIGXFSZ, so a write past it fails instead of ending the process. The adapter list comes
 * from the name index and per-interface ioctls. The helpers for Windows-only messages answer false
 * so the tests skip, and the end request raises SIGTERM at this process.
 */
#include "tests/support/platform.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

bool makeNamedPipe(const QString& path)
{
    // Mode 0600 lets only the owner read and write; the call fails, among other cases, when
    // something already exists at the path.
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

bool makeSymbolicLink(const QString& target, const QString& path)
{
    return QFile::link(target, path);
}

// Holds what the constructor changed so the destructor can put it back: the whole previous limit
// and the SIGXFSZ handler that was in force before.
struct TFileSizeLimit::TSaved {
    rlimit Limit{};
    void (*Handler)(int) = SIG_DFL;
};

TFileSizeLimit::TFileSizeLimit(std::uint64_t bytes)
{
    auto saved = std::make_unique<TSaved>();
    // Without the current limit there is nothing to restore, so fSaved stays null and Active()
    // reports false.
    if (::getrlimit(RLIMIT_FSIZE, &saved->Limit) != 0)
        return;
    // Past the limit a write fails with EFBIG, for root too, instead of ending the process.
    saved->Handler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered and the hard one is kept; with bytes 4096 and an unlimited
    // hard limit the result is 4096 soft and unlimited hard.
    rlimit small = saved->Limit;
    small.rlim_cur = bytes;
    // When the limit cannot be set, the old handler goes back as well, leaving the process as it
    // was.
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) {
        std::signal(SIGXFSZ, saved->Handler);
        return;
    }
    // fSaved is set only once both changes have taken, so Active() is true exactly while the limit
    // is in force.
    fSaved = std::move(saved);
}

TFileSizeLimit::~TFileSizeLimit()
{
    // An inactive limit changed nothing, so there is nothing to restore.
    if (!fSaved)
        return;
    ::setrlimit(RLIMIT_FSIZE, &fSaved->Limit);
    std::signal(SIGXFSZ, fSaved->Handler);
}

std::vector<TSystemAdapter> systemAdapters()
{
    std::vector<TSystemAdapter> adapters;
    // The array ends at an entry with index 0; a null result from a failed call skips the loop.
    struct if_nameindex* names = if_nameindex();
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    for (struct if_nameindex* n = names; n && n->if_index != 0; ++n) {
        ifreq request{};
        // At most IFNAMSIZ-1 bytes are copied, so the zeroed request keeps a terminating null.
        std::memcpy(request.ifr_name, n->if_name, ::strnlen(n->if_name, IFNAMSIZ - 1));
        // Interfaces whose flags cannot be read, loopback ones and those that are down are all
        // left out.
        if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0 || (request.ifr_flags & IFF_LOOPBACK) != 0 ||
            (request.ifr_flags & IFF_UP) == 0)
            continue;
        QString primary;
        // When the interface has no IPv4 address the ioctl fails and PrimaryAddress stays empty.
        if (::ioctl(fd, SIOCGIFADDR, &request) == 0) {
            char text[INET_ADDRSTRLEN] = {};
            const auto* address = reinterpret_cast<const sockaddr_in*>(&request.ifr_addr);
            primary = QString::fromLatin1(inet_ntop(AF_INET, &address->sin_addr, text, sizeof text));
        }
        adapters.push_back({QString::fromLocal8Bit(n->if_name), n->if_index, primary});
    }
    ::close(fd);
    if_freenameindex(names);
    // Sorting by index gives the order the declaration promises, the same on both platforms.
    std::sort(adapters.begin(), adapters.end(),
              [](const TSystemAdapter& a, const TSystemAdapter& b) { return a.Index < b.Index; });
    return adapters;
}

TSystemError adapterTableError()
{
    // ENOBUFS is the code, paired with the C library's text for it.
    return {ENOBUFS, QString::fromLocal8Bit(std::strerror(ENOBUFS))};
}

const char* systemLibraryWithoutDriver()
{
    // The program itself needs it, so it is there wherever the tests run.
    return "libudev.so.1";
}

bool sendDeviceInterfaceChange(std::uint32_t, const QString&)
{
    return false;
}

bool sendEndRequest()
{
    // raise delivers SIGTERM to this process; zero means the signal was sent.
    return ::raise(SIGTERM) == 0;
}

bool sendEndSessionQuery()
{
    return false;
}
