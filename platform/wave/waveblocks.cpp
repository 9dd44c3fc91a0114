// Block header bookkeeping shared by the wave input and output devices.
#include "platform/wave/waveblocks.h"

namespace platform {

// Sets the flag that checkQueueable demands; a block without data or with zero length is refused.
int prepareBlock(WaveHeader* header)
{
    if (!header || !header->data || header->bufferLength == 0)
        return MMSYSERR_INVALPARAM;
    header->flags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

// Refused while the block is queued, as the device still uses it. A block that was not prepared
// passes unchanged.
int unprepareBlock(WaveHeader* header)
{
    if (!header)
        return MMSYSERR_INVALPARAM;
    if (header->flags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    header->flags &= ~quint32(WHDR_PREPARED);
    return MMSYSERR_NOERROR;
}

int checkQueueable(const WaveHeader* header)
{
    if (!header || !header->data || header->bufferLength == 0)
        return MMSYSERR_INVALPARAM;
    if (!(header->flags & WHDR_PREPARED))
        return WAVERR_UNPREPARED;
    if (header->flags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    return MMSYSERR_NOERROR;
}

// Swaps the done flag for the queued one and keeps WHDR_PREPARED, so a finished block can be
// queued again without being prepared anew.
void markQueued(WaveHeader* header)
{
    header->flags = (header->flags & ~quint32(WHDR_DONE)) | WHDR_INQUEUE;
}

void markDone(WaveHeader* header)
{
    header->flags = (header->flags & ~quint32(WHDR_INQUEUE)) | WHDR_DONE;
}

}  // namespace platform
