// Helpers of the conversion tool's tests: tone files, running the built tool, measuring outputs.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

#include "platform/mediacore/commonformat.h"

namespace reencodetest {

// The built tool, where the audio classes start it.
QString toolPath();

// Writes a 16-bit PCM WAV file holding seconds of a tone. A claimedSeconds above seconds makes the
// header promise more audio than the file holds, as a copy cut off in transfer does.
void writeToneWav(const QString& path, double seconds, int sampleRate = 44100, int channels = 2,
                  double claimedSeconds = -1);

// Writes a file in the given format through the audio classes in this process.
bool writeToneFile(const QString& path, const CommonFormat& format, double seconds);

struct RunResult {
    bool finished = false;                          // ended by itself within the time allowed
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    int exitCode = -1;
    QStringList texts;                              // progress texts received, in order
    QString output;
    QString errorOutput;
};

// Runs the tool with these arguments. With a progress window, a window listens for the tool's texts
// and "/PRGHWND=<its handle>" is added.
// onText runs for each text while the tool waits for the window's answer, so a test can change the
// files at a known point of the copy. A fileSizeLimit above 0 caps the size of every file the tool
// writes (RLIMIT_FSIZE), so its writes fail as on a full disk.
RunResult runReencode(const QStringList& arguments, bool withProgressWindow = false,
                      const std::function<void(const QString&)>& onText = {}, qint64 fileSizeLimit = 0);

// The process id of the tool runReencode is running (0 outside a run): onText may end it.
qint64 runningToolPid();

// "/DSTFORMAT=" with the format text, double quotes turned into apostrophes as callers do.
QString formatArgument(const CommonFormat& format);

CommonFormat makeFormat(qint32 formatType, qint32 sampleRate, qint16 channels, qint32 bitRate = 0,
                        qint32 formatTag = 0);

struct Decoded {
    bool opened = false;
    double seconds = 0;       // audio decoded to the end, as 44100 Hz stereo
    double reportedLength = 0;
    CommonFormat format;      // as the reader reports the file's format
    qint32 sampleRate = 0;    // of the file itself
    qint32 channels = 0;
};
// Opens the file with the audio class for its extension and decodes it to the end.
Decoded decodeFile(const QString& path);

// Names in folder (files, hidden ones too).
QStringList filesIn(const QString& folder);

// Everything the tool has written to its debug logs in the sandbox so far.
QString debugLogText();

}  // namespace reencodetest
