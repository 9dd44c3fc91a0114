// The hour information file (".INF" beside an hour's audio).
#include "shared/logmodel/chourlyinf.h"

#include "shared/logmodel/logmodelsupport.h"
#include "shared/logmodel/settingsvalue.h"

#include "platform/profile/inifile.h"

#include <QDate>
#include <QFileInfo>

namespace {
// Reads and writes the small INI file that goes with an hour of audio: a version, a segment count
// and three action points. Setting the file name loads the file if it exists, and Save writes the
// values back through the function that SaveLater builds. Day -1 stands for "no action" both when
// parsing and when formatting. Bad values in a file lead to debug lines and fallback values
// instead of errors for the caller.
const QString kGeneral = QStringLiteral("General");
const QString kSegments = QStringLiteral("Segments");
const QString kActionDatesRead = QStringLiteral("ActionDates");
// Read and write spell this section with different case, so the round trip relies on section names
// being matched without regard to case.
const QString kActionDatesWrite = QStringLiteral("Actiondates");

// Makes a new object on each call, because points are shared with callers who may change them in
// place; with one common object, a change to one point would show up in the others.
std::shared_ptr<CLogInfo> noPoint()
{
    auto p = std::make_shared<CLogInfo>();
    p->setDaySerial(-1);
    p->HourNumber = -1;
    p->SegmentNo = -1;
    return p;
}

}  // namespace

CHourlyInf::CHourlyInf()
    : m_version(LogModelSupport::programVersion())
{
    LogModelSupport::debugLog(QStringLiteral("Start CHourlyInf::Initialise"), dlProcedure, 1);
    LogModelSupport::debugLog(QStringLiteral("End CHourlyInf::Initialise"), dlProcedure, 2);
}

CHourlyInf::~CHourlyInf()
{
    LogModelSupport::debugLog(QStringLiteral("Start CHourlyInf::Terminate"), dlProcedure, 1);
    LogModelSupport::debugLog(QStringLiteral("End CHourlyInf::Terminate"), dlProcedure, 2);
}

std::shared_ptr<CHourlyInf> CHourlyInf::Copy() const
{
    auto copy = std::make_shared<CHourlyInf>();
    if (m_archive)
        copy->m_archive = std::make_shared<CLogInfo>(*m_archive);
    if (m_delete)
        copy->m_delete = std::make_shared<CLogInfo>(*m_delete);
    copy->setFilename(m_filename);
    // setFilename may just have read a count and a version from the file, so both are assigned
    // after it to make the copy carry this object's current values.
    copy->m_segmentsInHour = m_segmentsInHour;
    if (m_standard)
        copy->m_standard = std::make_shared<CLogInfo>(*m_standard);
    copy->m_version = m_version;
    return copy;
}

// The path is kept even when no file is there, so a later Save can create it; the other values
// then stay as they were. If a read throws, the values read before it remain.
void CHourlyInf::setFilename(const QString& newVal)
{
    LogModelSupport::debugLog(QStringLiteral("Start CHourlyInf::Filename(Let)"), dlProcedure, 1);
    LogModelSupport::debugLog(QStringLiteral("newVal = ") + newVal, dlDetail);
    LogModelSupport::debugLog(QStringLiteral("Check that the inf exists"), dlDetail);
    m_filename = newVal;
    if (!newVal.isEmpty() && QFileInfo(platform::findPathNoCase(newVal)).isFile()) {
        try {
            LogModelSupport::debugLog(QStringLiteral("Read version"), dlDetail);
            m_version = platform::IniFile::readString(newVal, kGeneral, QStringLiteral("Version"),
                                                      LogModelSupport::programVersion());
            LogModelSupport::debugLog(QStringLiteral("Read number of segments"), dlDetail);
            const QString segs = platform::IniFile::readString(newVal, kSegments, QStringLiteral("NumSegs"),
                                                               QStringLiteral("60"));
            qint32 n = 0;
            try {
                n = SettingsValue::toInt32(segs);
            } catch (...) {
                // Zero fails the range test below, so text that is not a number ends like "0" or
                // "4000": a debug line and 60 segments.
                n = 0;
            }
            if (n < 1 || n > 3600) {
                LogModelSupport::debugLog(QStringLiteral("NumSegs out of range (") + segs.left(40)
                                              + QStringLiteral("), 60 used"), dlProcedure);
                n = 60;
            }
            m_segmentsInHour = qint16(n);
            LogModelSupport::debugLog(QStringLiteral("Read Standardise Date"), dlDetail);
            m_standard = ParseActionPoint(platform::IniFile::readString(
                newVal, kActionDatesRead, QStringLiteral("StandardAudioAt"), QStringLiteral("-1")));
            LogModelSupport::debugLog(QStringLiteral("Read Archive Date"), dlDetail);
            m_archive = ParseActionPoint(platform::IniFile::readString(
                newVal, kActionDatesRead, QStringLiteral("ArchiveAudioAt"), QStringLiteral("-1")));
            LogModelSupport::debugLog(QStringLiteral("Read Delete Date"), dlDetail);
            m_delete = ParseActionPoint(platform::IniFile::readString(
                newVal, kActionDatesRead, QStringLiteral("DeleteAudioAt"), QStringLiteral("-1")));
        } catch (const std::exception& e) {
            LogModelSupport::debugLog(QStringLiteral("CHourlyInf::Filename(Let) failed: ") + QString::fromUtf8(e.what()), dlProcedure);
        }
    }
    LogModelSupport::debugLog(QStringLiteral("End CHourlyInf::Filename(Let)"), dlProcedure, 2);
}

