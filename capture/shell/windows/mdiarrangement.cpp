// Cascading and tiling the windows of the main window's area.
#include "capture/shell/windows/mdiarrangement.h"

#include <QMdiArea>
#include <QMdiSubWindow>

#include <algorithm>

namespace MdiArrangement {

void Arrange(QMdiArea* mdi, int arrangement)
{
    if (arrangement == 0) {
        mdi->cascadeSubWindows();
        return;
    }
    // A window that can be resized takes its share of the space left and the area's full width
    // (rows) or height (columns); a log window keeps its fixed size. Minimised windows keep their place.
    QList<QMdiSubWindow*> windows;
    for (QMdiSubWindow* w : mdi->subWindowList(QMdiArea::CreationOrder))
        if (w->isVisible() && !w->isMinimized())
            windows << w;
    const bool rows = arrangement == 1;
    const QRect area = mdi->viewport()->rect();
    int at = 0;
    for (int i = 0; i < windows.size(); ++i) {
        QMdiSubWindow* w = windows.at(i);
        if (w->isMaximized())
            w->showNormal();
        const bool fixed = w->minimumSize() == w->maximumSize();
        const int left = int(windows.size()) - i;
        const int share = std::max(0, ((rows ? area.height() : area.width()) - at) / left);
        QSize size = fixed ? w->size() : (rows ? QSize(area.width(), share) : QSize(share, area.height()));
        w->setGeometry(QRect(rows ? QPoint(0, at) : QPoint(at, 0), size));
        at += rows ? w->height() : w->width();
    }
}

}  // namespace MdiArrangement
