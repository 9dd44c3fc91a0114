// How the main window's Window menu arranges the windows in its area: cascaded, tiled in rows or
// tiled in columns.
#pragma once

class QMdiArea;

namespace MdiArrangement {

// 0 cascade, 1 tiles in rows (one window below the other), 2 tiles in columns (side by side).
void Arrange(QMdiArea* area, int arrangement);

}  // namespace MdiArrangement
