// Where the audio recorded into a segment's file lies, where that is not simply the whole file.
//
// Every audio file of a segment holds the segment at its place: second x of the file is second x of
// the segment. Where the recording into a file began after the segment's start (a start, a restart
// or a clock set inside the segment), the file begins with silence up to that place; where the
// recording stopped and went on inside it (a restart that continued the file, the clock set
// forward), silence stands for the time between. That silence is not recorded audio, and for a
// segment recorded twice (its "_n" files, see segmentfilename.h) it must not hide the other
// recording: so the runs of recorded audio of such a file are noted in the hour information file,
// section [Recordings], under the file's name without its extension (the key survives the log
// processor's re-encoding into another format):
//
//     [Recordings]
//     103000a=12.500000-40.000000 45.250000-
//     103000a_2=20.000000-
//
// Each run is "start-end" in seconds of the segment; the last run's end may be left empty, meaning
// it runs to the end of the file. A file without a key is one run from the segment's start to the
// file's end, as every file of a recording that ran through its segment is.
#pragma once

#include <QList>
#include <QString>

#include <optional>

struct RecordedRun {
    double start = 0;   // seconds of the segment
    double end = -1;    // seconds of the segment; -1: to the end of the file

    bool open() const { return end < 0; }
    friend bool operator==(const RecordedRun&, const RecordedRun&) = default;
};

namespace RecordedRuns {

inline constexpr const char* kSection = "Recordings";

// "103000a_2.wav" and "103000a_2" both give "103000a_2".
QString keyOf(const QString& fileName);

// "12.500000-40.000000 45.250000-": starts and ends with six decimals, runs in the order given.
QString format(const QList<RecordedRun>& runs);
// Empty for a text that is not a list of runs in order (each start before its end, each run after
// the one before it, only the last one open, no negative time).
std::optional<QList<RecordedRun>> parse(const QString& text);

// The runs noted for a file in an hour information file. Empty when none are noted, or the note
// cannot be read: the file is then one run from its segment's start.
std::optional<QList<RecordedRun>> read(const QString& infPath, const QString& fileName);
// Notes a file's runs (the rest of the information file stays as it is). False when it could not
// be written.
bool write(const QString& infPath, const QString& fileName, const QList<RecordedRun>& runs);

}  // namespace RecordedRuns
