// The design size of the setup wizard's pages, 7200 x 4500 twips at the page's font: the frame's page
// area grows to its largest page, and with the desktop's fonts.
#pragma once

#include "platform/widgetry/windows/twipform.h"

#include <QFont>
#include <QSize>

namespace LogPageSize {
inline QSize pixels(const QFont& font)
{
    return Twips::Scale(font).size(QSize(7200, 4500));
}
}  // namespace LogPageSize
