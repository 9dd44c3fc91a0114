// Recovery of recordings cut short by a crash: the hidden ".<final name>.part" temporaries of the
// audio classes are completed and given their final names.
#pragma once

#include <QList>
#include <QString>

struct RecoveryResult {
    QString temporary;   // the temporary found
    QString finalName;   // the name it stands for
    bool renamed = false;   // the recording now has its final name
    bool removed = false;   // the temporary held no audio (or a conversion's unfinished output) and is gone
    QString message;     // what was done, or why the temporary stays
};

// Looks at every regular file of the form ".*.part" directly in folder (links and anything else
// are left alone). An empty one is removed; any other has its header completed (WAV sizes and
// sample count, WMA sizes, packet counts and durations; an Ogg stream left unended ends with its
// last whole page; every compressed file is checked to open) and takes its final name when no file of
// that name exists; otherwise both stay and the result says so. Files of other names are never
// touched, and only files of this process's user are written.
QList<RecoveryResult> RecoverInterruptedFiles(const QString& folder);

namespace AudioRecovery {

// Brings the RIFF, data and fact sizes of a WAV file cut short up to what it holds, in place.
// False when it is no WAV file this system writes or cannot be written; *why says why.
bool CompleteWavHeader(int fd, QString* why);
// The same for an ASF (WMA) file: sizes, packet counts and durations from its whole packets.
bool CompleteAsfHeader(int fd, QString* why);

// True when a WAV or ASF file of size bytes ends before its first sample (cut off in its header,
// or no whole block or packet after it).
bool EndsBeforeAudio(int fd, qint64 size);

// What finishing a WAV temporary whose writer could not close it did.
enum class WavTemporary {
    Named,     // the header now states what it holds and it has its final name
    NoAudio,   // it held no audio and is gone
    Kept,      // it stays as it is (*why says why)
};
// Brings a closed WAV file's sizes down to what it holds when its header claims more (a writer
// whose writes failed counts bytes the disk never took). True when the sizes are right now.
bool TrimOverstatedWav(const QString& path);

// Completes the header of the WAV temporary `temporary` (written by this process and no longer
// claimed) and renames it to finalName, never replacing a file of that name.
WavTemporary FinishWavTemporary(const QString& temporary, const QString& finalName, QString* why);

}  // namespace AudioRecovery
