// Entering an encoder with the processor's vector state clean. Code that used the 256-bit AVX
// registers and left their upper halves dirty makes every later SSE instruction pay for the mixed
// state (a false dependency on the upper halves, or a state transition, by processor generation).
// Our process entered the MP3 encoder that way on about half of its calls, the ffmpeg tool never,
// and the encoder then spent a quarter more time per sample. (The statically linked conversion
// front enters its encoder clean already: clearing there measured no difference.)
#pragma once

#if defined(__AVX__)
#include <immintrin.h>
#endif

namespace codeckit {

// Clears the upper halves of the AVX registers when this processor has them; nothing otherwise.
inline void ClearUpperVectorState()
{
#if defined(__AVX__)
    _mm256_zeroupper();
#elif defined(__x86_64__) || defined(__i386__)
    static const bool hasAvx = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;
    }();
    if (hasAvx)
        asm volatile("vzeroupper" ::: "memory");
#endif
}

}  // namespace codeckit
