// The public format record and the system's common format object, both ways.
#pragma once

#include "avclient/types.h"
#include "platform/mediacore/commonformat.h"

namespace avclient {

CommonFormat toPublic(const platform::CommonFormat& format);
platform::CommonFormat toPlatform(const CommonFormat& format);

}  // namespace avclient
