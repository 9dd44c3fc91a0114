// Where an audio file reports its non-fatal warnings; the plain object drops them.
#pragma once

class CBDErr;

class IAudioFileEventSink {
public:
    virtual ~IAudioFileEventSink() = default;
    // Called with a warning (Number is an enLogAudioWarnings value). Must not throw back into the
    // audio file. The default implementation reads the warning and drops it.
    virtual void NonFatalError(const CBDErr& oWarning);
};
