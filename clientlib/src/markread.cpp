// Reading one hour's mark file into a marks list.
#include "clientlib/src/clientengine.h"
#include "clientlib/src/marklistimpl.h"

#include "platform/profile/ansi.h"
#include "platform/widgetry/filesystem.h"
#include "shared/logtypes/cmark.h"

#include <QFile>

#include <cmath>

namespace avclient {

namespace {

// Loads one hour's file of fixed-size mark records into the lists, moving the times from the hour
// to the day. The extension picks the path: system records are spread over four lists by mark type
// and announced, while user records go to the user list without events. System files can be read
// again for updates: saved and lLastMarkSMK remember how far the last read got before its first
// open record, and what came after that is removed and read anew. The indexes are sorted once,
// after the last record.
std::shared_ptr<CMark> fromRecord(const QByteArray& record, bool& ok)
{
    ::CMark disk;
    ok = disk.fromRecord(record);
    auto mark = std::make_shared<CMark>();
    if (!ok)
        return mark;
    mark->MarkType = enMarkListType(disk.MarkType());
    mark->fStartTime = disk.fStartTime;
    mark->fEndTime = disk.fEndTime;
    mark->sDescription = disk.sDescription.toStdString();
    mark->HardwareLine = disk.HardwareLine();
    mark->Level = disk.level();
    const MessageGuid id = disk.MsgID();
    std::copy(id.bytes.begin(), id.bytes.end(), mark->MsgID.begin());
    // Times that are no numbers cannot be placed on the day.
    if (!std::isfinite(mark->fStartTime) || !std::isfinite(mark->fEndTime))
        ok = false;
    return mark;
}

}  // namespace

int32_t CMarkList::Impl::ReadMarks(const QString& sFilename, int16_t iHourNo, bool bUpdateOnly,
                                   enDSTDuplicateHourType eWriteDupeFlag)
{
    debugStart(QStringLiteral("CMarkList::ReadMarks"));
    const qint64 length = FileSystem::FileLength(sFilename);
    if (length <= 0) {
        debugLine(QStringLiteral("Exit CMarkList::ReadMarks: File does not exist"), dlProcedure, 2);
        return 0;
    }
    const QString kind = sFilename.right(3).toLower();
    const bool system = kind == QLatin1String("smk");
    const bool user = kind == QLatin1String("umk");
    if (!system && !user) {
        debugEnd(QStringLiteral("CMarkList::ReadMarks"));
        return 0;
    }
    QFile file(sFilename);
    const bool opened = file.open(QIODevice::ReadOnly);
    // The division leaves out an incomplete record at the end of the file, and the cap keeps the
    // count within qint32.
    const qint32 records = qint32(std::min<qint64>(length / CMark::DiskRecordSize, 0x7FFFFFFF));
    // Records are numbered from 1. If the open or the seek fails, the bytes stay empty and
    // fromRecord decides what becomes of them.
    auto readRecord = [&](qint32 n, bool& ok) {
        QByteArray bytes;
        if (opened && file.seek(qint64(n - 1) * CMark::DiskRecordSize))
            bytes = file.read(CMark::DiskRecordSize);
        return fromRecord(bytes, ok);
    };
    const double hourSecs = iHourNo * 3600.0;

    if (system) {
        constexpr int kinds[] = {mltHardware, mltSilence, mltDLS, mltSerial};
        if (sFilename == sLastMarkFile) {
            for (int k : kinds) {
                OneList& l = lists[size_t(k)];
                // Marks beyond the saved count were read behind an open record last time. They are
                // taken off the back here because an update reads those records again and would
                // otherwise add them twice.
                while (int32_t(l.marks.size()) > saved[size_t(k)]) {
                    const std::shared_ptr<CMark> mark = l.marks.back();
                    // Listeners are told while the mark is still in the list and its indexes.
                    raiseRemove(mark);
                    removeFromIndexes(l, mark);
                    l.marks.pop_back();
                }
                // Lowers the count if the list has become shorter than it, as after a Clear.
                saved[size_t(k)] = int32_t(l.marks.size());
            }
        }
        // A full read starts the file over, so later updates count from what it took.
        if (sFilename != sLastMarkFile || !bUpdateOnly) {
            sLastMarkFile = sFilename;
            lLastMarkSMK = 0;
            // Marks already in the lists lie below these counts, so later updates of this file
            // leave them alone.
            for (int k : kinds)
                saved[size_t(k)] = int32_t(lists[size_t(k)].marks.size());
        }
        lastHour = iHourNo;
        lastDupe = eWriteDupeFlag;
        // An update resumes at the first record that was open. With 10 records of which the 8th is
        // open, lLastMarkSMK stops at 7 although 9 and 10 are read too, and the next update starts
        // at 8.
        const qint32 first = bUpdateOnly ? lLastMarkSMK + 1 : 1;
        bool openRecord = false;
        for (qint32 r = first; r <= records; ++r) {
            bool ok = false;
            const std::shared_ptr<CMark> mark = readRecord(r, ok);
            mark->DSTHourType = eWriteDupeFlag;
            mark->fStartTime = float(hourSecs + mark->fStartTime);
            // The end is tested before the hour is added: in hour 5 an open record's 0 would
            // become 18000 and look closed. A record that cannot be read is treated like an open
            // one, so it is tried again.
            if (!ok || mark->fEndTime == 0) {
                openRecord = true;   // still open in the recorder: taken once it is closed
                continue;
            }
            mark->fEndTime = float(hourSecs + mark->fEndTime);
            // An end in the first second of the day is taken as the midnight that closes the day,
            // 86400 seconds.
            if (mark->fEndTime < 1)
                mark->fEndTime = 86400;
            const int k = mark->MarkType;
            if (k == mltHardware || k == mltSilence || k == mltDLS || k == mltSerial) {
                OneList& l = lists[size_t(k)];
                l.marks.push_back(mark);
                mark->iColIndex = int16_t(l.marks.size());
                addToIndexes(l, mark);
                // Behind an open record, marks are still stored and announced, but they are not
                // counted as saved, so the next update can replace them.
                if (!openRecord)
                    ++saved[size_t(k)];
                raiseAdd(int32_t(l.marks.size()), mark);
            }
            // Counts records, not marks: one whose type has no list here is counted too, so the
            // file position stays right.
            if (!openRecord)
                ++lLastMarkSMK;
        }
        for (int k : kinds)
            if (!lists[size_t(k)].marks.empty())
                sortIndexes(lists[size_t(k)]);
    } else {
        // User files keep no reading state. Each call takes the whole file and appends to what is
        // there, so the list has to be cleared first if its marks are not to appear twice.
        OneList& l = lists[mltUser];
        for (qint32 r = 1; r <= records; ++r) {
            bool ok = false;
            const std::shared_ptr<CMark> mark = readRecord(r, ok);
            if (!ok || mark->fEndTime == 0)
                continue;
            mark->fStartTime = float(hourSecs + mark->fStartTime);
            mark->fEndTime = float(hourSecs + mark->fEndTime);
            if (mark->fEndTime < 1)
                mark->fEndTime = 86400;
            l.marks.push_back(mark);
            mark->iColIndex = int16_t(l.marks.size());
            addToIndexes(l, mark);
        }
        if (!l.marks.empty())
            sortIndexes(l);
    }
    debugEnd(QStringLiteral("CMarkList::ReadMarks"));
    return 0;
}

}  // namespace avclient
