// One mark of a log and the codec of its 128-byte record in the hour's mark files.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include "shared/logtypes/logtypesenums.h"
#include "shared/logtypes/messageguid.h"

class QIODevice;

class CMark {
public:
    static constexpr qint32 kDiskRecordSize = 128;
    static constexpr int kTextBytes = 64;

    float fStartTime = 0;   // seconds from the start of the mark's hour
    float fEndTime = 0;     // 0 while a system mark is open
    QString sDescription;

    qint32 HardwareLine() const { return m_hardwareLine; }
    void setHardwareLine(qint32 v) { m_hardwareLine = v; }
    quint8 level() const { return m_level; }
    void setLevel(quint8 v) { m_level = v; }
    MessageGuid MsgID() const { return m_msgId; }
    void setMsgID(const MessageGuid& v) { m_msgId = v; }
    enDSTDuplicateHourType DSTHourType() const { return m_dstHourType; }
    void setDSTHourType(enDSTDuplicateHourType v) { m_dstHourType = v; }
    enMarkListType MarkType() const { return m_markType; }
    void setMarkType(enMarkListType v) { m_markType = v; }
    qint32 DiskRecordSize() const { return kDiskRecordSize; }
    qint16 iColIndex() const { return m_colIndex; }
    void setIColIndex(qint16 v) { m_colIndex = v; }

    // Reads record lRecordNum (from 1; -1 = the end of the file) of an open mark file.
    // 0 on success; -1 for no device or a failed (also short) read, the mark unchanged; a
    // negative record position is returned as it is.
    qint32 ReadMarkFromDisk(QIODevice* hFile, qint32 lRecordNum);
    // Writes the mark as record lRecordNum (-1 = append) with one 128-byte write: 0 on success,
    // -1 on failure (also for a record other than the next one of a file opened for appending),
    // a negative position as it is (nothing written). Throws RaisedError 6 when
    // the record's byte position does not fit 32 bits.
    qint32 WriteMarkToDisk(QIODevice* hFile, qint32 lRecordNum) const;

    // Same kind, times, text, line and DST hour; iColIndex -1; level and MsgID not copied.
    CMark Copy() const;

    // The 128-byte record of this mark; text bytes in the ANSI code page ('?' for characters
    // outside it), cut to 64.
    QByteArray toRecord() const;
    // Decodes a record (at least 128 bytes); false and the mark unchanged when it is shorter.
    // DSTHourType and iColIndex are kept.
    bool fromRecord(const QByteArray& record);

private:
    qint32 m_hardwareLine = 0;
    quint8 m_level = 0;
    MessageGuid m_msgId;
    enDSTDuplicateHourType m_dstHourType = ddhStandard;
    enMarkListType m_markType = mltHardware;
    qint16 m_colIndex = 0;
};