void CHourlyInf::setSegmentsInHour(qint16 segments)
{
    if (segments < 1 || segments > 3600) {
        LogModelSupport::debugLog(QStringLiteral("CHourlyInf::SegmentsInHour: ") + QString::number(segments)
                                      + QStringLiteral(" refused"), dlProcedure);
        return;
    }
    m_segmentsInHour = segments;
}

qint16 CHourlyInf::LogSegmentLength() const
{
    // Whole seconds, rounded down: 60 segments give 60 s, while 7 give 514 s and leave 2 s of the
    // hour over.
    return qint16(3600 / (m_segmentsInHour > 0 ? m_segmentsInHour : 60));
}

bool CHourlyInf::Save() const
{
    return SaveLater()();
}

std::function<bool()> CHourlyInf::SaveLater() const
{
    // The caller gets something callable in either case; without a file name it just reports
    // failure.
    if (m_filename.isEmpty())
        return [] { return false; };
    // The points become text here, at the time of the call, because they are shared objects that
    // may change in place before the write runs.
    return [file = m_filename, version = m_version, standard = FormatActionPoint(m_standard),
            archive = FormatActionPoint(m_archive), remove = FormatActionPoint(m_delete),
            segments = QString::number(m_segmentsInHour)] {
        using platform::IniFile;
        bool ok = IniFile::writeString(file, kGeneral, QStringLiteral("Version"), version);
        // The write stands before "&& ok" so that it runs even after an earlier failure; the other
        // way round, one failed key would skip all that follow.
        ok = IniFile::writeString(file, kActionDatesWrite, QStringLiteral("StandardAudioAt"), standard) && ok;
        ok = IniFile::writeString(file, kActionDatesWrite, QStringLiteral("ArchiveAudioAt"), archive) && ok;
        ok = IniFile::writeString(file, kActionDatesWrite, QStringLiteral("DeleteAudioAt"), remove) && ok;
        ok = IniFile::writeString(file, kSegments, QStringLiteral("NumSegs"), segments) && ok;
        return ok;
    };
}

std::shared_ptr<CLogInfo> CHourlyInf::ParseActionPoint(const QString& text)
{
    const QString t = SettingsValue::trimmed(text);
    if (t == QLatin1String("-1"))
        return noPoint();
    // Dropping the separators brings the accepted forms together: "2024-03-05 14:00" and "20240305
    // 1400" both become "202403051400", read as 5 March 2024, hour 14.
    QString digits = t;
    for (QChar c : {QLatin1Char('/'), QLatin1Char('-'), QLatin1Char(':'), QLatin1Char(' ')})
        digits.remove(c);
    // yyyymmddhh, optionally followed by the minutes "00".
    bool good = (digits.size() == 10 || digits.size() == 12) && LogModelSupport::allDigits(digits);
    QDate date;
    int hour = 0;
    if (good) {
        date = QDate(digits.mid(0, 4).toInt(), digits.mid(4, 2).toInt(), digits.mid(6, 2).toInt());
        hour = digits.mid(8, 2).toInt();
        // QDate refuses impossible days such as 30 February. Hour 24 is refused too, so midnight
        // has to be written as hour 00 of the following day.
        good = date.isValid() && hour >= 0 && hour <= 23;
    }
    if (!good) {
        LogModelSupport::debugLog(QStringLiteral("Malformed action point (") + t.left(40)
                                      + QStringLiteral("), no action used"), dlProcedure);
        return noPoint();
    }
    auto p = std::make_shared<CLogInfo>();
    p->setDaySerial(DaySerials::fromDate(date));
    p->HourNumber = qint16(hour);
    p->SegmentNo = 0;
    return p;
}

QString CHourlyInf::FormatActionPoint(const CLogInfo* point)
{
    // A missing object and a point of day -1 are written alike, so a null point comes back from
    // the file as an object with day -1.
    if (!point || point->DaySerial() == -1)
        return QStringLiteral("-1");
    // The hour is padded because ParseActionPoint wants 10 or 12 digits: hour 7 written as "7:00"
    // would give 11 and be refused on reading.
    return DaySerials::toDate(point->DaySerial()).toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ')
        + QStringLiteral("%1:00").arg(point->HourNumber, 2, 10, QLatin1Char('0'));
}
