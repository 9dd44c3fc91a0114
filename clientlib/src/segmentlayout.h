// Where one output's recorded audio of a segment lies: the segment's own file and its "_n" files
// (each a later recording of the same segment, after the clock was set back into it or a restart
// beside a file it could not go on), each with its runs of recorded audio, and for every stretch of
// the segment the file it is read from. Second x of every file is second x of the segment.
#pragma once

#include "shared/logmodel/recordedruns.h"

#include <QChar>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace avclient {

// One audio file of a segment.
struct SegmentFile {
    QString path;
    int copy = 1;                                  // 1: the segment's own file; n: its "_n" file
    std::optional<QList<RecordedRun>> noted;       // its runs as the hour information file notes them
    friend bool operator==(const SegmentFile&, const SegmentFile&) = default;
};

// A stretch of a segment and the file that holds it; file -1: no recording holds it (a gap).
struct SegmentStretch {
    double start = 0;   // seconds of the segment
    double end = 0;
    int file = -1;      // index into the segment's files
    friend bool operator==(const SegmentStretch&, const SegmentStretch&) = default;
};

namespace SegmentLayout {

// The audio files of the segment named segmentBase ("HHMMSS") for the output letter (either case)
// in an hour folder, the own file first and then its "_n" files by n, each with the runs the hour
// information file at infPath notes for it. Empty files are none; of two files of one recording
// (another extension) the first by name counts.
std::vector<SegmentFile> find(const QString& hourFolder, const QString& segmentBase, QChar letter,
                              const QString& infPath);

// Whether a folder's file name is a file of a segment of the stored hour: any output, any recording
// of it, any extension.
bool isSegmentFileOfHour(const QString& fileName, int storedHour);

// The stretches of the segment from its start to the end of its last recorded audio, in order,
// given where each file's audio ends (seconds of the segment; 0 or less: it has none). A file's
// runs are its noted ones, an open run ending with its audio; without a note the own file is one
// run from the segment's start and a "_n" file one run from where the lower files' runs end (its
// lead-in silence never hides them). Where two files hold the same second, the higher copy wins:
// it was recorded later, at the clock as corrected. What no run holds is a gap.
std::vector<SegmentStretch> stretches(const std::vector<SegmentFile>& files, const std::vector<double>& ends);

}  // namespace SegmentLayout

}  // namespace avclient
