// The pages of an Ogg file as they lie in it.
#include "shared/audiofiles/codeckit/oggpages.h"

#include "shared/audiofiles/codeckit/filewindow.h"

#include <QFile>

#include <cstring>

#include <ogg/ogg.h>

namespace codeckit {

bool scanOggChain(const QString& path, OggChain* chain)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Only the pages' headers are read, a piece of the file at a time.
    FileWindow window(file);
    const qint64 size = window.size();
    if (size < 28)
        return false;
    OggChain c;
    qint64 pos = 0;
    bool open = false;     // a stream has begun and not ended
    quint32 serial = 0;
    qint64 granule = 0;
    qint64 lastPage = -1;
    qint64 streamStart = 0;
    bool streamHasAudio = false;
    while (pos + 27 <= size) {
        const uchar* p = window.at(pos, 27);
        if (!p || std::memcmp(p, "OggS", 4) != 0 || p[4] != 0)
            return false;
        const int segments = p[26];
        const uchar type = p[5];
        quint32 pageSerial = 0;
        std::memcpy(&pageSerial, p + 14, 4);
        qint64 pageGranule = 0;
        std::memcpy(&pageGranule, p + 6, 8);
        if (pos + 27 + segments > size)
            break;   // cut off
        const uchar* lacing = window.at(pos + 27, segments);
        if (!lacing)
            return false;
        qint64 body = 0;
        for (int i = 0; i < segments; ++i)
            body += lacing[i];
        const qint64 length = 27 + segments + body;
        if (pos + length > size)
            break;   // cut off
        if (type & 0x02) {   // the first page of a stream: only after the one before has ended
            const uchar* packet = body >= 16 ? window.at(pos + 27 + segments, 16) : nullptr;
            if (open || !packet || std::memcmp(packet, "\x01vorbis", 7) != 0 || c.serials.contains(pageSerial))
                return false;
            const int channels = packet[11];
            const int rate = int(quint32(packet[12]) | quint32(packet[13]) << 8 | quint32(packet[14]) << 16 |
                                 quint32(packet[15]) << 24);
            if (!c.serials.isEmpty() && (rate != c.sampleRate || channels != c.channels))
                return false;
            c.sampleRate = rate;
            c.channels = channels;
            open = true;
            serial = pageSerial;
            granule = 0;
            streamStart = pos;
            streamHasAudio = false;
            c.serials << pageSerial;
        } else if (!open || pageSerial != serial) {
            return false;   // interleaved streams, or pages after an end
        }
        if (pageGranule >= 0)
            granule = pageGranule;
        if (pageGranule > 0)
            streamHasAudio = true;
        lastPage = pos;
        pos += length;
        if (type & 0x04) {
            open = false;
            c.frames += granule;
            c.end = pos;
        }
    }
    if (open && !streamHasAudio) {
        // A writer died before the last stream's first audio page (its headers only, or some of
        // them): it holds nothing, and a stream of headers alone inside a chain keeps the Vorbis
        // tools from opening the file at all, so whatever follows goes where it began.
        c.serials.removeLast();
        c.end = streamStart;
        c.audiolessFrom = streamStart;
    } else if (open) {
        // A writer died in the last stream: its whole pages are its audio.
        c.frames += granule;
        c.end = pos;
        c.unendedPage = lastPage;
    }
    if (c.serials.isEmpty() || c.end == 0)
        return false;
    *chain = c;
    return true;
}

void setOggPageChecksum(QByteArray* page)
{
    const int header = 27 + quint8(page->at(26));
    ogg_page p{};
    p.header = reinterpret_cast<unsigned char*>(page->data());
    p.header_len = header;
    p.body = p.header + header;
    p.body_len = long(page->size() - header);
    ogg_page_checksum_set(&p);
}

bool endOggStream(const QString& path, qint64 offset)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.seek(offset))
        return false;
    QByteArray page = file.read(27);
    if (page.size() != 27 || !page.startsWith("OggS"))
        return false;
    page += file.read(quint8(page[26]));
    qint64 body = 0;
    for (int i = 27; i < page.size(); ++i)
        body += quint8(page[i]);
    page += file.read(body);
    if (page.size() != 27 + quint8(page[26]) + body)
        return false;
    page[5] = char(quint8(page[5]) | 0x04);
    setOggPageChecksum(&page);
    return file.seek(offset) && file.write(page.left(27)) == 27 && file.flush();
}

}  // namespace codeckit
