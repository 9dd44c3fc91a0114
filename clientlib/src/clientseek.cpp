// Position and seeking: a local date and time to the segment file that holds it, the markers,
// relative seeks and the moves to the previous and next day with audio.
#include "clientlib/src/clientengine.h"

#include "clientlib/src/playcontrolimpl.h"

#include "platform/profile/inifile.h"
#include "platform/profile/ansi.h"
#include "platform/widgetry/datetimeutilities.h"
#include "platform/widgetry/filesystem.h"
#include "platform/widgetry/numberutilities.h"
#include "platform/errors/raisederror.h"
#include "shared/audiofiles/avaudio.h"
#include "shared/audiofiles/multimediaapi.h"
#include "shared/logmodel/clog.h"
#include "shared/logtypes/iaudiofile.h"
#include "shared/logtypes/iaudioformat.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace avclient {

namespace {
const QString kSeek = QStringLiteral("CAVClient::SeekAbsolute");
}

void seekToSecond(IAudioFile& file, double second)
{
    const double length = file.AudioLength();
    const auto* format = dynamic_cast<const IAudioFormat*>(&file);
    const double rate = format && format->SampleRate() > 0 ? format->SampleRate() : 0;
    if (length <= 0) {
        file.SeekFraction(0);
        return;
    }
    if (rate <= 0 || second <= 0) {
        file.SeekFraction(float(std::max(0.0, second) / length));
        return;
    }
    // Aim at the middle of the frame, so float rounding cannot fall into the one before.
    const double frame = std::floor(second * rate + 1e-6);
    file.SeekFraction(float(std::min(1.0, (frame + 0.5) / (length * rate))));
}

::SDate CAVClient::Engine::toStored(int32_t day, double seconds) const
{
    return DateTimeUtilities::AdjustForDST(DateTimeUtilities::MakeSDate(day, seconds), m_dstFallback);
}

qint16 CAVClient::Engine::segmentsInHour(const QString& infPath) const
{
    bool ok = false;
    const int count = platform::IniFile::readString(platform::findPathNoCase(infPath), QStringLiteral("Segments"),
                                                    QStringLiteral("numSegs"), QStringLiteral("60"))
                          .toInt(&ok);
    // A count of 0 (or nonsense) would divide by zero: such an hour is read as 60 segments.
    return (ok && count > 0 && count <= 3600) ? qint16(count) : qint16(60);
}

QString CAVClient::Engine::findSegmentFile(const ::SDate& stored, bool requireAudioExtension) const
{
    if (stored.Day < 0)
        return {};
    const QString folder = platform::findPathNoCase(m_logPath + QLatin1Char('/') + m_log->GetHourFolderSD(stored));
    const QString base = m_log->GetBaseFileNameSD(stored);
    const QChar letter = QChar(char16_t(64 + m_output));
    QDir dir(folder);
    if (!dir.exists())
        return {};
    const QStringList names = dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        // The base name, the output letter (any case) and an extension.
        if (name.size() < base.size() + 3 || !name.startsWith(base) || name.at(base.size()).toUpper() != letter
            || name.at(base.size() + 1) != QLatin1Char('.'))
            continue;
        if (requireAudioExtension && !IsAudioFile(name))
            continue;
        return dir.filePath(name);
    }
    return {};
}

