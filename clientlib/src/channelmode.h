// Rewrites 16-bit stereo PCM in place for a channel mode: 0 left only, 1 right only, 2 left on both
// channels, 3 right on both. Other modes leave the buffer as it is.
#pragma once

#include <QtGlobal>

namespace avclient {

void SetBufferChannelMode(void* buffer, qint64 bytes, int mode);

}  // namespace avclient
