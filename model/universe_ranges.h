#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// The most E1.31 universes the monitor listens to at once: each is a multicast group joined.
inline constexpr int kMaxMonitorUniverses = 64;

// Universes as the operator types them: numbers and ranges ("1-4, 7 9"), each 1..63999, at most
// kMaxMonitorUniverses of them. Returns false, leaving `universes` alone, for anything else.
bool parseUniverseText(const QString& text, std::vector<std::uint16_t>* universes);
// The other way round, ranges joined: "1-4, 7, 9".
QString universeText(const std::vector<std::uint16_t>& universes);
