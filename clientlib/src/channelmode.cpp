// Channel treatment of stereo PCM.
#include "clientlib/src/channelmode.h"

#include <cstring>

namespace avclient {

void SetBufferChannelMode(void* buffer, qint64 bytes, int mode)
{
    if (!buffer || bytes < 4 || mode < 0 || mode > 3)
        return;
    auto* p = static_cast<unsigned char*>(buffer);
    const qint64 frames = bytes / 4;
    for (qint64 i = 0; i < frames; ++i) {
        qint16 s[2];
        std::memcpy(s, p + i * 4, 4);
        switch (mode) {
        case 0: s[1] = 0; break;      // left only
        case 1: s[0] = 0; break;      // right only
        case 2: s[1] = s[0]; break;   // left on both
        case 3: s[0] = s[1]; break;   // right on both
        }
        std::memcpy(p + i * 4, s, 4);
    }
}

}  // namespace avclient
