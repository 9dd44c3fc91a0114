// Window procedures of the record and play controls.
#include "Common/Components/Streaming/glidewavefn.h"

#include "Common/Components/Streaming/gwaveplay.h"
#include "Common/Components/Streaming/gwaverecord.h"
#include "shared/general/bdgeneral.h"

#include <atomic>
#include <exception>

namespace Glidewave_FN {

namespace {
// Forwards a window message to a control's fnWindowProc and stops exceptions on the way. Both
// window procedures share this template and differ in the control type and the name written to the
// log. A null control, and a message whose handling threw, both give 0, so a caller cannot tell
// these from a handler that returned 0.
template <typename Control>
qint32 dispatch(Control* control, const char* name, qint32 hWnd, qint32 uMsg, qintptr wParam, qintptr lParam)
{
    if (!control)
        return 0;
    try {
        return control->fnWindowProc(hWnd, uMsg, wParam, lParam);
    } catch (const std::exception& e) {
        WriteDebugLog(QStringLiteral("%1 message %2 failed: %3").arg(QLatin1String(name)).arg(uMsg).arg(QString::fromUtf8(e.what())), dlProcedure);
    } catch (...) {
        WriteDebugLog(QStringLiteral("%1 message %2 failed").arg(QLatin1String(name)).arg(uMsg), dlProcedure);
    }
    return 0;
}
}  // namespace

qint32 RecordWindowProc(GWaveRecord* control, qint32 hWnd, qint32 uMsg, qintptr wParam, qintptr lParam)
{
    return dispatch(control, "RecordWindowProc", hWnd, uMsg, wParam, lParam);
}

qint32 PlayWindowProc(GWavePlay* control, qint32 hWnd, qint32 uMsg, qintptr wParam, qintptr lParam)
{
    return dispatch(control, "PlayWindowProc", hWnd, uMsg, wParam, lParam);
}

qint32 NewWindowHandle()
{
    // The counter is atomic, so controls created on different threads get different handles:
    // 0x10010, then 0x10020, and so on.
    static std::atomic<qint32> next{0x10010};
    return next.fetch_add(0x10);
}

}  // namespace Glidewave_FN
