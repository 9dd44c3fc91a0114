// The controls' window procedures: every message for a control passes through here to its
// fnWindowProc; nothing thrown inside reaches the event loop.
#pragma once

#include <QtGlobal>

class GWaveRecord;
class GWavePlay;

namespace Glidewave_FN {
qint32 RecordWindowProc(GWaveRecord* control, qint32 hWnd, qint32 uMsg, qintptr wParam, qintptr lParam);
qint32 PlayWindowProc(GWavePlay* control, qint32 hWnd, qint32 uMsg, qintptr wParam, qintptr lParam);
// A new window handle for a control.
qint32 NewWindowHandle();
}  // namespace Glidewave_FN
