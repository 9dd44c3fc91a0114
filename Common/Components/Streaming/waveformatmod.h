// 16-bit word helpers for packing two levels into one message parameter.
#pragma once

#include <QtGlobal>

namespace WaveFormatMod {
qint16 HiWord(qint32 value);                // the upper 16 bits, signed
qint16 LoWord(qint32 value);                // the lower 16 bits, signed
qint32 MakeLong(qint16 high, qint16 low);   // high word and low word (taken unsigned)
}  // namespace WaveFormatMod
