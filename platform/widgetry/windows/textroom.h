// Room for texts that a layout does not measure by itself: a line edit's placeholder.
#pragma once

class QLineEdit;

namespace TextRoom {

// Keeps the edit at least as wide as its placeholder text needs, at whatever font it gets later.
void keepPlaceholderWhole(QLineEdit* edit);

}  // namespace TextRoom
