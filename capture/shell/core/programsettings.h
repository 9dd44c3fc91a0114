// The capture program's settings (ProgramSettings) live with the options window, which edits them.
#pragma once

#include "capture/options/core/programsettings.h"
