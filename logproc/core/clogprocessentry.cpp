// The action entry of one hour and the decision what to do with it.
#include "logproc/core/clogprocessentry.h"

#include "platform/profile/inifile.h"
#include "platform/widgetry/datetimeutilities.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/sdate.h"

#include <QFileInfo>

#include <cmath>

namespace {

// Ties one hour's information file to its log and decides, from the three points stored in that
// file, whether the hour is to be deleted, archived, standardised or left alone. OpenInf or
// OpenWithoutInf must fill the entry first. DecideAction only returns its choice, while
// ActionDateString and GetEfficiency go by m_action, so that field must hold the choice before
// they are called.
constexpr qint64 kMaxInfBytes = 64 * 1024;

// A stored point text is usable when it is "-1" or a date and hour the information file reader takes.
bool readablePoint(const QString& text)
{
    const QString t = text.trimmed();
    if (t == QLatin1String("-1"))
        return true;
    QString digits = t;
    for (QChar c : {QLatin1Char('/'), QLatin1Char('-'), QLatin1Char(':'), QLatin1Char(' ')})
        digits.remove(c);
    // Only the count of digits is tested here: "2024-03-05 14" leaves 10 and "2024-03-05 14:30"
    // leaves 12. An empty value leaves none and is refused.
    if (digits.size() != 10 && digits.size() != 12)
        return false;
    for (QChar c : digits)
        if (!c.isDigit() || c.unicode() > '9')
            return false;
    return CHourlyInf::ParseActionPoint(t)->DaySerial() >= 0;
}

qint32 roundHalfEven(double v)
{
    return qint32(std::nearbyint(v));   // the default rounding mode rounds halves to even
}

}  // namespace

// Joins whichever parts are present into the key of the action list. The numbers have no
// separators, so hour 1 with segment 12 and hour 11 with segment 2 both read 112; the file name at
// the end tells such hours apart.
QString CLogProcessEntry::Reference() const
{
    QString r;
    if (m_log)
        r += m_log->Name();
    if (m_loginf)
        r += QString::number(m_loginf->DaySerial()) + QString::number(m_loginf->HourNumber)
            + QString::number(m_loginf->SegmentNo);
    if (m_hourInf)
        r += m_hourInf->Filename();
    return r;
}

