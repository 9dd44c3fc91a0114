// A file scanned through a window of bounded size: the scans of an hour's file (its pages or
// frames) hold a piece of it in memory at a time, never the whole file, so a recovery of many long
// files at once stays small.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QtGlobal>

namespace codeckit {

class FileWindow {
public:
    // file is open for reading; pieces are read from the disk piece bytes (or a request's size) at a time.
    explicit FileWindow(QFile& file, qint64 piece = 256 * 1024);

    qint64 size() const { return m_size; }
    // The n bytes from offset pos, valid until the next call; nullptr when the file ends before
    // them or cannot be read.
    const uchar* at(qint64 pos, qint64 n);

private:
    QFile& m_file;
    qint64 m_size = 0;
    qint64 m_piece = 0;
    QByteArray m_bytes;   // the file from m_start on
    qint64 m_start = 0;
};

}  // namespace codeckit
