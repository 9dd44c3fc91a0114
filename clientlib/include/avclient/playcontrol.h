// The play control a host hands to a client: plays 16-bit PCM on a wave output device
// (0 = the system's choice, n = device n - 1).
#pragma once

#include <cstdint>
#include <memory>

namespace avclient {

class PlayControl {
public:
    PlayControl();
    ~PlayControl();
    PlayControl(const PlayControl&) = delete;
    PlayControl& operator=(const PlayControl&) = delete;

    int32_t NumberWaveBuffers() const;
    int32_t WaveBufferLengthms() const;
    float PlayVolume() const;

    struct Impl;
    Impl& impl() { return *m_impl; }

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace avclient
