// Reads an Ogg Vorbis file through the Vorbis file library: one logical stream or several one after
// another (a chain, as a continued recording is), link after link at exact positions.
#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <memory>

struct OggVorbis_File;

namespace codeckit {

class VorbisChain {
public:
    // nullptr when path is not an Ogg Vorbis file this reads: another codec, no Ogg at all, links
    // of different rates or channel counts, more than two channels (their order is the FFmpeg
    // reader's business).
    static std::unique_ptr<VorbisChain> open(const QString& path);
    ~VorbisChain();
    VorbisChain(const VorbisChain&) = delete;
    VorbisChain& operator=(const VorbisChain&) = delete;

    int sampleRate() const { return m_rate; }
    int channels() const { return m_channels; }
    int links() const;
    // Every link's frames added up.
    qint64 totalFrames() const { return m_total; }
    // The first link's nominal bit rate (its average when it states none), bit/s.
    qint64 bitRate() const;
    // Pages whose checksum was stored byte-swapped at a link's end, read as if it were right.
    int repairedPages() const { return int(m_repairs.size()); }

    // Up to `frames` frames from the position on as planes of floats (valid until the next call);
    // 0 at the end, negative for damaged data skipped (reading goes on after it).
    long read(float*** planes, int frames);
    // To an exact frame; false when the file cannot get there.
    bool seek(qint64 frame);
    qint64 position() const;

private:
    struct Source;
    struct Repair {
        qint64 offset;     // of the checksum's four bytes
        quint8 bytes[4];
    };
    VorbisChain() = default;
    bool openFile();
    bool findRepairs();

    std::unique_ptr<Source> m_source;
    QList<Repair> m_repairs;
    std::unique_ptr<OggVorbis_File> m_file;
    bool m_opened = false;   // m_file holds what the library opened
    int m_rate = 0;
    int m_channels = 0;
    qint64 m_total = 0;
};

}  // namespace codeckit
