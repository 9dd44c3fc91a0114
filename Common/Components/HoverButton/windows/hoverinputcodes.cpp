// Classic input codes of the hover button's events.
#include "Common/Components/HoverButton/windows/hoverinputcodes.h"

namespace HoverInputCodes {

// The bits add up, so left and right held together give 3. Buttons other than these three
// contribute nothing.
qint16 buttonCode(Qt::MouseButtons b)
{
    qint16 code = 0;
    if (b & Qt::LeftButton)
        code |= 1;
    if (b & Qt::RightButton)
        code |= 2;
    if (b & Qt::MiddleButton)
        code |= 4;
    return code;
}

qint16 shiftCode(Qt::KeyboardModifiers m)
{
    qint16 code = 0;
    if (m & Qt::ShiftModifier)
        code |= 1;
    if (m & Qt::ControlModifier)
        code |= 2;
    if (m & Qt::AltModifier)
        code |= 4;
    return code;
}

qint32 effectOf(Qt::DropAction a)
{
    switch (a) {
    case Qt::CopyAction: return 1;
    case Qt::MoveAction: return 2;
    case Qt::LinkAction: return 4;
    // Qt::IgnoreAction ends here too, so "none" survives a round trip through actionOf.
    default: return 0;
    }
}

Qt::DropAction actionOf(qint32 effect)
{
    // The order of the tests settles combined effects: 3 gives a move, 5 a copy. With none of the
    // three bits set the drop is ignored.
    if (effect & 2)
        return Qt::MoveAction;
    if (effect & 1)
        return Qt::CopyAction;
    if (effect & 4)
        return Qt::LinkAction;
    return Qt::IgnoreAction;
}

}  // namespace HoverInputCodes
