// What a PlayControl holds: the play control of the streaming library.
#pragma once

#include "avclient/playcontrol.h"
#include "Common/Components/Streaming/gwaveplay.h"

namespace avclient {

struct PlayControl::Impl {
    GWavePlay control;
};

}  // namespace avclient
