// The hover button's events speak the classic codes: mouse buttons, shift keys and drop effects.
#pragma once

#include <Qt>
#include <QtGlobal>

namespace HoverInputCodes {

// 1 left, 2 right, 4 middle.
qint16 buttonCode(Qt::MouseButtons buttons);
// 1 Shift, 2 Ctrl, 4 Alt.
qint16 shiftCode(Qt::KeyboardModifiers modifiers);
// Drop effects: 1 copy, 2 move, 4 link; 0 none.
qint32 effectOf(Qt::DropAction action);
// The action for an effect a handler chose (move wins over copy, copy over link).
Qt::DropAction actionOf(qint32 effect);

}  // namespace HoverInputCodes
