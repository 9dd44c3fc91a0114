// Word helpers.
#include "Common/Components/Streaming/waveformatmod.h"

namespace WaveFormatMod {

// Splits a 32-bit value into signed 16-bit words and joins them again, with unsigned intermediates
// to prevent sign extension.
qint16 HiWord(qint32 value)
{
    return qint16(quint16(quint32(value) >> 16));
}

qint16 LoWord(qint32 value)
{
    return qint16(quint16(quint32(value) & 0xFFFF));
}

qint32 MakeLong(qint16 high, qint16 low)
{
    return qint32((quint32(quint16(high)) << 16) | quint32(quint16(low)));
}

}  // namespace WaveFormatMod
