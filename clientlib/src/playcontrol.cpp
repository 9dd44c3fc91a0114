// The host's play control.
#include "clientlib/src/playcontrolimpl.h"

namespace avclient {

// Passes play settings through from the streaming library's control, which Impl holds. The
// destructor is defined here because destroying the unique_ptr needs the complete Impl.
PlayControl::PlayControl() : m_impl(std::make_unique<Impl>()) {}
PlayControl::~PlayControl() = default;

int32_t PlayControl::NumberWaveBuffers() const { return m_impl->control.NumberWaveBuffers(); }
int32_t PlayControl::WaveBufferLengthms() const { return m_impl->control.WaveBufferLengthms(); }
float PlayControl::PlayVolume() const { return m_impl->control.PlayVolume(); }

}  // namespace avclient
