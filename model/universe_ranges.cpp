/*
 * Converts between the universes an operator types and a sorted vector of universe numbers.
 * parseUniverseText splits the text on commas, semicolons and blanks, expands each range, then
 * sorts the numbers and drops duplicates before counting them. universeText joins runs of
 * consecutive numbers back into ranges.
 */
#include "model/universe_ranges.h"

#include "model/protocol_limits.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

bool parseUniverseText(const QString& text, std::vector<std::uint16_t>* universes)
{
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    std::vector<std::uint16_t> parsed;
    for (const QString& part : text.split(separators, Qt::SkipEmptyParts)) {
        const QStringList ends = part.split(QLatin1Char('-'));
        if (ends.size() > 2)
            return false;
        bool firstOk = false;
        bool lastOk = false;
        const uint first = ends.front().toUInt(&firstOk);
        const uint last = ends.size() == 2 ? ends.back().toUInt(&lastOk) : first;
        // Each range is checked before it is expanded, so "1-63999" fails here without pushing any
        // values. A range spans at most kMaxMonitorUniverses numbers: "1-64" passes and "1-65"
        // fails.
        if (!firstOk || (ends.size() == 2 && !lastOk) || first == 0 || last < first || last > e131::kMaxUniverse ||
            last - first >= static_cast<uint>(kMaxMonitorUniverses))
            return false;
        for (uint universe = first; universe <= last; ++universe)
            parsed.push_back(static_cast<std::uint16_t>(universe));
    }
    std::sort(parsed.begin(), parsed.end());
    parsed.erase(std::unique(parsed.begin(), parsed.end()), parsed.end());
    // Overlapping ranges such as "1-40, 30-70" pass the check on each range but give 70 distinct
    // universes.
    if (parsed.size() > static_cast<std::size_t>(kMaxMonitorUniverses))
        return false;
    *universes = std::move(parsed);
    return true;
}

QString universeText(const std::vector<std::uint16_t>& universes)
{
    QStringList parts;
    for (std::size_t i = 0; i < universes.size();) {
        std::size_t j = i;
        // For {1,2,3,4,7,9} the runs found here give "1-4", "7" and "9".
        while (j + 1 < universes.size() && universes[j + 1] == universes[j] + 1)
            ++j;
        parts << (j == i ? QString::number(universes[i]) : QStringLiteral("%1-%2").arg(universes[i]).arg(universes[j]));
        i = j + 1;
    }
    return parts.join(QStringLiteral(", "));
}
