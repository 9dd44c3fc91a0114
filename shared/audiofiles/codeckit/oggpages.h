// The pages of an Ogg file as they lie in it: where its chained Vorbis streams end, and how many
// frames they hold.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

namespace codeckit {

struct OggChain {
    qint64 end = 0;              // after the last whole page
    qint64 frames = 0;           // the streams' lengths (each one's last granule position) added up
    QList<quint32> serials;      // of every stream
    int sampleRate = 0;          // of every stream alike
    int channels = 0;
    qint64 unendedPage = -1;     // the last stream's last whole page when it has no end (a writer died)
    qint64 audiolessFrom = -1;   // where a last stream without end or audio begins (left out of the rest)
};

// Scans path; false unless it holds one or more Vorbis streams one after another, each ended by
// its end-of-stream page but maybe the last, all of one rate and channel count, followed by nothing
// but a cut-off page. A last stream that has neither its end nor any audio page is not counted:
// the chain ends where it begins.
bool scanOggChain(const QString& path, OggChain* chain);

// Sets the checksum of one whole page (header, segment table and body, as it lies in a file).
void setOggPageChecksum(QByteArray* page);

// Marks the page at offset as its stream's last (flag and checksum), so another stream may follow.
bool endOggStream(const QString& path, qint64 offset);

}  // namespace codeckit
