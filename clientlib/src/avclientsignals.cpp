// The Qt-signal form of a client's events.
#include "avclient/avclientsignals.h"

namespace avclient {

AVClientSignals::AVClientSignals(QObject* parent) : QObject(parent) {}

}  // namespace avclient