int32_t CAVClient::Engine::seekToPosition(int32_t D, float T, bool forceReopen)
{
    debugStart(kSeek);
    if (!logOpen()) {
        debugExit(kSeek, QStringLiteral("No log path"));
        return -1;
    }
    if (m_writingFile) {
        debugExit(kSeek, QStringLiteral("Already writing audio file"));
        return -3;
    }
    if (m_fetching) {
        debugExit(kSeek, QStringLiteral("Already getting buffer"));
        return -4;
    }
    if (!player()) {
        debugExit(kSeek, QStringLiteral("No GV Object"));
        return -6;
    }
    if (!(T >= 0) || !std::isfinite(T))
        T = (T > 0) ? 86399.0f : 0.0f;   // NaN and negatives to 0, +inf to the day's last second
    if (T > 86399)
        T = 86399;
    if (m_earliestDate != -1 && (D < m_earliestDate || (D == m_earliestDate && T < m_earliestTime))) {
        debugExit(kSeek, QStringLiteral("Trying to seek earlier than the Earliest log"));
        return -5;
    }
    if (m_latestDate != -1 && (D > m_latestDate || (D == m_latestDate && T > m_latestTime))) {
        debugExit(kSeek, QStringLiteral("Trying to seek later than the latest log"));
        return -5;
    }
    if (m_seeking) {
        debugExit(kSeek, QStringLiteral("Already Seeking"));
        return 0;
    }
    m_seeking = true;
    try {
        const ::SDate stored = toStored(D, T);
        if (m_cacheFolder != m_logPath) {
            m_cacheValid = false;
            m_cacheFolder = m_logPath;
        }
        if (!m_cacheValid) {
            m_cacheHour = -1;
            m_cacheCount = 60;
            m_cacheValid = true;
        }
        const qint16 H = qint16(std::floor(T / 3600));
        if (H != m_cacheHour) {
            m_cacheHour = H;
            m_cacheCount = stored.Day >= 0 ? segmentsInHour(m_logPath + QLatin1Char('/') + m_log->GetHourFolderSD(stored)
                                                            + QLatin1Char('/') + m_log->GetHourFileNameSD(stored)
                                                            + QStringLiteral(".INF"))
                                           : qint16(60);
        }
        const double M = std::floor((T - H * 3600.0) / 60);
        const double s = T - H * 3600.0 - M * 60;
        const double perSeg = 3600.0 / m_cacheCount;
        const qint16 S = qint16(std::floor((std::floor(s) + M * 60) / perSeg));
        const double L = std::nearbyint(perSeg);
        const double O = NumberUtilities::Remainder(M * 60 + s, L > 0 ? L : 60);

        if (m_audioPlaying) {
            m_audioPlaying = false;
            player()->PausePlayback();
        }
        const int32_t oldDate = m_posDate;
        m_feed.clear();
        m_draining.reset();
        auto seekInside = [&]() { seekToSecond(*m_current, O); };
        if (H == m_currentLog.HourNumber && S == m_currentLog.SegmentNo && D == m_currentLog.DaySerial() && !forceReopen
            && m_current) {
            if (m_current->AudioOpen())
                seekInside();
        } else {
            std::shared_ptr<IAudioFormat> oldFormat = std::dynamic_pointer_cast<IAudioFormat>(m_current);
            if (m_current)
                m_current->CloseAudioFile();
            const QString path = findSegmentFile(stored, true);
            if (!path.isEmpty()) {
                m_currentLog = CLogInfo();
                m_currentLog.setDaySerial(D);
                m_currentLog.HourNumber = H;
                m_currentLog.SegmentNo = S;
                const qint32 type = GetAudioTypeFromFile(path);
                auto currentFormat = std::dynamic_pointer_cast<IAudioFormat>(m_current);
                if (!currentFormat || currentFormat->FormatType() != type) {
                    m_current = std::dynamic_pointer_cast<IAudioFile>(ChooseAudioClass(type));
                    currentFormat = std::dynamic_pointer_cast<IAudioFormat>(m_current);
                }
                if (m_current) {
                    m_current->setParent(&m_fileSink);
                    if (m_next)
                        m_next->CloseAudioFile();
                    m_next.reset();
                    m_current->setMemFormat(m_playFormat);
                    if (m_current->OpenAudioFile(path, fmRead) == 0 && m_current->AudioOpen())
                        seekInside();
                    if (!currentFormat->IsSameFormat(oldFormat.get()) || !oldFormat)
                        ev().LogQualityChanged(currentFormat->SampleRate(), currentFormat->Channels());
                }
            } else {
                m_current.reset();
                m_currentLog = CLogInfo();
                m_currentLog.setDaySerial(D);
                m_currentLog.HourNumber = H;
                m_currentLog.SegmentNo = S;
            }
            if (m_next)
                m_next->CloseAudioFile();
            m_next.reset();
            m_nextLog.reset();
        }
        m_posDate = D;
        if (m_current && m_current->AudioOpen() && m_current->CurrentPosition() != -1)
            m_posTime = float(std::floor(T / segmentLength()) * segmentLength() + m_current->CurrentPosition());
        else
            m_posTime = T;   // no file: follow the time asked for, so a slider through a gap moves
        if (m_posDate != oldDate) {
            ev().OpenDay();
            setMarksLoaded(false);
            loadDayMarks();
        }
        m_seeking = false;
        if (m_streamOpen && m_restartAfterSeek) {
            player()->Clearbuffers();
            m_pieceCount = 0;
            m_audioPlaying = true;
            m_priming = true;
            fillBuffers(-1);
            m_priming = false;
            player()->StartPlayback();
        }
        ev().CurrentPositionChange(m_posDate, m_posTime);
        debugEnd(kSeek);
        return 0;
    } catch (const RaisedError& e) {
        m_seeking = false;
        m_priming = false;
        debugExit(kSeek, QStringLiteral("ERROR: ") + e.Description);
        throw AVError(e.Number, toStd(e.Source), toStd(e.Description));
    } catch (const std::exception& e) {
        m_seeking = false;
        m_priming = false;
        debugExit(kSeek, QStringLiteral("ERROR: ") + QString::fromUtf8(e.what()));
        throw;
    }
}

