#pragma once

#include <QString>

// A name received from the network, made safe to show: control characters become spaces, so a name can never
// break the line or the table it is shown in, and the ends are trimmed.
QString plainNameText(QString name);
