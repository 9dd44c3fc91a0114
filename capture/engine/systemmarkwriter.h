// Writes and ends the recorder's own marks in an hour's system mark file, one record at a time.
#pragma once

#include "shared/logtypes/cmark.h"
#include "shared/logtypes/messageguid.h"

#include <QString>

// Writes a new open mark (end 0) as record iRecordNum (from 1), creating the file when missing.
// 0 when written; -1 for a record number below 1, a file that cannot be opened (also a link or
// anything but a regular file) or a failed write. Not synced: SyncSystemMarks does that (the
// recorder has its log's writer do it, off the event loop).
qint32 WriteNewSystemMark(qint32 eType, const QString& sFile, float fStart, qint32 iRecordNum, qint32 lLevel,
                          qint32 lHardwareLine, const MessageGuid& MsgID, const QString& sDescription);

// Writes what the file holds to the disk (never through a link); false when it could not.
bool SyncSystemMarks(const QString& sFile);

// Reads record iRecordNum of an existing file, sets its end to fEnd and writes it back. oMark gets
// the mark as read (with its new end after success). 0 when done; -1 for a record number below 1
// or a file that cannot be opened (a missing file is never created); else the failing result of
// the record read or write.
qint32 UpdateSystemMark(qint32 eType, const QString& sFile, float fEnd, qint32 iRecordNum, CMark& oMark);
