// Checks and plumbing the record and play controls share: stored property reads, the checks
// behind their device, rate and channel setters, level bookkeeping and queued window messages.
#pragma once

#include "platform/wave/wavetypes.h"

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>
#include <type_traits>

namespace ControlSupport {

// The stored value under key, or nothing when it is missing or not a number.
template <typename T>
std::optional<T> bagValue(const QVariantMap& bag, const char* key)
{
    const auto it = bag.constFind(QLatin1String(key));
    if (it == bag.constEnd())
        return std::nullopt;
    if constexpr (std::is_same_v<T, bool>) {
        return it->toBool();
    } else {
        bool ok = false;
        const T v = T(it->toLongLong(&ok));
        return ok ? std::optional<T>(v) : std::nullopt;
    }
}

// Each returns whether value may be taken; a refused one shows its message when report is set.
bool acceptDeviceNumber(qint32 value, qint32 deviceCount, bool report);
bool acceptSampleRate(qint32 value, bool report);
bool acceptChannels(qint32 value, bool report);
bool acceptPositive(qint32 value, bool report, const QString& refusal, bool information = false);

// The rates a control plays and records at.
bool isKnownRate(qint32 rate);

// Stores a new peak pair and says whether, under the level event mode, it is to be raised.
bool takeLevels(qint32 eventMode, qint16 left, qint16 right, qint16& currentLeft, qint16& currentRight);

// Queues a message for a control's window procedure; it runs later on the control's thread.
template <typename Control>
void postToWindowProc(Control* control, qint32 (*windowProc)(Control*, qint32, qint32, qintptr, qintptr),
                      qint32 hWnd, qint32 uMsg, qintptr wParam, qintptr lParam)
{
    QMetaObject::invokeMethod(
        control, [control, windowProc, hWnd, uMsg, wParam, lParam] { windowProc(control, hWnd, uMsg, wParam, lParam); },
        Qt::QueuedConnection);
}

// Routes a device's block reports to the control's window procedure as uMsg (lParam: the
// block's header) and the device's own problems to the control's PlayerError.
template <typename Device, typename Control>
void routeDevice(Device* device, Control* control, qint32 (*windowProc)(Control*, qint32, qint32, qintptr, qintptr),
                 qint32 hWnd, qint32 uMsg)
{
    QObject::connect(device, &Device::blockDone, control, [control, windowProc, hWnd, uMsg](platform::WaveHeader* header) {
        windowProc(control, hWnd, uMsg, 0, qintptr(header));
    });
    QObject::connect(device, &Device::deviceError, control, [control](int code) { emit control->PlayerError(code); });
}

}  // namespace ControlSupport
