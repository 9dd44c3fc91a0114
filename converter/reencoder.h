// Copies one audio file into another format, one second at a time, reporting progress to a window.
#pragma once

#include <QString>

#include "converter/reencodecommandline.h"
#include "platform/mediacore/commonformat.h"

class IAudioFile;

class Reencoder {
public:
    explicit Reencoder(const ReencodeCommandLine& commandLine);

    // Runs the whole conversion and returns the program's exit code (ReencodeExitCode). The
    // destination appears under its final name only after a complete copy; on failure nothing
    // is left under that name and an earlier file of that name is kept.
    int Run();

    // Why the last Run() failed; empty after success.
    QString errorText() const { return m_error; }

    // The hidden name the copy is written under beside destination: ".<name>.part", or
    // ".<name>.<n>.part" while an earlier one is there (a shortened ".tmp" name past the length limit).
    static QString temporaryNameFor(const QString& destination);

    // Seconds a source may come up short of its reported length before the copy counts as cut off:
    // exact formats (WAV) allow a little for block rounding, compressed ones for their length estimate.
    static double shortfallTolerance(qint32 sourceFormatType, double lengthSeconds);

private:
    static void recoverLeftovers(const QString& folder);
    int fail(int exitCode, const QString& why);
    QString effectiveProfileFile(const CommonFormat& format) const;
    void SendProgressMessage(const QString& text);
    int copyLoop(IAudioFile& reader, IAudioFile& writer, qint32 writerType, quint32 bytesPerSecond,
                 qint32 sourceType);

    ReencodeCommandLine m_commandLine;
    QString m_error;
    qint64 m_bytesWritten = 0;
};
