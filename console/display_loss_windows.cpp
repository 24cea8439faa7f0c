#include "console/display_loss.h"

// Windows' display is no connection of the program's own: it cannot break under it, and nothing is armed.
bool TDisplayLoss::displayCanBreak()
{
    return false;
}

bool TDisplayLoss::displayBroken()
{
    return false;
}
