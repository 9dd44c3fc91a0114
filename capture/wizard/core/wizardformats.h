// The output format page's logic: "No Audio", the page's texts and refusals, the output a load
// shows, and the output pages that follow the current one as "Setup additional Outputs" says.
#pragma once

#include "capture/wizard/core/wizardperiods.h"
#include "capture/wizard/core/wizardrunstate.h"

#include <memory>
#include <optional>

class CPage;
class IAudioFormat;

namespace WizardFormats {

inline constexpr const char* kNoFormat = "You can not continue without a format specified";
inline constexpr const char* kNoFormatName = "You can not continue without a format name specified";

// "No Audio": no format, or a format of type -1 (nothing is stored for the period).
bool IsNoAudio(const IAudioFormat* format);

// What a "No Audio" editor shows: "Not Configured" while production has no audio, "Delete Audio"
// otherwise (the later period deletes what the earlier one kept).
QString NoAudioText(const IAudioFormat* production);

// "You can choose up to <max> formats for this log.  This is format <n>.  ..." for the 0-based output.
QString DescriptionText(int output);

// The output a load of the page shows: the next one going forward, the same one going back.
int OutputToShow(int currentOutput, bool forward);

// Leaving the page forward: the first output needs a production format, every output a name
// (blanks alone are no name). Backward is never refused.
std::optional<StorageRefusal> LeaveCheck(bool forward, int output, const IAudioFormat* production,
                                         const QString& name);

// "Setup additional Outputs" as a load shows it: on the last output it can offer, unticked and
// off; otherwise ticked when another output page follows.
struct MoreOutputsBox {
    bool ticked = false;
    bool enabled = true;
};
MoreOutputsBox MoreOutputsState(int output, bool nextPageIsFormat);

// Brings the output pages after `current` in line with the box: unticked removes every output page
// that follows it, ticked adds one when none follows. The entry's LastOutputPage follows the count.
// The outputs themselves stay in the log. New pages carry the current page's headline.
void ApplyMoreOutputs(const std::shared_ptr<CPage>& current, bool ticked, WizardLogEntry& entry);

}  // namespace WizardFormats
