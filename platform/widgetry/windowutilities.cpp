// Window helpers usable without a GUI.
#include "platform/widgetry/windowutilities.h"

int WindowUtilities::ListItemHeight(const QObject*)
{
    // A typical list row at the default font; only used to estimate how many rows are visible.
    return 16;
}
