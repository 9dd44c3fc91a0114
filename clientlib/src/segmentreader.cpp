// Reading a segment's recorded audio in place, across the files that hold it.
#include "clientlib/src/segmentreader.h"

#include "shared/audiofiles/audioformattable.h"
#include "shared/audiofiles/codeckit/statedlength.h"
#include "shared/logtypes/iaudiofile.h"
#include "shared/logtypes/iaudioformat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace avclient {

namespace {

// Frames (at its own rate) that a file's codec may add after the audio it was given: the padding of
// its last frame (and the silence a writer adds after it), one block of IMA ADPCM, a frame of PCM.
qint64 codecFrameOf(const IAudioFormat& format)
{
    switch (format.FormatType()) {
    case aftWAV: {
        const qint64 channels = std::max<qint64>(1, format.Channels());
        const qint64 align = format.GetBlockAlign();
        return align > 4 * channels ? (align - 4 * channels) * 2 / channels + 1 : 1;
    }
    case aftMP2:
        return codeckit::StatedLength::kMp2MostFramesPastAudio;
    case aftMP3:
        return 1152;
    case aftWMA:
        return codeckit::StatedLength::wmaMostFramesPastAudio(format.SampleRate());
    default:
        return 2048;   // a long block of Vorbis
    }
}

// Reads and drops the audio from where an open file stands up to moment (seconds of its audio);
// true when it stands there.
bool dropUntil(IAudioFile& file, double moment)
{
    const double landed = file.CurrentPosition();
    const WaveFormatRecord mem = file.MemFormat();
    if (landed < 0 || mem.nSamplesPerSec == 0)
        return false;
    const qint64 align = std::max<qint64>(1, mem.nBlockAlign);
    qint64 frames = std::llround((moment - landed) * mem.nSamplesPerSec);
    // A block of any format the system writes is far shorter: a landing further back is not one.
    if (frames < 0 || frames > 2 * qint64(mem.nSamplesPerSec))
        return false;
    std::vector<char> scrap;
    while (frames > 0) {
        const qint64 n = std::min<qint64>(frames, mem.nSamplesPerSec);
        scrap.resize(size_t((n + 1) * align));
        // Half a frame more than n, so rounding cannot make it one fewer; the reads never give more.
        const qint32 got = file.ReadAudioData(scrap.data(), float((double(n) + 0.5) / mem.nSamplesPerSec));
        if (got <= 0)
            return false;
        frames -= got / align;
    }
    return true;
}

}  // namespace

double seekToSecond(IAudioFile& file, double second)
{
    const double length = file.AudioLength();
    const auto* format = dynamic_cast<const IAudioFormat*>(&file);
    const double rate = format && format->SampleRate() > 0 ? format->SampleRate() : 0;
    if (length <= 0) {
        file.SeekFraction(0);
        return file.CurrentPosition();
    }
    const double frame = std::floor(std::max(0.0, second) * rate + 1e-6);
    if (rate <= 0 || frame <= 0 || frame >= length * rate) {
        file.SeekFraction(float(std::clamp(second / length, 0.0, 1.0)));
        return file.CurrentPosition();
    }
    // A fraction in a float is exact to one part in 2^24: aim that much before the frame (and at
    // the middle of a frame), so the seek never lands after it. A file that seeks to whole blocks
    // (IMA ADPCM) lands on the start of the block holding it, or of one before. The frames up to
    // the moment are read and dropped, so the audio starts at that frame.
    const double total = length * rate;
    const double slack = std::ceil(total / double(1 << 24));
    file.SeekFraction(float(std::max(0.0, frame - slack + 0.5) / total));
    return dropUntil(file, frame / rate) ? frame / rate : file.CurrentPosition();
}

double segmentAudioOf(IAudioFile& file, double span)
{
    const auto* format = dynamic_cast<const IAudioFormat*>(&file);
    const double rate = format && format->SampleRate() > 0 ? format->SampleRate() : 0;
    const double length = file.AudioOpen() ? file.AudioLength() : 0;
    if (!(length > 0))
        return 0;
    if (rate <= 0)
        return std::min(length, span);
    // More than a codec can add: the file of a writer that ran on past the span (before segments were
    // cut at their boundaries, a run's first file held its first hand-over beyond it, and so did a
    // file a stall or a device's restart made longer). The next file does not repeat that audio:
    // all of it is the log's, read on past the span as players always read it.
    if (std::floor(length * rate + 1e-6) > std::floor(span * rate + 1e-6) + double(codecFrameOf(*format)))
        return length;
    return std::min(length, span);
}

std::shared_ptr<SegmentReader> SegmentReader::open(const std::vector<SegmentFile>& files, double span,
                                                   const WaveFormatRecord& mem, const Opener& opener)
{
    std::shared_ptr<SegmentReader> reader(new SegmentReader);
    reader->m_mem = mem;
    reader->m_rate = mem.nSamplesPerSec;
    reader->m_align = std::max<qint64>(1, mem.nBlockAlign);
    bool any = false;
    for (const SegmentFile& f : files) {
        Source s{f, opener(f.path, mem), 0};
        if (s.file) {
            s.end = segmentAudioOf(*s.file, span);
            any = true;
        }
        reader->m_sources.push_back(std::move(s));
    }
    if (!any)
        return nullptr;
    reader->resolve();
    return reader;
}