int32_t CAVClient::Engine::seekRelative(float change)
{
    if (!std::isfinite(change))
        return -5;
    const ::SDate at = DateTimeUtilities::MakeSDate(m_posDate, m_posTime);
    const ::SDate to = change < 0 ? DateTimeUtilities::SubtractSeconds(std::fabs(change), at)
                                : DateTimeUtilities::AddSeconds(change, at);
    return seekToPosition(to.Day, to.Seconds, false);
}

int32_t CAVClient::Engine::setStart(int32_t D, float T)
{
    if (!logOpen())
        return -1;
    if (D == -1 && T == -1) {
        m_startDate = -1;
        m_startTime = -1;
        return 0;
    }
    if (std::isnan(T))
        T = 0;
    if (D < m_earliestDate || (D == m_earliestDate && T < m_earliestTime)) {
        m_startDate = m_earliestDate;
        m_startTime = m_earliestTime;
    } else if (!(D > m_latestDate || (D == m_latestDate && T > m_latestTime))) {
        m_startDate = D;
        m_startTime = T;
    } else {
        m_startDate = m_latestDate;
        m_startTime = m_latestTime;
    }
    return 0;
}

int32_t CAVClient::Engine::setEnd(int32_t D, float T)
{
    if (!logOpen())
        return -1;
    if (D == -1 && T == -1) {
        m_endDate = -1;
        m_endTime = -1;
        return 0;
    }
    if (std::isnan(T))
        T = 0;
    if (m_startDate != -1 && (D < m_startDate || (D == m_startDate && T < m_startTime))) {
        m_endDate = m_startDate;
        m_endTime = m_startTime;
    } else if (!(D > m_latestDate || (D == m_latestDate && T > m_latestTime))) {
        m_endDate = D;
        m_endTime = T;
    } else {
        m_endDate = m_latestDate;
        m_endTime = m_latestTime;
    }
    return 0;
}

void CAVClient::Engine::setPositionDate(int32_t date)
{
    if (!logOpen() || date == m_posDate)
        return;
    m_posDate = date;
    ev().CurrentPositionChange(m_posDate, m_posTime);
    setMarksLoaded(false);
    loadDayMarks();
}

void CAVClient::Engine::setPositionTime(float time)
{
    if (!logOpen())
        return;
    if (m_posDate == m_earliestDate && time < m_earliestTime)
        time = m_earliestTime;
    if (m_posDate == m_latestDate && time > m_latestTime)
        time = m_latestTime;
    m_posTime = time;
    ev().CurrentPositionChange(m_posDate, m_posTime);
}

void CAVClient::Engine::setDSTFallback(int32_t value)
{
    m_dstFallback = value;
    bool hourIsStandard = value == 0;
    ev().useDaylightSaving(hourIsStandard);
}

namespace {

// Whether an hour folder holds a file of segment s of hour h (any output).
bool hasSegment(const QStringList& names, const QString& hourBase, int s, qint16 length)
{
    const int start = s * length;
    const QString base = hourBase + QStringLiteral("%1%2").arg(start / 60, 2, 10, QLatin1Char('0')).arg(start % 60, 2, 10, QLatin1Char('0'));
    for (const QString& n : names)
        if (n.size() > base.size() + 1 && n.startsWith(base) && n.at(base.size() + 1) == QLatin1Char('.'))
            return true;
    return false;
}

}  // namespace

