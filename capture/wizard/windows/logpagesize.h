// The design size of the log pages of the setup wizard: the frame's page area grows to its largest page.
#pragma once

#include "platform/widgetry/windows/twips.h"

#include <QSize>

namespace LogPageSize {
inline QSize pixels()
{
    return Twips::toPixels(QSize(7200, 4500));
}
}  // namespace LogPageSize
