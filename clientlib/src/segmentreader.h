// One output's recorded audio of one segment, read in place: each stretch from the file that holds
// it (the latest recording where two hold it, see segmentlayout.h), a stretch no file holds passed
// over or given as silence. Position x of the reading is second x of the segment, counted in frames
// of the format the files deliver.
#pragma once

#include "clientlib/src/segmentlayout.h"

#include "shared/logtypes/waveformatrecord.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

class IAudioFile;

namespace avclient {

class SegmentReader {
public:
    // Opens a file for reading in the format the reader delivers; nullptr when it cannot be read.
    using Opener = std::function<std::shared_ptr<IAudioFile>(const QString& path, const WaveFormatRecord& mem)>;

    // The segment's files opened for reading, each giving its segment no more than span seconds
    // (a codec's padding after a full segment is no audio) unless it holds more than a codec could
    // add (a file of an older recording that ran on past its span: all of it is read). Nothing when
    // no file opens.
    static std::shared_ptr<SegmentReader> open(const std::vector<SegmentFile>& files, double span,
                                               const WaveFormatRecord& mem, const Opener& opener);
    ~SegmentReader();
    SegmentReader(const SegmentReader&) = delete;
    SegmentReader& operator=(const SegmentReader&) = delete;

    // Seconds of the segment where the next read begins.
    double position() const { return seconds(m_pos); }
    qint64 positionFrames() const { return m_pos; }
    // Where the segment's first recorded audio begins and its last ends (0 and 0 without any).
    double firstAudio() const;
    double end() const;
    // Where the recorded audio from the position on begins (the position itself inside audio);
    // end() when none follows.
    double nextAudio() const;
    bool hasAudio() const { return !m_stretches.empty(); }
    // Whether the position lies in recorded audio.
    bool inAudio() const;

    // Moves to a second of the segment, and the file that holds it there.
    void seek(double second);

    struct Read {
        qint32 bytes = 0;      // 0 at the end of the recorded audio; negative: a read failed
        qint64 startFrame = 0; // frame of the segment where the bytes begin
        bool silence = false;  // the bytes stand for a gap
    };
    // Up to seconds of audio from the position (whole frames, never past the stretch it lies in). A
    // gap followed by audio gives its silence (silenceForGaps) or is passed over.
    Read read(char* into, double seconds, bool silenceForGaps);

    // Another delivery format: the files deliver it from where the reading stands.
    void setMemFormat(const WaveFormatRecord& mem);
    const WaveFormatRecord& memFormat() const { return m_mem; }
    // The file that holds the position's audio, else the first that holds any: its format stands
    // for the segment's.
    std::shared_ptr<IAudioFile> file() const;
    const std::vector<SegmentStretch>& stretches() const { return m_stretches; }
    void close();

private:
    struct Source {
        SegmentFile desc;
        std::shared_ptr<IAudioFile> file;
        double end = 0;   // where its audio ends, seconds of the segment
    };
    SegmentReader() = default;

    qint64 frameOf(double second) const;
    double seconds(qint64 frame) const { return m_rate > 0 ? double(frame) / m_rate : 0.0; }
    // The stretch holding a frame (one of its frames at least), or -1.
    int stretchAt(qint64 frame) const;
    void resolve();

    std::vector<Source> m_sources;
    std::vector<SegmentStretch> m_stretches;
    WaveFormatRecord m_mem;
    double m_rate = 0;
    qint64 m_align = 1;
    qint64 m_pos = 0;       // frames of the segment
    int m_active = -1;      // the source standing at m_activeAt
    qint64 m_activeAt = -1;
};

// Moves an open file to a second of its audio, landing on the frame that holds it whatever the
// rounding of the fraction or the blocks of the file's format; gives the second where the next read
// begins (-1 when the file cannot tell).
double seekToSecond(IAudioFile& file, double second);

// Seconds a file gives its segment of span seconds: its length, cut at the span where what lies
// after it is no more than its codec's padding of the last frame.
double segmentAudioOf(IAudioFile& file, double span);

}  // namespace avclient
