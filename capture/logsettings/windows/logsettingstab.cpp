// The shared state of the log settings tabs.
#include "capture/logsettings/windows/logsettingstab.h"

#include "capture/engine/clogrecorder.h"
#include "logproc/common/cstream.h"

bool LogSettingsWork::Running() const
{
    CLogRecorder* recorder = Recorder();
    return recorder && recorder->Stream() && recorder->Stream()->Running;
}
