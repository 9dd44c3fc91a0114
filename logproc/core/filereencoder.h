// Re-encodes one audio file of an hour to its output's format for the new storage period, in its
// hour folder: in process in short slices, or through the conversion tool started asynchronously
// with a time limit; the new file replaces the old only after its length was checked.
#pragma once

#include "shared/logmodel/clog.h"
#include "shared/logtypes/iaudiofile.h"
#include "shared/logtypes/iaudioformat.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

namespace platform {
class ChildProcess;
}

struct ReencodeJob {
    std::shared_ptr<CLog> log;
    qint32 action = 2;        // 1 standardise, 2 archive
    QString hourPath;         // full path of the hour folder
    QString file;             // name of the audio file in it
    qint32 segmentsInHour = 60;
};

class FileReencoder : public QObject {
    Q_OBJECT
public:
    enum class Setup { Finished, Converting };

    explicit FileReencoder(QObject* parent = nullptr);
    ~FileReencoder() override;

    void setSaveArcs(bool on) { m_saveArcs = on; }
    void setProfileFile(const QString& path) { m_prxFile = path; }
    void setSliceMs(int ms) { m_sliceMs = ms > 0 ? ms : 40; }
    int sliceMs() const { return m_sliceMs; }
    // Asked at every slice: a stop ends the conversion without replacing anything.
    void setStopCheck(std::function<bool()> check) { m_stopRequested = std::move(check); }

    // Prepares the file. Finished: nothing more to do (deleted, already in the format, skipped, or
    // failed: see groupError). Converting: fileFinished follows through the event loop.
    Setup setUp(const ReencodeJob& job);
    bool converting() const { return m_converting || m_finishing; }
    // The error of the last finished file that keeps the hour's point unset.
    bool groupError() const { return m_groupError; }
    // Ends a running conversion at once without replacing anything (the temporary file stays).
    void abandon();

    // The allowed length difference for a format, from "LogProcAccuracy" + extension (default 1 s).
    static float GetFileTolerance(const IAudioFormat* format);
    // The length of an audio file in seconds, or -1.
    static double GetAudioFileSeconds(const QString& path);
    static WaveFormatRecord GetMemFormat();
    // The conversion tool's installed path.
    static QString toolPath();
    // Audio read and written per pass of a slice: small, so a slice overruns its budget by little.
    static constexpr double kSecondsPerRead = 0.25;

signals:
    void fileFinished(bool groupError);
    void fileProgress(int percent);
    void activity();
    void actionLog(const QString& line);
    void sendMessage(const QString& text);

private:
    void slice();
    void toolDone();
    void toolTimedOut();
    void finishFile(bool atEnd);
    void finishStage();
    void finishDone();
    bool checkAndReplace();
    void releaseFiles();
    void fail(const QString& debugText);

    ReencodeJob m_job;
    bool m_saveArcs = false;
    QString m_prxFile;
    int m_sliceMs = 40;
    std::function<bool()> m_stopRequested;

    bool m_converting = false;
    bool m_groupError = false;
    bool m_outOfProcess = false;
    QString m_tempFile;
    float m_tolerance = 1;
    std::shared_ptr<IAudioFormat> m_target;
    std::shared_ptr<IAudioFile> m_outFile;
    std::shared_ptr<IAudioFormat> m_inFormat;
    std::shared_ptr<IAudioFile> m_inFile;
    QByteArray m_buffer;
    QPointer<platform::ChildProcess> m_tool;
    QTimer m_toolLimit;
    bool m_toolTimedOut = false;
    bool m_copyIncomplete = false;   // the in-process copy could not be completed (a read or the close failed)
    bool m_sliceQueued = false;
    // Finishing a file runs in steps of its own through the event loop (closing, measuring each file,
    // replacing), so no single step holds the loop long.
    bool m_finishing = false;
    bool m_finishAtEnd = false;
    int m_finishStep = 0;
    double m_expected = -1;
    double m_actual = -1;
};
