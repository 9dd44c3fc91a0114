// Readers we did not write, for checking the files the programs write: FFmpeg's command-line
// tools, the Vorbis tools, mp3val and sox. `scripts/install-deps` installs them all; a test that
// uses one fails with a clear message when it is missing rather than passing unchecked.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace testsupport {

// What an outside program said.
struct OutsideRun {
    bool ran = false;        // found and ended within its time
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QString problem;         // why it did not run, empty when it did
};

// Runs an outside program with a generous deadline (two minutes).
OutsideRun runOutside(const QString& program, const QStringList& arguments);

// `ffmpeg -xerror` decoding the whole file to 16-bit little-endian PCM at its own rate and channel
// count: the PCM in out, any complaint in err; exit code 0 when it read the file without error.
OutsideRun ffmpegDecode(const QString& path);
// The duration ffprobe reads from the file's headers and stream, in seconds.
std::optional<double> ffprobeDuration(const QString& path);
// `oggdec` decoding every logical stream of the file, chains included, to raw 16-bit PCM.
OutsideRun oggdecDecode(const QString& path);

// The lines an outside checker complains with (empty: the file is sound): ogginfo's warnings and
// errors, mp3val's warnings and problems, `sox --i` failing.
QStringList ogginfoProblems(const QString& path);
QStringList mp3valProblems(const QString& path);

// Every Ogg page of bytes whose checksum is wrong or whose framing is broken, as "page n at byte b:
// ...". Computed here with the Ogg polynomial, independently of the program's own page code.
QStringList oggPageProblems(const QByteArray& bytes);

}  // namespace testsupport
