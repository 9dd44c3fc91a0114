// Block header bookkeeping and handler delivery shared by the wave input and output devices.
#pragma once

#include "platform/wave/wavedevices.h"
#include "platform/wave/wavetypes.h"

#include <QMetaObject>
#include <QPointer>

namespace platform {

int prepareBlock(WaveHeader* header);
int unprepareBlock(WaveHeader* header);
// Why a block cannot be queued (addBuffer, write), or MMSYSERR_NOERROR.
int checkQueueable(const WaveHeader* header);
void markQueued(WaveHeader* header);
void markDone(WaveHeader* header);

// Calls a handler of the owner; its failure is logged as "<device>: <what> failed" and goes no
// further, so that neither the audio nor the event loop sees it.
template <typename Call>
void callHandler(const QString& device, const char* what, Call&& call)
{
    try {
        call();
    } catch (...) {
        WaveDevices::log(QStringLiteral("%1: %2 failed").arg(device, QLatin1String(what)));
    }
}

// Any thread: runs report(device) on the device's owner's thread, unless the device is gone or
// closed by then; a failing handler is logged as "<device>: <what> failed".
template <typename Device, typename Report>
void postToOwner(Device* device, const char* what, Report report)
{
    QPointer<Device> self(device);
    QMetaObject::invokeMethod(
        device, [self, what, report] {
            if (self && self->isOpen())
                callHandler(self->name(), what, [&] { report(self.data()); });
        },
        Qt::QueuedConnection);
}

// Any thread: reports code through the device's deviceError on its owner's thread.
template <typename Device>
void postDeviceError(Device* device, int code)
{
    postToOwner(device, "an error handler", [code](Device* d) { emit d->deviceError(code); });
}

}  // namespace platform