SegmentReader::~SegmentReader()
{
    close();
}

void SegmentReader::close()
{
    for (Source& s : m_sources)
        if (s.file)
            (void)s.file->CloseAudioFile();   // a reader's close loses nothing
    // A closed reader holds no more audio.
    m_stretches.clear();
    m_active = -1;
}

void SegmentReader::resolve()
{
    std::vector<SegmentFile> files;
    std::vector<double> ends;
    for (const Source& s : m_sources) {
        files.push_back(s.desc);
        ends.push_back(s.file ? s.end : 0.0);
    }
    m_stretches = SegmentLayout::stretches(files, ends);
}

qint64 SegmentReader::frameOf(double second) const
{
    return qint64(std::floor(second * m_rate + 1e-6));
}

int SegmentReader::stretchAt(qint64 frame) const
{
    for (size_t i = 0; i < m_stretches.size(); ++i)
        if (frameOf(m_stretches[i].start) <= frame && frame < frameOf(m_stretches[i].end))
            return int(i);
    return -1;
}

double SegmentReader::firstAudio() const
{
    for (const SegmentStretch& s : m_stretches)
        if (s.file >= 0)
            return s.start;
    return 0;
}

double SegmentReader::end() const
{
    return m_stretches.empty() ? 0.0 : m_stretches.back().end;
}

double SegmentReader::nextAudio() const
{
    for (const SegmentStretch& s : m_stretches)
        if (s.file >= 0 && frameOf(s.end) > m_pos)
            return std::max(s.start, position());
    return end();
}

bool SegmentReader::inAudio() const
{
    const int k = stretchAt(m_pos);
    return k >= 0 && m_stretches[size_t(k)].file >= 0;
}

void SegmentReader::seek(double second)
{
    m_pos = std::max<qint64>(0, frameOf(second));
    // The file that holds the moment is moved there now, so the first read only reads.
    const int k = stretchAt(m_pos);
    if (k >= 0 && m_stretches[size_t(k)].file >= 0 && (m_active != m_stretches[size_t(k)].file || m_activeAt != m_pos)) {
        m_active = m_stretches[size_t(k)].file;
        (void)seekToSecond(*m_sources[size_t(m_active)].file, seconds(m_pos));
        m_activeAt = m_pos;
    }
}

SegmentReader::Read SegmentReader::read(char* into, double secondsWanted, bool silenceForGaps)
{
    const qint64 want = qint64(std::floor(secondsWanted * m_rate + 1e-6));
    for (int guard = 0; want > 0 && guard < 4 * int(m_sources.size() + m_stretches.size()) + 4; ++guard) {
        const int k = stretchAt(m_pos);
        if (k < 0)
            return {0, m_pos, false};
        const SegmentStretch& s = m_stretches[size_t(k)];
        const qint64 left = frameOf(s.end) - m_pos;
        if (s.file < 0) {
            if (!silenceForGaps) {
                m_pos += left;
                continue;
            }
            const qint64 n = std::min(want, left);
            std::memset(into, 0, size_t(n * m_align));
            const Read r{qint32(n * m_align), m_pos, true};
            m_pos += n;
            return r;
        }
        Source& source = m_sources[size_t(s.file)];
        if (m_active != s.file || m_activeAt != m_pos) {
            (void)seekToSecond(*source.file, seconds(m_pos));
            m_active = s.file;
            m_activeAt = m_pos;
        }
        const qint64 n = std::min(want, left);
        // Half a frame more, so the read cannot round to one frame fewer; reads never give more.
        const qint32 got = source.file->ReadAudioData(into, float((double(n) + 0.5) / m_rate));
        if (got < 0)
            return {got, m_pos, false};
        if (got < m_align) {
            // The file gives no more: its audio ends here, and what it was to give is another's or none.
            source.end = seconds(m_pos);
            m_active = -1;
            resolve();
            continue;
        }
        const qint64 frames = std::min<qint64>(got / m_align, n);
        const Read r{qint32(frames * m_align), m_pos, false};
        m_pos += frames;
        m_activeAt = got / m_align > n ? -1 : m_pos;
        return r;
    }
    return {0, m_pos, false};
}

void SegmentReader::setMemFormat(const WaveFormatRecord& mem)
{
    if (mem.nSamplesPerSec != m_mem.nSamplesPerSec && m_rate > 0)
        m_pos = std::llround(double(m_pos) * mem.nSamplesPerSec / m_rate);
    m_mem = mem;
    m_rate = mem.nSamplesPerSec;
    m_align = std::max<qint64>(1, mem.nBlockAlign);
    for (Source& s : m_sources) {
        if (s.file && s.file->AudioOpen()) {
            s.file->setMemFormat(mem);
            s.file->InitialiseCompression();
        }
    }
    m_active = -1;
}

std::shared_ptr<IAudioFile> SegmentReader::file() const
{
    const int k = stretchAt(m_pos);
    if (k >= 0 && m_stretches[size_t(k)].file >= 0)
        return m_sources[size_t(m_stretches[size_t(k)].file)].file;
    for (const SegmentStretch& s : m_stretches)
        if (s.file >= 0)
            return m_sources[size_t(s.file)].file;
    for (const Source& s : m_sources)
        if (s.file)
            return s.file;
    return nullptr;
}

}  // namespace avclient
