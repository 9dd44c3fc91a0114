// Name forms of the files in an hour folder, and the checks made before any of them is removed.
#pragma once

#include <QString>
#include <QStringList>

namespace HourFiles {
// An audio file of a segment: "130000A.wav", or a later recording of the same segment beside it,
// "130000A_2.wav" (segmentfilename.h).
bool isSegmentName(const QString& name);
// The same, of hour hh.
bool isSegmentNameOfHour(const QString& name, int hour);
// A file of hour hh that deleting the hour removes: "hhmmss" with an optional output letter and an
// extension (segments, hhmm00.inf, .LOG, mark files), a segment's later recording ("hhmmssA_2.wav"),
// or a converted file "std"/"arc" + segment form.
bool isHourFileName(const QString& name, int hour);
// "arc130000A.mp3" gives "arc" and "130000A", "std130000A_2.wav" "std" and "130000A_2"; false for
// any other name.
bool splitTempName(const QString& name, QString* prefix, QString* segmentBase);
// An eight-digit day folder name (yyyymmdd).
bool isDayFolderName(const QString& name);
// A four-digit hour folder name (hh00).
bool isHourFolderName(const QString& name);
// A regular file reached without a symbolic link as its last part.
bool isPlainFile(const QString& path);
// A folder that is not a symbolic link.
bool isPlainFolder(const QString& path);
// Removes a plain file; false with why set when it is no plain file or cannot be removed.
bool removePlainFile(const QString& path, QString* why);
// Renames over any file of the new name in one step (the new name holds either file, never none).
bool replaceFile(const QString& from, const QString& to, QString* why);
}
