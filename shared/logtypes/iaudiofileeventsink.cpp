// The default event sink: reads a warning and drops it.
#include "shared/logtypes/iaudiofileeventsink.h"

#include "shared/general/cbderr.h"

void IAudioFileEventSink::NonFatalError(const CBDErr& oWarning)
{
    // Touch the warning as a real sink would; nothing else is done with it.
    [[maybe_unused]] const auto number = oWarning.Number;
    [[maybe_unused]] const auto& text = oWarning.description;
}
