#pragma once

#include <QString>

#include <cstdint>

// A host-order IPv4 address as dotted decimal text, the one form every window and message shows.
QString formatIPv4(std::uint32_t address);
