// The name of one output's file of a segment in an hour folder: "HHMMSS" (the segment's start in
// stored time), the output's letter, an optional "_n" and an extension ("103000a.wav",
// "103000b_2.mp3"). A "_n" file (n from 2 on) holds a second or later recording of the same
// segment: a run that found the segment's file already holding audio (a clock set back, a restart
// beside a file it could not go on) kept the earlier file whole and recorded beside it.
#pragma once

#include <QChar>
#include <QString>

#include <optional>

struct SegmentFileName {
    int hour = 0;
    int minute = 0;
    int second = 0;
    QChar output;       // the output's letter, as written (either case)
    int copy = 1;       // 1: the segment's own name; n >= 2: its "_n" file
    QString extension;  // without the point

    // Empty for any other name (no letter, "_0", "_1", "_02", a time past 23:59:59, no extension).
    static std::optional<SegmentFileName> parse(const QString& fileName);

    // "HHMMSS" and the letter: the name of the segment's own file without its extension.
    QString segmentBase() const;
    // The whole name back, as parse() read it.
    QString fileName() const;
    // The segment's start in seconds of its stored hour.
    int secondOfHour() const { return minute * 60 + second; }
    // The output number the letter stands for (1 for "a" or "A").
    int outputNumber() const { return output.toUpper().unicode() - u'A' + 1; }
};
