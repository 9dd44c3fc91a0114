// The log window parent contract's one out-of-line member, so the class has a home for its vtable.
#include "capture/shell/logwindow/core/ilogcontrolparent.h"

ILogControlParent::~ILogControlParent() = default;
