// Whatever bytes log.txt holds, reading it back must not crash, and every entry read must survive being
// written and read again: same severity, same title (a line break in it having become a space).
#include "engine/log_file.h"

#include <QRegularExpression>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    static const QRegularExpression lineBreak(QStringLiteral("[\\r\\n]"));
    for (const TLogEntry& entry : parseLogText(bytes)) {
        const std::vector<TLogEntry> again = parseLogText(formatLogLine(entry));
        QString title = entry.Title;
        title.replace(lineBreak, QStringLiteral(" "));
        if (again.size() != 1 || again.front().Severity != entry.Severity || again.front().Title != title)
            std::abort();
    }
    return 0;
}
