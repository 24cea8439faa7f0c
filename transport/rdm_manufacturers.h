#pragma once

#include <QString>

#include <cstdint>

// The name of the maker behind an ESTA manufacturer id, for the few ids kept here; empty for the rest, which a
// device names itself (MANUFACTURER_LABEL) or leaves as a number.
QString manufacturerName(std::uint16_t manufacturer);
// An ESTA manufacturer id as it is written: "0x6574".
QString manufacturerIdText(std::uint16_t manufacturer);
