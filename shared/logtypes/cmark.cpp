// Mark record codec and record-level file access.
#include "shared/logtypes/cmark.h"

#include <QIODevice>
#include <QtEndian>
#include <cstring>
#include <limits>

#include "platform/profile/ansi.h"
#include "platform/widgetry/generalutilities.h"
#include "shared/general/bdgeneral.h"
#include "platform/errors/raisederror.h"

namespace {

constexpr int kOffType = 0;
constexpr int kOffMsgId = 4;
constexpr int kOffLine = 20;
constexpr int kOffStart = 24;
constexpr int kOffEnd = 28;
constexpr int kOffLevel = 32;
constexpr int kOffText = 33;

// Trims blanks only, as the record's text is padded with blanks by some writers.
QString trimBlanks(const QString& s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && s.at(b) == QLatin1Char(' '))
        ++b;
    while (e > b && s.at(e - 1) == QLatin1Char(' '))
        --e;
    return s.mid(b, e - b);
}

// Byte position of a record, or the end of the file for -1.
qint64 recordPosition(QIODevice* file, qint32 recordNum)
{
    if (recordNum == -1)
        return file->size();
    return (qint64(recordNum) - 1) * CMark::kDiskRecordSize;
}

}  // namespace

QByteArray CMark::toRecord() const
{
    QByteArray rec(kDiskRecordSize, '\0');
    uchar* p = reinterpret_cast<uchar*>(rec.data());
    qToLittleEndian<qint32>(qint32(m_markType), p + kOffType);
    std::memcpy(p + kOffMsgId, m_msgId.bytes.data(), 16);
    qToLittleEndian<qint32>(m_hardwareLine, p + kOffLine);
    qToLittleEndian<float>(fStartTime, p + kOffStart);
    qToLittleEndian<float>(fEndTime, p + kOffEnd);
    p[kOffLevel] = m_level;
    StringToByteArray(rec.data() + kOffText, kTextBytes, sDescription);
    return rec;
}

bool CMark::fromRecord(const QByteArray& record)
{
    if (record.size() < kDiskRecordSize)
        return false;
    const uchar* p = reinterpret_cast<const uchar*>(record.constData());
    m_markType = enMarkListType(qFromLittleEndian<qint32>(p + kOffType));
    std::memcpy(m_msgId.bytes.data(), p + kOffMsgId, 16);
    m_hardwareLine = qFromLittleEndian<qint32>(p + kOffLine);
    fStartTime = qFromLittleEndian<float>(p + kOffStart);
    fEndTime = qFromLittleEndian<float>(p + kOffEnd);
    m_level = p[kOffLevel];
    const QString text = platform::Ansi::toUnicode(record.mid(kOffText, kTextBytes));
    sDescription = trimBlanks(GeneralUtilities::CutAtNul(text));
    return true;
}

qint32 CMark::ReadMarkFromDisk(QIODevice* hFile, qint32 lRecordNum)
{
    if (!hFile || !hFile->isOpen() || !hFile->isReadable())
        return -1;
    const qint64 pos = recordPosition(hFile, lRecordNum);
    if (pos < 0)
        return pos < std::numeric_limits<qint32>::min() ? -1 : qint32(pos);
    if (!hFile->seek(pos))
        return -1;
    const QByteArray rec = hFile->read(kDiskRecordSize);
    if (!fromRecord(rec))
        return -1;   // a trailing part of a record is no record
    return 0;
}

qint32 CMark::WriteMarkToDisk(QIODevice* hFile, qint32 lRecordNum) const
{
    if (!hFile || !hFile->isOpen() || !hFile->isWritable())
        return -1;
    const qint64 pos = recordPosition(hFile, lRecordNum);
    if (pos > std::numeric_limits<qint32>::max() || pos < std::numeric_limits<qint32>::min())
        throw RaisedError(6, QStringLiteral("CMark.WriteMarkToDisk"), QStringLiteral("Overflow"));
    if (pos < 0)
        return qint32(pos);
    // A file opened for appending writes at its end whatever the position: rewriting an earlier
    // record that way would add a duplicate and leave the old record open.
    if ((hFile->openMode() & QIODevice::Append) && pos != hFile->size())
        return -1;
    if (!hFile->seek(pos))
        return -1;
    const QByteArray rec = toRecord();
    return hFile->write(rec) == kDiskRecordSize ? 0 : -1;
}

CMark CMark::Copy() const
{
    CMark c;
    c.m_markType = m_markType;
    c.fStartTime = fStartTime;
    c.fEndTime = fEndTime;
    c.sDescription = sDescription;
    c.m_hardwareLine = m_hardwareLine;
    c.m_dstHourType = m_dstHourType;
    c.m_colIndex = -1;
    return c;
}
