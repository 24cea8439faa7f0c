/*
 * Turns each C0 control, DEL or C1 control code unit into a space, then trims both ends.
 */
#include "transport/name_text.h"

#include <algorithm>

namespace {
bool isControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}
} // namespace

QString plainNameText(QString name)
{
    std::replace_if(
        name.begin(), name.end(), [](QChar c) { return isControl(c.unicode()); }, QChar(u' '));
    return name.trimmed();
}