bool CAVClient::Engine::seekToPreviousDay()
{
    if (!logOpen())
        return false;
    int32_t D = m_posDate;
    const float T = m_posTime;
    const int H = int(std::floor(T / 3600));
    const qint16 L = segmentLength();
    const int S = int((qint64(std::nearbyint(T)) % 3600) / L) + 1;
    const int32_t limit = m_earliestDate != -1 ? m_earliestDate : D - m_log->DeleteHours() / 24;
    const int days = std::max(1, D - limit);
    int examined = 0;
    bool found = false;
    double candidate = 0;
    try {
        while (D > limit && !found) {
            --D;
            std::vector<int> hours;
            for (int h = H; h <= 23; ++h)
                hours.push_back(h);
            for (int h = H - 1; h >= 0; --h)
                hours.push_back(h);
            for (int h : hours) {
                const QString folder = platform::findPathNoCase(m_logPath + QLatin1Char('/') + m_log->GetHourFolder(D, qint16(h)));
                const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
                if (!names.isEmpty()) {
                    const QString hourBase = QStringLiteral("%1").arg(h, 2, 10, QLatin1Char('0'));
                    std::vector<int> segs;
                    for (int s = S; s <= m_log->NumLogSegmentsPerHour(); ++s)
                        segs.push_back(s);
                    for (int s = S - 1; s >= 0; --s)
                        segs.push_back(s);
                    for (int s : segs) {
                        if (!hasSegment(names, hourBase, s, L))
                            continue;
                        const double c = h * 3600.0 + double(L) * s;
                        if (D == m_earliestDate && c < m_earliestTime)
                            continue;
                        candidate = c;
                        found = true;
                        break;
                    }
                }
                ++examined;
                ev().CurrentOpProgress(int16_t(std::min(20, examined * 20 / (24 * days))));
                if (found)
                    break;
            }
        }
    } catch (const std::exception& e) {
        debugLine(QStringLiteral("ERROR: SeekToPreviousDay: ") + QString::fromUtf8(e.what()));
        return false;
    }
    ev().CurrentOpProgress(20);
    if (found) {
        ev().CurrentOpProgress(95);
        seekToPosition(D, float(std::max<double>(T, candidate)), false);
    }
    return found;
}

bool CAVClient::Engine::seekToNextDay()
{
    if (!logOpen())
        return false;
    int32_t D = m_posDate;
    const float T = m_posTime;
    const int H = int(std::floor(T / 3600));
    const qint16 L = segmentLength();
    const int S = int((qint64(std::nearbyint(T)) % 3600) / L) + 1;
    const int32_t limit = m_latestDate != -1 ? m_latestDate : DateTimeUtilities::CurrentSDate().Day;
    const int days = std::max(1, limit - D);
    int examined = 0;
    bool found = false;
    double candidate = 0;
    try {
        while (D < limit && !found) {
            ++D;
            std::vector<int> hours;
            for (int h = H; h >= 0; --h)
                hours.push_back(h);
            for (int h = H + 1; h <= 23; ++h)
                hours.push_back(h);
            for (int h : hours) {
                const QString folder = platform::findPathNoCase(m_logPath + QLatin1Char('/') + m_log->GetHourFolder(D, qint16(h)));
                const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
                if (!names.isEmpty()) {
                    const QString hourBase = QStringLiteral("%1").arg(h, 2, 10, QLatin1Char('0'));
                    std::vector<int> segs;
                    for (int s = S; s >= 1; --s)
                        segs.push_back(s);
                    for (int s = S + 1; s <= m_log->NumLogSegmentsPerHour(); ++s)
                        segs.push_back(s);
                    for (int s : segs) {
                        if (!hasSegment(names, hourBase, s, L))
                            continue;
                        const double c = h * 3600.0 + double(L) * s;
                        if (D == m_latestDate && c > m_latestTime)
                            continue;
                        candidate = c;
                        found = true;
                        break;
                    }
                }
                ++examined;
                ev().CurrentOpProgress(int16_t(std::min(20, examined * 20 / (24 * days))));
                if (found)
                    break;
            }
        }
    } catch (const std::exception& e) {
        debugLine(QStringLiteral("ERROR: SeekToNextDay: ") + QString::fromUtf8(e.what()));
        return false;
    }
    ev().CurrentOpProgress(20);
    if (found) {
        ev().CurrentOpProgress(95);
        seekToPosition(D, float(T < candidate + L ? T : candidate), false);
    }
    return found;
}

}  // namespace avclient