bool CLogProcessEntry::OpenInf(const std::shared_ptr<CLog>& log, const QString& sInfPath, QString* why)
{
    m_log = log;
    m_loginf = log ? log->GetLIFromFileName(sInfPath) : nullptr;
    // Dropped before any check, so that after a refusal no earlier file's points remain and
    // DecideAction answers None.
    m_hourInf.reset();
    m_infGone = false;
    const auto fail = [why](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    if (!m_loginf)
        return fail(QStringLiteral("no hour can be read from the path"));
    const QFileInfo fi(sInfPath);
    // isFile follows links and is true for a link to a regular file, hence the separate test.
    if (fi.isSymLink() || !fi.isFile())
        return fail(QStringLiteral("the information file is not a regular file"));
    if (fi.size() > kMaxInfBytes)
        return fail(QStringLiteral("the information file is too large (%1 bytes)").arg(fi.size()));
    // A point that is missing or unreadable is never taken for "-1" (which deletes at once).
    const QString section = QStringLiteral("ActionDates");
    // Begins with a control character so that an absent key can be told from one stored with an
    // empty value.
    const QString missing = QStringLiteral("\x01missing");
    for (const char* key : {"StandardAudioAt", "ArchiveAudioAt", "DeleteAudioAt"}) {
        const QString text = platform::IniFile::readString(sInfPath, section, QString::fromLatin1(key), missing);
        if (text == missing)
            return fail(QStringLiteral("%1 is missing").arg(QLatin1String(key)));
        if (!readablePoint(text))
            return fail(QStringLiteral("%1 cannot be read (%2)").arg(QLatin1String(key), text.left(40)));
    }
    m_hourInf = std::make_shared<CHourlyInf>();
    m_hourInf->setFilename(sInfPath);
    return true;
}

bool CLogProcessEntry::OpenWithoutInf(const std::shared_ptr<CLog>& log, const QString& sInfPath)
{
    m_log = log;
    m_loginf = log ? log->GetLIFromFileName(sInfPath) : nullptr;
    m_hourInf.reset();
    m_infGone = true;
    if (!m_loginf)
        return false;
    // The file does not exist, so the object only keeps its path.
    m_hourInf = std::make_shared<CHourlyInf>();
    m_hourInf->setFilename(sInfPath);
    // With these two points null, DecideAction can only come to Delete or None for such an hour.
    m_hourInf->setStandardPoint(nullptr);
    m_hourInf->setArchivePoint(nullptr);
    // With 48 hours to keep, the point lies 49 hours after the recorded hour.
    m_hourInf->setDeletePoint(std::make_shared<CLogInfo>(m_loginf->AddHours(log->DeleteHours() + 1)));
    return true;
}

QString CLogProcessEntry::ActionDateString() const
{
    if (!m_hourInf)
        return QStringLiteral("-1");
    switch (m_action) {
    case Delete: return CHourlyInf::FormatActionPoint(m_hourInf->DeletePoint());
    case Standardise: return CHourlyInf::FormatActionPoint(m_hourInf->StandardPoint());
    case Archive: return CHourlyInf::FormatActionPoint(m_hourInf->ArchivePoint());
    default: return QString();
    }
}

qint32 CLogProcessEntry::DecideAction(const SDate& now) const
{
    if (!m_hourInf || !m_log)
        return None;
    const qint32 segLen = m_log->LogSegmentLength();
    const auto reached = [&](const std::shared_ptr<CLogInfo>& p) {
        // Null, 0 and -1 all count as not reached. For the standard and archive points -1 thus
        // means nothing is left to do; only the delete point gives it another meaning, below.
        if (!p || p->DaySerial() <= 0)
            return false;
        const SDate moment = DateTimeUtilities::MakeSDate(p->DaySerial(), p->GetTime(segLen));
        return DateTimeUtilities::HasReached(now, moment);
    };
    const auto del = m_hourInf->DeletePoint();
    // The order of the tests is the precedence: an hour past all three points is deleted without
    // being archived first, and one past both others goes straight to Archive.
    if ((del && del->DaySerial() == -1) || reached(del))
        return Delete;
    if (reached(m_hourInf->ArchivePoint()))
        return Archive;
    if (reached(m_hourInf->StandardPoint()))
        return Standardise;
    return None;
}

// Gives the space the action saves as a percentage of the size at stage 0. It is negative when the
// result would be larger: sizes 100 and 150 give -50.
qint32 CLogProcessEntry::GetEfficiency() const
{
    if (m_action == Delete)
        return 100;
    if (!m_log || (m_action != Standardise && m_action != Archive))
        return 0;
    const double s0 = m_log->GetPeriodSize(0, 1);
    // Also keeps the divisions below from dividing by zero.
    if (s0 == 0)
        return 0;
    const double s1 = m_log->GetPeriodSize(1, 1);
    const double s2 = m_log->GetPeriodSize(2, 1);
    double share = 0;
    if (m_action == Standardise) {
        share = (s0 - s1) / s0;
    } else {
        const auto standard = m_hourInf ? m_hourInf->StandardPoint() : nullptr;
        const bool standardised = standard && standard->DaySerial() == -1;
        // Both cases divide by the stage 0 size, so that rows can be compared. With sizes 100, 60
        // and 20, archiving saves 80 percent from the original but 40 once the hour is
        // standardised.
        share = standardised ? (s1 - s2) / s0 : (s0 - s2) / s0;
    }
    return roundHalfEven(share * 100.0);
}

QString CLogProcessEntry::EfficiencyText(qint32 efficiency)
{
    const QString sign = efficiency >= 0 ? QStringLiteral("P") : QStringLiteral("N");
    // Widened before negating, as the lowest qint32 has no positive counterpart. Zero counts as P:
    // 0 gives P000, 7 gives P007 and -50 gives N050.
    const qint64 magnitude = efficiency < 0 ? -qint64(efficiency) : qint64(efficiency);
    return sign + GeneralUtilities::PadLeft(QString::number(magnitude), 3, QStringLiteral("0"));
}

QString CLogProcessEntry::ActionText(qint32 action)
{
    switch (action) {
    case Delete: return QStringLiteral("Delete");
    case Standardise: return QStringLiteral("Standardise");
    case Archive: return QStringLiteral("Archive");
    default: return QString();
    }
}
