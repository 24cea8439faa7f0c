#pragma once

#include <QString>

// Text from outside the program (node names from the network, device descriptions from USB, what a settings file
// holds) shown in a tool tip exactly as it is: Qt renders a tool tip that looks like markup as markup.
QString plainToolTip(const QString& text);
