// Hand-built IMA ADPCM WAV files for the readers' tests. Every block of the mono data decodes to
// one value (its header's, with all nibbles 0), so the block a decoded sample came from shows; the
// frames of the last block past the fact chunk's count are nibbles that climb away from it, so
// that padding handed out as audio shows too.
#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace testsupport {

struct ImaBlocks {
    int rate = 8000;
    int blockAlign = 256;        // 505 frames a block
    int blocks = 4;
    qint64 statedFrames = -1;    // the fact chunk's count; -1 writes none
    int firstValue = 100;        // block k decodes to firstValue + k * step
    int step = 100;

    static int framesPerBlock(int blockAlign) { return (blockAlign - 4) * 2 + 1; }
    int framesPerBlock() const { return framesPerBlock(blockAlign); }
    qint64 blockFrames() const { return qint64(blocks) * framesPerBlock(); }
    qint16 valueOf(int block) const { return qint16(firstValue + block * step); }

    QByteArray wav() const
    {
        const auto le = [](quint32 v, int bytes) {
            QByteArray b;
            for (int i = 0; i < bytes; ++i)
                b.append(char(v >> (8 * i)));
            return b;
        };
        const auto chunk = [&](const char* id, const QByteArray& body) { return QByteArray(id, 4) + le(quint32(body.size()), 4) + body; };
        const int fpb = framesPerBlock();
        const QByteArray fmt = le(17, 2) + le(1, 2) + le(quint32(rate), 4) + le(quint32(qint64(rate) * blockAlign / fpb), 4)
            + le(quint32(blockAlign), 2) + le(4, 2) + le(2, 2) + le(quint32(fpb), 2);
        QByteArray data;
        for (int k = 0; k < blocks; ++k) {
            QByteArray block = le(quint16(valueOf(k)), 2) + le(0, 2);   // value, step index 0, reserved
            block.append(QByteArray(blockAlign - 4, '\0'));
            // Frame j (from 1) of a block is nibble j - 1: low nibble first.
            for (int j = 1; j < fpb; ++j) {
                if (statedFrames < 0 || qint64(k) * fpb + j < statedFrames)
                    continue;
                char& byte = block[4 + (j - 1) / 2];
                byte = char(quint8(byte) | ((j - 1) % 2 ? 0x70 : 0x07));
            }
            data.append(block);
        }
        QByteArray chunks = chunk("fmt ", fmt);
        if (statedFrames >= 0)
            chunks += chunk("fact", le(quint32(statedFrames), 4));
        chunks += chunk("data", data);
        return "RIFF" + le(quint32(4 + chunks.size()), 4) + "WAVE" + chunks;
    }
};

}  // namespace testsupport
