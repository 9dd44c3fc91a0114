// Reads an Ogg Vorbis file, chains of streams included, through the Vorbis file library.
#include "shared/audiofiles/codeckit/vorbischain.h"

#include "shared/audiofiles/codeckit/ffmpegsupport.h"
#include "shared/audiofiles/codeckit/oggpages.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vorbis/vorbisfile.h>

namespace codeckit {

namespace {

// The longest an Ogg page can be: header, a full segment table and 255 full segments.
constexpr qint64 kMaxPageBytes = 27 + 255 + 255 * 255;

}  // namespace

// The file as the library reads it, with the repaired checksums laid over what lies on the disk.
struct VorbisChain::Source {
    int fd = -1;
    qint64 size = 0;
    qint64 position = 0;
    // Borrowed from the owning chain and followed without a null check, so it must be set before
    // the first read. Repairs added to the list later take effect at once.
    const QList<Repair>* repairs = nullptr;

    ~Source()
    {
        if (fd >= 0)
            ::close(fd);
    }

    // Reads at an absolute offset and leaves position alone, so findRepairs can use it between
    // library calls. End of file and read errors both end the loop, and the caller sees only a
    // short count.
    qint64 readAt(qint64 at, void* into, qint64 bytes) const
    {
        qint64 done = 0;
        while (done < bytes) {
            const ssize_t n = ::pread(fd, static_cast<char*>(into) + done, size_t(bytes - done), off_t(at + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
        }
        // Only the repaired bytes inside the range really read are replaced. With a repair at
        // offset 1000, a read from 1002 gets its last two bytes, at the start of the buffer.
        for (const Repair& r : *repairs) {
            for (int i = 0; i < 4; ++i) {
                const qint64 byte = r.offset + i;
                if (byte >= at && byte < at + done)
                    static_cast<quint8*>(into)[byte - at] = r.bytes[i];
            }
        }
        return done;
    }

    static size_t read(void* into, size_t size, size_t count, void* self)
    {
        // Follows fread: the result counts whole items, and a zero item size must return before
        // the division.
        auto* s = static_cast<Source*>(self);
        if (size == 0)
            return 0;
        const qint64 got = s->readAt(s->position, into, qint64(size * count));
        s->position += got;
        return size_t(got) / size;
    }

    static int seek(void* self, ogg_int64_t offset, int whence)
    {
        auto* s = static_cast<Source*>(self);
        // An unknown whence gives -1 and is refused below, as is a target before the start. A
        // target past the end is accepted, and the next read there returns nothing.
        const qint64 base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->position : whence == SEEK_END ? s->size : -1;
        if (base < 0 || base + offset < 0)
            return -1;
        s->position = base + offset;
        return 0;
    }

    static long tell(void* self) { return long(static_cast<Source*>(self)->position); }
};

std::unique_ptr<VorbisChain> VorbisChain::open(const QString& path)
{
    std::unique_ptr<VorbisChain> chain(new VorbisChain);
    chain->m_source = std::make_unique<Source>();
    Source& source = *chain->m_source;
    source.repairs = &chain->m_repairs;
    // Without O_NONBLOCK, opening a named pipe would wait for a writer before the regular-file
    // check could refuse it.
    source.fd = ::open(nativePath(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    char magic[4] = {};
    if (source.fd < 0 || ::fstat(source.fd, &st) != 0 || !S_ISREG(st.st_mode) || ::pread(source.fd, magic, 4, 0) != 4
        || std::memcmp(magic, "OggS", 4) != 0)
        return nullptr;
    source.size = st.st_size;
    if (!chain->openFile())
        return nullptr;
    // A page whose checksum was stored byte-swapped is lost to the library: it is read as it was
    // meant, and the links measured again.
    if (chain->findRepairs() && !chain->openFile())
        return nullptr;
    // Taken only now, because openFile replaces the object and an earlier pointer would dangle
    // after the second opening.
    OggVorbis_File* vf = chain->m_file.get();
    const vorbis_info* first = ov_info(vf, 0);
    if (!first || first->channels < 1 || first->channels > 2 || first->rate <= 0)
        return nullptr;
    // One rate and one channel count stand for the whole chain, and read() does not report the
    // link, so a link in another format rules the file out.
    for (int i = 1; i < vf->links; ++i) {
        const vorbis_info* info = ov_info(vf, i);
        if (!info || info->channels != first->channels || info->rate != first->rate)
            return nullptr;
    }
    chain->m_rate = int(first->rate);
    chain->m_channels = first->channels;
    chain->m_total = ov_pcm_total(vf, -1);
    if (chain->m_total < 0)
        return nullptr;
    return chain;
}

VorbisChain::~VorbisChain()
{
    // There is no close callback, so this frees only the library's state; the descriptor is closed
    // by Source.
    if (m_opened)
        ov_clear(m_file.get());
}

// Can run twice on the same Source. The null close callback keeps ov_clear from closing the
// descriptor the second opening needs, and the position must go back to 0 because the first
// opening moved it.
bool VorbisChain::openFile()
{
    if (m_opened)
        ov_clear(m_file.get());
    m_opened = false;
    m_file = std::make_unique<OggVorbis_File>();
    m_source->position = 0;
    const ov_callbacks callbacks{&Source::read, &Source::seek, nullptr, &Source::tell};
    if (ov_open_callbacks(m_source.get(), m_file.get(), nullptr, 0, callbacks) != 0)
        return false;
    m_opened = true;
    // A false result here still leaves m_opened set, so the destructor clears the library's state.
    return ov_seekable(m_file.get()) != 0 && m_file->links > 0;
}

// The page that ends where a later link begins is its link's last. Only there is a checksum taken
// as stored byte-swapped: exactly the byte-swap of the right one, on a page otherwise whole.
bool VorbisChain::findRepairs()
{
    const OggVorbis_File* vf = m_file.get();
    bool found = false;
    for (int link = 1; link < vf->links; ++link) {
        const qint64 end = vf->offsets[link];
        // The window holds the longest possible page: for a link starting at 100000 it begins at
        // 34693.
        const qint64 from = std::max<qint64>(0, end - kMaxPageBytes);
        QByteArray before(end - from, Qt::Uninitialized);
        if (m_source->readAt(from, before.data(), before.size()) != before.size())
            continue;
        // Searches backwards, since packet data may contain "OggS" by chance. The test for at > 0
        // matters: a start index of -1 means the last character to lastIndexOf, and the search
        // would begin again.
        for (qsizetype at = before.lastIndexOf("OggS"); at >= 0; at = at > 0 ? before.lastIndexOf("OggS", at - 1) : -1) {
            if (at + 27 > before.size())
                continue;
            // Byte 26 holds the number of segments and their sizes follow the header. Two segments
            // of 255 and 10 bytes make a page of 27 + 2 + 265 = 294 bytes.
            const int segments = quint8(before[at + 26]);
            qint64 length = 27 + segments;
            for (int i = 0; i < segments && at + 27 + i < before.size(); ++i)
                length += quint8(before[at + 27 + i]);
            // Only a page that ends exactly where the next link begins counts; a table cut off by
            // the window fails here too.
            if (at + length != before.size())
                continue;
            QByteArray page = before.mid(at);
            setOggPageChecksum(&page);
            const auto* stored = reinterpret_cast<const quint8*>(before.constData() + at + 22);
            const auto* right = reinterpret_cast<const quint8*>(page.constData() + 22);
            // A right checksum needs no repair, and any mismatch other than the exact reversal is
            // left alone.
            if (std::memcmp(stored, right, 4) != 0 && stored[0] == right[3] && stored[1] == right[2]
                && stored[2] == right[1] && stored[3] == right[0]) {
                // The offset is in the file: window start, plus page start, plus 22 for the
                // checksum field.
                m_repairs.append(Repair{from + at + 22, {right[0], right[1], right[2], right[3]}});
                found = true;
            }
            break;
        }
    }
    return found;
}

int VorbisChain::links() const
{
    return int(m_file->links);
}

qint64 VorbisChain::bitRate() const
{
    const vorbis_info* info = ov_info(m_file.get(), 0);
    // The first link's nominal rate stands for the file. Without one the library's average over
    // all links is used, with its negative error codes turned into 0.
    if (info && info->bitrate_nominal > 0)
        return info->bitrate_nominal;
    return std::max<long>(0, ov_bitrate(m_file.get(), -1));
}

long VorbisChain::read(float*** planes, int frames)
{
    int link = 0;
    // The planes belong to the library and hold one array per channel. The count can be smaller
    // than asked for, 0 at the end or negative on an error.
    return ov_read_float(m_file.get(), planes, frames, &link);
}

bool VorbisChain::seek(qint64 frame)
{
    // The frame counts from the start of the whole chain, as position() does.
    return ov_pcm_seek(m_file.get(), frame) == 0;
}

qint64 VorbisChain::position() const
{
    return ov_pcm_tell(m_file.get());
}

}  // namespace codeckit
