// Small recorded logs for the client's tests: a settings file, hour information files and segment
// files whose 16-bit samples carry their absolute frame index (left: low 16 bits, right: high 16
// bits; mono carries the low 16 bits), written with the system's own audio classes.
#pragma once

#include "shared/logmodel/clog.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class IAudioFormat;

namespace fixture {

// Wma: 11,025 Hz mono, 22,050 Hz mono, 44,100 Hz mono or stereo (a profile of the installed profile file).
enum class Kind { WavPcm, WavIma, Mp3, Mp2, Ogg, Wma, NoAudio };

class FixtureLog {
public:
    // A log named name in folder (created), one output of kind, segmentsPerHour segments an hour.
    FixtureLog(const QString& folder, Kind kind, int rate, int channels, int segmentsPerHour);

    QString folder() const { return m_folder; }
    CLog& log() { return *m_log; }
    int rate() const { return m_rate; }
    int channels() const { return m_channels; }
    int segmentLength() const { return 3600 / m_segmentsPerHour; }
    void setBaseDay(qint32 day) { m_baseDay = day; }
    // One more output (letter b, c, ...) of kind; segments written afterwards get its file too
    // (none for NoAudio).
    void addOutput(Kind kind);

    // Writes the segment files covering stored seconds [from, to) of day (whole segments); frames
    // in a segment default to its full length, and begin with the frame its start carries unless
    // firstFrame says another (a file that goes on from where a longer one before it ended).
    void writeSpan(qint32 day, int fromSecond, int toSecond);
    void writeSegment(qint32 day, int hour, int segment, qint64 frames = -1, qint64 firstFrame = -1);
    // A recording of a segment in its own file (copy 1) or its "_n" file (copy n), every output:
    // the file holds the segment at its place up to fileSeconds, silence but for the runs, each
    // from..to (seconds of the segment) carrying the frame indexes from firstFrame on.
    struct Run {
        double from = 0;
        double to = 0;
        qint64 firstFrame = 0;
    };
    void writeRecording(qint32 day, int hour, int segment, int copy, const std::vector<Run>& runs, double fileSeconds);
    // Notes where a file's recorded audio lies ("25.000000-") in its hour information file.
    void noteRuns(qint32 day, int hour, int segment, int copy, const QString& runs, int output = 0);
    // A file of that name (relative to the hour folder) with the given bytes, e.g. empty or corrupt.
    void writeRaw(qint32 day, int hour, const QString& name, const QByteArray& bytes);
    void writeHourInfo(qint32 day, int hour, const QString& numSegs);
    // The recorded range: first and last segment (stored time), written to the settings file.
    void setRange(qint32 firstDay, int firstSecond, qint32 lastDay, int lastSecond);
    bool save();

    // The frame index a stored moment carries, and the samples of a frame.
    qint64 frameAt(qint32 day, double second) const;
    static qint16 sampleOf(qint64 frame, int channel) { return qint16(quint16(channel == 0 ? frame : frame >> 16)); }
    // The frame index decoded from PCM frame bytes (channels of this log).
    qint64 frameOf(const char* frameBytes) const;
    // The segment file of output (0-based); copy n >= 2: its "_n" file.
    QString segmentPath(qint32 day, int hour, int segment, int output = 0, int copy = 1) const;

private:
    std::shared_ptr<IAudioFormat> makeFormat(Kind kind) const;
    // Writes every output's file of a segment (copy n): frames of it, frameAt(i) the index frame i
    // carries (-1: silence).
    void writeFiles(qint32 day, int hour, int segment, int copy, qint64 frames, const std::function<qint64(qint64)>& frameAt);

    QString m_folder;
    std::unique_ptr<CLog> m_log;
    std::vector<Kind> m_kinds;   // by output
    int m_rate;
    int m_channels;
    int m_segmentsPerHour;
    qint32 m_baseDay = 0;
};

}  // namespace fixture
