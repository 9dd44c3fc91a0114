// The wizard frame's own string table and pictures: 101 the default header icon (45 x 45),
// 102 the default side banner (132 x 297).
#pragma once

#include <QPixmap>
#include <QString>

namespace WizardResources {

// The text of a string id (1-15, 1001); "" for an id the table does not hold.
QString text(int id);
// Bitmap 101 or 102, drawn once; a null pixmap for any other id.
QPixmap bitmap(int id);

}  // namespace WizardResources
