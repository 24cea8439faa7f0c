// Writes what GetAdaptersAddresses fills its buffer with (IPv4, gateways and WINS servers included, as the
// program asks) to the file named first, behind the buffer's address as 8 bytes, least significant first: the
// adapter reader's tests read such captures. Run under Wine in a network namespace whose adapters are known.
#include <winsock2.h>

#include <iphlpapi.h>

#include <cstdint>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: capture_adapter_table FILE\n");
        return 2;
    }
    constexpr ULONG kFlags =
        GAA_FLAG_INCLUDE_GATEWAYS | GAA_FLAG_INCLUDE_WINS_INFO | GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST;
    ULONG size = 0;
    std::vector<std::uint64_t> buffer(1);
    ULONG result = ::GetAdaptersAddresses(AF_INET, kFlags, nullptr, nullptr, &size);
    if (result == ERROR_BUFFER_OVERFLOW) {
        buffer.assign(size / sizeof(std::uint64_t) + 1, 0);
        result = ::GetAdaptersAddresses(AF_INET, kFlags, nullptr,
                                        reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (result != NO_ERROR) {
        std::fprintf(stderr, "GetAdaptersAddresses: %lu\n", result);
        return 1;
    }
    std::FILE* file = std::fopen(argv[1], "wb");
    if (!file)
        return 1;
    std::uint64_t base = reinterpret_cast<std::uintptr_t>(buffer.data());
    unsigned char header[8];
    for (unsigned char& byte : header) {
        byte = static_cast<unsigned char>(base & 0xFFu);
        base >>= 8;
    }
    const bool written = std::fwrite(header, 1, sizeof header, file) == sizeof header &&
                         std::fwrite(buffer.data(), 1, size, file) == size;
    return std::fclose(file) == 0 && written ? 0 : 1;
}
