// What an audio file class may offer beyond writing a new file: going on with an earlier recording
// of its own format in place, and silence that costs neither encoding nor writing sample by sample.
#pragma once

#include <QString>
#include <QtGlobal>

class ContinuableAudioFile {
public:
    // ContinueAudioFile: the file is not one this object can go on writing; nothing was changed.
    static constexpr qint32 resNotContinuable = 1;
    // WriteSilence: silence cannot be made cheaply at this point; nothing was written.
    static constexpr qint32 resSilenceNotCheap = 1;

    virtual ~ContinuableAudioFile() = default;

    // Opens sFile, an earlier recording in this object's file format, for writing on after its
    // audio: it is taken back under its temporary name (a kill leaves it for recovery), cut to the
    // end of its audio, and what is written follows; the earlier audio is not rewritten. 0 on
    // success, with *heldMemBytes the memory-format bytes the earlier audio spans (where the next
    // write lands); resNotContinuable, or a negative failure (the file keeps its name and bytes).
    [[nodiscard]] virtual qint32 ContinueAudioFile(const QString& sFile, qint64* heldMemBytes) = 0;

    // Appends memBytes of memory-format silence as a write of zeros would. 0, resSilenceNotCheap,
    // or negative as WriteAudioData.
    [[nodiscard]] virtual qint32 WriteSilence(qint64 memBytes) = 0;
};
