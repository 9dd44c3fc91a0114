// An earlier recording of a segment that a restart continues. While its audio is copied into the
// new recording as the head, it is held under a hidden name beside it, so that a kill at any
// moment leaves it whole; the start after such a kill puts the folder right before and after the
// recovery of cut-short temporaries.
#pragma once

#include <QString>
#include <QStringList>

namespace HeldRecording {

// ".<name>.head": held while its audio is being copied into the new recording.
QString CopyingName(const QString& finalName);
// ".<name>.held": the copy is complete; the new recording holds all of it.
QString CopiedName(const QString& finalName);

// A regular file of this user that no writer holds: one a start may take over.
bool IsOwnAndFree(const QString& path);

// Before recovery: a held recording whose copy was cut short takes its name back; what the new
// recording left (a part of the same audio, nothing after it) is removed. One history text per
// recording given back.
QStringList RestoreInterruptedCopies(const QString& folder);
// After recovery: a held recording whose copy was complete goes once the new recording has its
// name (for an output written through a WAV: once that WAV is complete), and takes the name back
// when nothing of the new recording is left.
QStringList SettleCompletedCopies(const QString& folder);

}  // namespace HeldRecording
