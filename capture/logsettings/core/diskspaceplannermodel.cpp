// The disk space planner's logic.
#include "capture/logsettings/core/diskspaceplannermodel.h"

#include <QLocale>

#include <algorithm>

#include <cmath>
#include <limits>

#include "capture/logsettings/core/driveinfo.h"
#include "capture/logsettings/core/leadingnumber.h"
#include "platform/errors/raisederror.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/messageboxcodes.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/clogperiods.h"

namespace {
// Holds the disk space chart: logs are added as copies, grouped by drive, and the logs of the
// selected drive become bars measured in twips. The bars share their CLog objects with the full
// list, so hours changed by a drag, the period editor or fitLogs are what Save later sends out.
// Capacity and chart size must be known before bars get a width, so showDrive sets the capacity
// first and lays out afterwards. A drag begins with press, advances through pointerMove and ends
// with release. Positions of logs and bars count from 1 in calls, and -1 marks none.
constexpr double kGigabyte = 1024.0 * 1024.0 * 1024.0;
constexpr qint32 kHitReach = 45;   // twips right of a bar that still belong to it

// Halves to even, held to 32 bits.
qint32 nearest(double v)
{
    // Infinities and NaN give 0 here, not a limit.
    if (!std::isfinite(v))
        return 0;
    const double r = std::nearbyint(v);
    if (r >= double(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    if (r <= double(std::numeric_limits<qint32>::min()))
        return std::numeric_limits<qint32>::min();
    return qint32(r);
}
}

DiskSpacePlannerModel::DiskSpacePlannerModel(QObject* parent) : QObject(parent)
{
    // Drive answers can arrive after AddLog has returned. Only those for a path in this list
    // regroup the logs, and the connection ends with this object.
    connect(&DriveInfo::answers(), &DriveAnswers::answered, this, [this](const QString& path) {
        if (std::any_of(m_logs.cbegin(), m_logs.cend(), [&](const PlannedLog& entry) { return entry.Path == path; }))
            takeDriveAnswer();
    });
}

DiskSpacePlannerModel::~DiskSpacePlannerModel()
{
    ClearLogs();
}

void DiskSpacePlannerModel::setQuestionHandler(Question ask)
{
    m_ask = std::move(ask);
}

bool DiskSpacePlannerModel::ask(const QString& prompt, const QString& title) const
{
    // A handler that was set replaces the message box entirely.
    if (m_ask)
        return m_ask(prompt, title);
    return GeneralUtilities::CustomMessageBox(prompt, {QStringLiteral("default:Yes"), QStringLiteral("No")}, title,
                                              vbYesNo | vbQuestion)
           == QStringLiteral("Yes");
}

void DiskSpacePlannerModel::setOtherLogsLocked(bool locked)
{
    m_otherLogsLocked = locked;
    emit chartChanged();
}

void DiskSpacePlannerModel::AddLog(const QString& path, const CLog& log)
{
    PlannedLog entry;
    // The number is set on the copy because the lock is decided by it and Save skips copies whose
    // number is not above 0.
    entry.Log = log.Copy(0);
    entry.Log->setlogNum(log.logNum());
    entry.Path = path;
    m_logs.append(entry);
    // Asked before the list is rebuilt. Until an answer is known the log is grouped under the
    // unknown drive, and takeDriveAnswer moves it later.
    DriveInfo::Ask(path);
    rebuildDriveList();
}

void DiskSpacePlannerModel::ClearLogs()
{
    // Log() hands out shared pointers, so a caller may still hold one of these copies after it was
    // terminated here.
    for (PlannedLog& entry : m_logs) {
        if (entry.Log)
            entry.Log->Terminate();
    }
    m_logs.clear();
    // Nothing may be drawn from the dropped copies.
    m_driveLogs.clear();
    m_drives.clear();
    m_drive.clear();
    m_capacity = 0;
    m_editLog = -1;
    emit driveListChanged();
    emit chartChanged();
}

std::shared_ptr<CLog> DiskSpacePlannerModel::Log(int index) const
{
    if (index < 1 || index > m_logs.size())
        throw RaisedError(9, QStringLiteral("uDiskSpaceCalc.Log"), QStringLiteral("Subscript out of range"));
    return m_logs.at(index - 1).Log;
}

void DiskSpacePlannerModel::setEditableLog(qint32 logNum)
{
    // Held to at least 1, so this setter cannot produce -1, the value that lifts the lock from all
    // logs.
    m_editableLog = qMax(logNum, 1);
    emit chartChanged();
}

void DiskSpacePlannerModel::ReadProperties(const QVariantMap& bag)
{
    bool ok = false;
    const qint32 value = bag.value(QStringLiteral("EditableLog"), -1).toInt(&ok);
    // A missing or unreadable entry gives -1, which WriteProperties in turn leaves out, so the
    // unset state survives a round trip.
    m_editableLog = ok ? value : -1;
}

QVariantMap DiskSpacePlannerModel::WriteProperties() const
{
    QVariantMap bag;
    if (m_editableLog != -1)
        bag.insert(QStringLiteral("EditableLog"), m_editableLog);
    return bag;
}

void DiskSpacePlannerModel::Save()
{
    // Runs over the logs of all drives, not just the one shown, and clears the changed flag only
    // after the last signal.
    for (const PlannedLog& entry : m_logs) {
        if (entry.Log && entry.Log->logNum() > 0)
            emit SaveLog(*entry.Log);
    }
    setDataChanged(false);
}

void DiskSpacePlannerModel::setDataChanged(bool changed)
{
    m_dataChanged = changed;
    emit dataChangedChanged(changed);
}

void DiskSpacePlannerModel::setDriveIndex(int index)
{
    // With no drives the upper bound below would be -1, so there is nothing to select.
    if (m_drives.isEmpty())
        return;
    selectDrive(m_drives.at(qBound(0, index, int(m_drives.size()) - 1)));
}

void DiskSpacePlannerModel::showLastDrive()
{
    // The drives as they are now: answered while the planner shows what was known.
    for (const PlannedLog& entry : std::as_const(m_logs))
        DriveInfo::Ask(entry.Path);
    if (!m_drives.isEmpty())
        selectDrive(m_drives.last());
}

void DiskSpacePlannerModel::selectDrive(const QString& key)
{
    m_drive = key;
    emit driveShown(key);
    refreshDrive();
}

QString DiskSpacePlannerModel::driveKeyOf(const QString& path)
{
    // Until their drives are known, logs lie on one drive whose capacity is not known either.
    const auto drive = DriveInfo::Known(path);
    if (!drive)
        return QString::fromLatin1(kUnknownDrive);
    // A known drive without a key leaves the log in a group of its own, named by its path.
    return drive->key.isEmpty() ? path : drive->key;
}

double DiskSpacePlannerModel::capacityOf(const QString& key) const
{
    for (const PlannedLog& entry : m_logs) {
        const auto drive = DriveInfo::Known(entry.Path);
        if (drive && drive->key == key)
            return drive->capacity;
    }
    // 0 stands for unknown. A group named by its log's path ends here as well, since no drive
    // carries that key.
    return 0.0;
}

void DiskSpacePlannerModel::listDrives()
{
    m_drives.clear();
    for (const PlannedLog& entry : m_logs) {
        const QString key = driveKeyOf(entry.Path);
        // Drives stay in the order in which their logs were added, each listed once.
        if (!m_drives.contains(key))
            m_drives.append(key);
    }
}

void DiskSpacePlannerModel::rebuildDriveList()
{
    const QString shown = m_drive;
    listDrives();
    emit driveListChanged();
    // Adding a log keeps the drive being shown; the first is taken only when that one is no longer
    // in the list.
    if (!m_drives.isEmpty())
        selectDrive(m_drives.contains(shown) ? shown : m_drives.first());
}

void DiskSpacePlannerModel::takeDriveAnswer()
{
    // The logs shown stay shown, on their drive as it is now known; nothing is asked meanwhile.
    QString shown = m_drive;
    // m_driveLogs still holds the logs shown so far, so when the old key has gone from the list,
    // the first of them tells which drive to follow.
    listDrives();
    if (!m_drives.contains(shown))
        shown = m_driveLogs.isEmpty() ? m_drives.value(0) : driveKeyOf(m_driveLogs.first().Path);
    m_drive = shown;
    emit driveListChanged();
    emit driveShown(shown);
    showDrive();
}

void DiskSpacePlannerModel::refreshDrive()
{
    // Declining leaves the changed flag and the edited hours in place, so the next selection asks
    // again.
    if (m_dataChanged && ask(QStringLiteral("Save Changes?"), QString()))
        Save();
    showDrive();
}

void DiskSpacePlannerModel::showDrive()
{
    // Must come before layoutBars, which divides by it.
    m_capacity = capacityOf(m_drive);
    m_driveLogs.clear();
    for (const PlannedLog& entry : m_logs) {
        // Keys are compared whole: \\srv\share2 is not on \\srv\share.
        if (driveKeyOf(entry.Path) == m_drive)
            m_driveLogs.append(entry);
    }
    layoutBars();
    emit chartChanged();
}

QString DiskSpacePlannerModel::capacityText() const
{
    return m_capacity > 0 ? GeneralUtilities::FormatByteSize(m_capacity, 5, 2) : QStringLiteral("Unknown");
}

void DiskSpacePlannerModel::setViewDays(bool days)
{
    m_viewDays = days;
    emit chartChanged();
}

void DiskSpacePlannerModel::setChartGeometry(qint32 scaleWidth, qint32 scaleHeight, double twipsPerPixelX,
                                             double twipsPerPixelY)
{
    m_scaleWidth = qMax(0, scaleWidth);
    m_scaleHeight = qMax(0, scaleHeight);
    // Without a usable scale, 15 twips per pixel are assumed, so the gaps and grab distances never
    // become zero.
    m_tppX = twipsPerPixelX > 0 ? twipsPerPixelX : 15.0;
    m_tppY = twipsPerPixelY > 0 ? twipsPerPixelY : 15.0;
    layoutBars();
}

qint32 DiskSpacePlannerModel::periodHours(const CLog& log, int period)
{
    // The log stores ends counted from the recording, so a length is the difference of two ends:
    // 100, 250 and 400 give periods of 100, 150 and 150 hours.
    switch (period) {
    case Production: return log.StandardHours();
    case Standard: return log.ArchiveHours() - log.StandardHours();
    case Archive: return log.DeleteHours() - log.ArchiveHours();
    default: return 0;
    }
}

void DiskSpacePlannerModel::setNameStripPixels(int pixels)
{
    m_nameStripPx = qMax(25, pixels);
    layoutBars();
}

void DiskSpacePlannerModel::layoutBars()
{
    const double width = m_scaleWidth;
    const qint32 nameStrip = nearest(m_nameStripPx * m_tppY);
    for (int i = 0; i < m_driveLogs.size(); ++i) {
        PlannedLog& bar = m_driveLogs[i];
        // Each bar starts one pixel after the one before it, so the bars must be laid out in
        // order.
        bar.Left = i == 0 ? 0 : nearest(double(m_driveLogs[i - 1].Right) + m_tppX);
        bar.Top = 0;
        bar.Bottom = m_scaleHeight - nameStrip;
        // Without a capacity the bar collapses to its left edge, which still gives the next bar a
        // place to start.
        if (!bar.Log || m_capacity <= 0) {
            bar.ProductionEnd = bar.StandardEnd = bar.Right = bar.Left;
            continue;
        }
        // Each boundary rounded on its own, from the rounded boundary before it.
        bar.ProductionEnd = nearest(bar.Left + bar.Log->GetPeriodSize(Production, 0) / m_capacity * width);
        // With capacity 1000 and width 6000, sizes 250, 100 and 50 put the boundaries of the first
        // bar at 1500, 2100 and 2400.
        bar.StandardEnd = nearest(bar.ProductionEnd + bar.Log->GetPeriodSize(Standard, 0) / m_capacity * width);
        bar.Right = nearest(bar.StandardEnd + bar.Log->GetPeriodSize(Archive, 0) / m_capacity * width);
    }
}

bool DiskSpacePlannerModel::overCapacity() const
{
    // An unknown capacity is never reported as exceeded.
    if (m_capacity <= 0)
        return false;
    double needed = 0;
    for (const PlannedLog& bar : m_driveLogs) {
        if (bar.Log)
            needed += bar.Log->GetPeriodSize(Production, 0) + bar.Log->GetPeriodSize(Standard, 0)
                      + bar.Log->GetPeriodSize(Archive, 0);
    }
    return needed > m_capacity;
}

bool DiskSpacePlannerModel::showsLock(const PlannedLog& bar) const
{
    return m_otherLogsLocked && m_editableLog != -1 && bar.Log && bar.Log->logNum() != m_editableLog;
}

QStringList DiskSpacePlannerModel::shorterPeriodLabels(const QString& label)
{
    // "48 Hours" gives "48 h" and "48". A label without a blank, or with nothing after it, has no
    // shorter form.
    const qsizetype space = label.lastIndexOf(QLatin1Char(' '));
    if (space <= 0 || space + 1 >= label.size())
        return {};
    const QString number = label.left(space);
    return {number + QLatin1Char(' ') + label.at(space + 1).toLower(), number};
}

QString DiskSpacePlannerModel::periodLabel(qint32 hours) const
{
    if (!m_viewDays)
        return QString::number(hours) + QStringLiteral(" Hours");
    // Rounded to hundredths of a day: 100 hours give 4.17 and 36 give 1.50, which the trimming
    // below shortens to 1.5.
    const double days = std::nearbyint(double(hours) / 24.0 * 100.0) / 100.0;
    QString text = QLocale().toString(days, 'f', 2);
    const QString point = QLocale().decimalPoint();
    // Zeros are cut only behind a decimal point, so 48 hours go from "2.00" to "2", while the zero
    // of 10 days is kept.
    if (text.contains(point)) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(point.size());
    }
    return text + QStringLiteral(" Days");
}

QList<DiskSpacePlannerModel::Tick> DiskSpacePlannerModel::scaleTicks(qint32 innerWidth) const
{
    QList<Tick> ticks;
    if (m_capacity <= 0 || innerWidth <= 0)
        return ticks;
    const QString text = GeneralUtilities::FormatByteSize(m_capacity, 5, 0);
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    if (blank < 0)
        return ticks;
    // Group separators are taken out so that the text before the blank reads as one number.
    const qint32 n = nearest(leadingNumber(QString(text.left(blank)).remove(QLocale().groupSeparator())));
    const QString unit = text.mid(blank + 1);
    if (n == 0)
        return ticks;
    // About one tick per 1200 twips: a width of 6000 gives 5 ticks 1200 apart, and a capacity of
    // 500 labels them 0, 100, 200, 300 and 400, each with one decimal and the unit.
    const qint32 t = nearest(innerWidth / 1200.0);
    if (t > 0) {
        const qint32 d = nearest(double(innerWidth) / t);
        for (qint32 i = 0; i < t; ++i)
            ticks.append({i * d, QLocale().toString(double(n) / t * i, 'f', 1) + QLatin1Char(' ') + unit});
    }
    // The right edge gets a tick without a label; on a chart too narrow for the others it is the
    // only one.
    ticks.append({innerWidth, QString()});
    return ticks;
}

double DiskSpacePlannerModel::bytesPerHour(const CLog& log, int period)
{
    double total = 0;
    // Each output stores its own audio, so the rates of all outputs with a format for this period
    // add up; outputs without one count nothing.
    for (int i = 0; i < log.OutputFormatCount(); ++i) {
        const auto output = log.AudioFormat(i);
        if (!output)
            continue;
        if (const auto format = output->Period(period))
            total += 3600.0 * format->DataSize(1.0f);
    }
    return total;
}

DiskSpacePlannerModel::Hit DiskSpacePlannerModel::HitTest(qint32 x, qint32 y) const
{
    Hit hit;
    const int count = int(m_driveLogs.size());
    if (count == 0)
        return hit;
    // A point that belongs to no bar keeps the last position, so a chart with logs always reports
    // one. Callers must look at the code to know whether a bar was really met.
    int position = count;
    for (int i = 0; i < count; ++i) {
        const PlannedLog& bar = m_driveLogs.at(i);
        // The reach of 45 twips exceeds the one pixel gap at the usual scale, so the first few
        // twips of a bar still belong to the one on its left.
        if (x >= bar.Left && qint64(x) <= qint64(bar.Right) + kHitReach) {
            position = i + 1;
            break;
        }
    }
    hit.position = position;
    const PlannedLog& bar = m_driveLogs.at(position - 1);
    const double tx = 2 * m_tppX;
    const double ty = 2 * m_tppY;
    const bool inHeight = y >= bar.Top && y <= bar.Bottom;
    const bool inWidth = x >= bar.Left && x <= bar.Right;
    auto near = [](qint64 a, qint64 b, double reach) { return std::fabs(double(a - b)) < reach; };
    // Tested from right to left, so coinciding boundaries are reported as the rightmost; press
    // then picks the one to drag. The reach is just under two pixels on either side.
    if (near(x, bar.Right, tx) && inHeight)
        hit.code = HitRight;
    else if (near(x, bar.StandardEnd, tx) && inHeight)
        hit.code = HitStandardEnd;
    else if (near(x, bar.ProductionEnd, tx) && inHeight)
        hit.code = HitProductionEnd;
    else if (near(x, bar.Left, tx) && inHeight)
        hit.code = HitLeft;
    else if (near(y, bar.Top, ty) && inWidth)
        hit.code = HitTop;
    else if (near(y, bar.Bottom, ty) && inWidth)
        hit.code = HitBottom;
    else if (inWidth && inHeight)
        hit.code = HitInside;
    return hit;
}

bool DiskSpacePlannerModel::mayEdit(int position) const
{
    if (position < 1 || position > m_driveLogs.size())
        return false;
    const PlannedLog& bar = m_driveLogs.at(position - 1);
    // The lock restricts editing only when an editable log is named; then just that log's bar may
    // change.
    return !m_otherLogsLocked || m_editableLog == -1 || (bar.Log && bar.Log->logNum() == m_editableLog);
}

qint32 DiskSpacePlannerModel::hoursFor(double distance, const CLog& log, int period, double bytes) const
{
    const double perHour = log.GetPeriodSize(period, 1);
    if (perHour <= 0 || m_scaleWidth <= 0)
        return 0;
    // The share of the chart width gives bytes, and these divided by the bytes of one hour give
    // hours: 600 of 6000 twips on 1e12 bytes at 1e9 per hour are 100 hours. Both sides are scaled
    // by 1e6, which cancels out.
    return nearest((distance / m_scaleWidth * (bytes / 1e6)) / (perHour / 1e6));
}

DiskSpacePlannerModel::Pointer DiskSpacePlannerModel::pointerMove(double x, double y)
{
    Pointer pointer = Pointer::Unchanged;
    const Hit hit = HitTest(nearest(x), nearest(y));
    if (hit.position > 0 && mayEdit(hit.position)) {
        // A boundary that is already being dragged leaves the pointer unchanged, as does a bar
        // that may not be edited.
        if ((hit.code == HitRight && !m_dragRight) || (hit.code == HitStandardEnd && !m_dragStandardEnd)
            || (hit.code == HitProductionEnd && !m_dragProductionEnd))
            pointer = Pointer::SizeWE;
        else if (!dragging())
            pointer = Pointer::Default;
    }
    // Bars are laid out again only when the step changed hours; the step itself works with the
    // boundaries of the previous layout.
    if (dragStep(x)) {
        layoutBars();
        emit chartChanged();
    }
    return pointer;
}

bool DiskSpacePlannerModel::dragStep(double x)
{
    // Moves of less than two pixels since the last accepted position are skipped, which spares
    // writing hours and redrawing for tiny movements.
    if (std::fabs(float(m_lastDragX) - float(x)) < float(2 * m_tppX))
        return false;
    m_lastDragX = nearest(x);
    if (!dragging() || m_dragBar < 1 || m_dragBar > m_driveLogs.size())
        return false;
    const PlannedLog& bar = m_driveLogs.at(m_dragBar - 1);
    if (!bar.Log)
        return false;
    CLog& log = *bar.Log;
    // A boundary dragged over its left neighbour pushes that one along: the right edge can set off
    // the standard end, and that in turn the production end.
    bool pushStandard = m_dragStandardEnd;
    bool pushProduction = m_dragProductionEnd;
    bool wrote = false;
    if (m_dragRight) {
        // At or left of the standard end the archive period shrinks to nothing, and the push goes
        // on to the standard end.
        if (x <= bar.StandardEnd || log.GetPeriodSize(Archive, 1) <= 0) {
            log.setDeleteHours(log.ArchiveHours());
            pushStandard = true;
        } else {
            log.setDeleteHours(log.ArchiveHours() + hoursFor(x - bar.StandardEnd, log, Archive, m_capacity));
        }
        wrote = true;
        setDataChanged(true);
    }
    if (pushStandard) {
        qint32 length = 0;
        if (x < bar.ProductionEnd || log.GetPeriodSize(Standard, 1) <= 0)
            pushProduction = true;
        else
            length = hoursFor(x - bar.ProductionEnd, log, Standard, m_capacity);
        const qint32 newArchive = log.StandardHours() + length;
        // Written before the archive end, because it needs the old one to keep the archive length.
        // Ends 100, 250 and 400 with a new standard length of 200 become 100, 300 and 450.
        log.setDeleteHours(newArchive - log.ArchiveHours() + log.DeleteHours());
        log.setArchiveHours(newArchive);
        wrote = true;
        setDataChanged(true);
    }
    if (pushProduction) {
        // Left of the bar there is no length to take, so the hours stay as they are.
        if (x > bar.Left) {
            const qint32 length =
                log.GetPeriodSize(Production, 1) > 0 ? hoursFor(x - bar.Left, log, Production, m_capacity) : 0;
            // The later ends move by the same amount, so their periods keep their lengths:
            // shortening 100 to 80 turns 100, 250 and 400 into 80, 230 and 380.
            const qint32 delta = length - log.StandardHours();
            log.setDeleteHours(log.DeleteHours() + delta);
            log.setArchiveHours(log.ArchiveHours() + delta);
            log.setStandardHours(length);
            wrote = true;
        }
        setDataChanged(true);
    }
    return wrote;
}

bool DiskSpacePlannerModel::press(int button, double x, double y)
{
    constexpr int kRightButton = 2;
    if (m_driveLogs.isEmpty()) {
        m_editLog = -1;
        m_editPeriod = -1;
        return false;
    }
    const Hit hit = HitTest(nearest(x), nearest(y));
    // Set before the button and the lock are looked at, so a right click also chooses the log and
    // period that editItemEnabled asks about.
    m_editLog = hit.position;
    const PlannedLog& bar = m_driveLogs.at(hit.position - 1);
    // Each range leaves out its right end, so a point on a boundary belongs to the period after it
    // and a period without width is never chosen.
    if (x >= bar.Left && x < bar.ProductionEnd)
        m_editPeriod = Production;
    else if (x >= bar.ProductionEnd && x < bar.StandardEnd)
        m_editPeriod = Standard;
    else if (x >= bar.StandardEnd && x < bar.Right)
        m_editPeriod = Archive;
    else
        m_editPeriod = -1;
    if (button == kRightButton)
        return false;
    if (!mayEdit(hit.position)
        || (hit.code != HitRight && hit.code != HitStandardEnd && hit.code != HitProductionEnd) || !bar.Log)
        return false;
    // A period that stores nothing has no width: take the earliest of the coinciding boundaries.
    if (hit.code == HitProductionEnd || bar.Log->GetPeriodSize(Standard, 1) <= 0)
        m_dragProductionEnd = true;
    else if (hit.code == HitStandardEnd || bar.Log->GetPeriodSize(Archive, 1) <= 0)
        m_dragStandardEnd = true;
    else
        m_dragRight = true;
    // The drag stays with this bar even when the pointer crosses another one.
    m_dragBar = hit.position;
    return true;
}

void DiskSpacePlannerModel::release()
{
    // The hours were written at each step, so ending a drag has nothing left to apply.
    m_dragRight = m_dragStandardEnd = m_dragProductionEnd = false;
}

bool DiskSpacePlannerModel::editItemEnabled() const
{
    return m_editPeriod != -1 && mayEdit(m_editLog);
}

DiskSpacePlannerModel::EditorPlace DiskSpacePlannerModel::OpenPeriodEditor(int position, int period,
                                                                           qint32 editorWidth, qint32 editorHeight)
{
    EditorPlace place;
    if (m_editLog > m_logs.size() || position < 1 || position > m_driveLogs.size() || period < 0 || period > 2)
        return place;
    const PlannedLog& bar = m_driveLogs.at(position - 1);
    if (!bar.Log)
        return place;
    const double h = m_scaleHeight - m_nameStripPx * m_tppY;
    // The editor's height follows the period: production in the top third of the bar, standard in
    // the middle and archive in the bottom third.
    double start = bar.Left, end = bar.ProductionEnd, offset = 0;
    if (period == Standard) {
        start = bar.ProductionEnd;
        end = bar.StandardEnd;
        offset = std::nearbyint(h / 3);
    } else if (period == Archive) {
        start = bar.StandardEnd;
        end = bar.Right;
        offset = std::nearbyint(2 * h / 3);
    }
    const double third = std::nearbyint(h / 3);
    // Set before the signal, so whoever receives it finds the period that is about to be edited.
    m_editLog = position;
    m_editPeriod = period;
    emit PeriodEditStart();
    place.open = true;
    place.value = float(periodHours(*bar.Log, period));
    const qint32 low = nearest(3 * m_tppX);
    const qint32 high = nearest(m_scaleWidth - editorWidth - 3 * m_tppX);
    // Centred on the period, then kept three pixels inside the chart. In a chart narrower than the
    // editor the left margin wins.
    place.x = qMax(low, qMin(nearest((start + end - editorWidth) / 2), high));
    place.y = nearest((third - editorHeight) / 2 + offset);
    return place;
}

DiskSpacePlannerModel::EditorPlace DiskSpacePlannerModel::doubleClick(qint32 editorWidth, qint32 editorHeight)
{
    // The lock holds for a double click as for a drag.
    if (!mayEdit(m_editLog))
        return {};
    return OpenPeriodEditor(m_editLog, m_editPeriod, editorWidth, editorHeight);
}

double DiskSpacePlannerModel::editorBytesPerHour() const
{
    if (m_editLog < 1 || m_editLog > m_driveLogs.size() || m_editPeriod < 0 || m_editPeriod > 2)
        return 0;
    const PlannedLog& bar = m_driveLogs.at(m_editLog - 1);
    return bar.Log ? bytesPerHour(*bar.Log, m_editPeriod) : 0;
}

void DiskSpacePlannerModel::commitPeriodEdit(float value)
{
    const bool valid = m_editLog >= 1 && m_editLog <= m_logs.size() && m_editLog <= m_driveLogs.size()
                       && m_editPeriod >= 0 && m_editPeriod <= 2 && m_driveLogs.at(m_editLog - 1).Log;
    if (valid) {
        CLog& log = *m_driveLogs.at(m_editLog - 1).Log;
        // The entry is the length of the period, not its end, so it is added to the end before it:
        // 50 hours of standard after 100 of production put the archive end at 150.
        const double v = value;
        auto confirm = [this] {
            // An acceptance given beforehand replaces the question once and is used up by it.
            if (m_editAccepted) {
                m_editAccepted = false;
                return true;
            }
            return ask(QStringLiteral("Do you want to Save the changes?"), QString());
        };
        bool committed = false;
        // An unchanged length fails these comparisons, so nothing is asked or written for it.
        if (m_editPeriod == Production && v != log.StandardHours()) {
            if (confirm()) {
                log.setStandardHours(nearest(v));
                committed = true;
            }
        } else if (m_editPeriod == Standard && v + log.StandardHours() != log.ArchiveHours()) {
            if (confirm()) {
                log.setArchiveHours(nearest(v + log.StandardHours()));
                committed = true;
            }
        } else if (m_editPeriod == Archive && v + log.ArchiveHours() != log.DeleteHours()) {
            if (confirm()) {
                log.setDeleteHours(nearest(v + log.ArchiveHours()));
                committed = true;
            }
        }
        // With ends 100, 250 and 400, a production length of 300 raises the archive end to 300 and
        // leaves the delete end at 400. The archive end is settled first because the delete end is
        // compared with it.
        if (committed) {
            // Later ends that the new end passed move along with it, so the periods stay in order.
            if (log.ArchiveHours() < log.StandardHours())
                log.setArchiveHours(log.StandardHours());
            if (log.DeleteHours() < log.ArchiveHours())
                log.setDeleteHours(log.ArchiveHours());
            setDataChanged(true);
            layoutBars();
            emit chartChanged();
        }
    }
    // Cleared even when nothing was asked, so an acceptance cannot carry over to the next edit.
    m_editAccepted = false;
    emit PeriodEditEnd();
}

void DiskSpacePlannerModel::fitLogs()
{
    if (m_driveLogs.isEmpty() || m_scaleWidth <= 0 || m_capacity <= 0)
        return;
    const qint32 capacityGb = nearest(m_capacity / kGigabyte);
    qint32 kept = nearest(leadingNumber(m_fitMargin));
    // The margin is in gigabytes: a drive of 500 allows 1 to 498, and one of 2 allows 0 or 1. The
    // limited value is written back below.
    if (capacityGb - 2 >= 1)
        kept = qBound(1, kept, capacityGb - 2);
    else
        kept = qBound(0, kept, qMax(0, capacityGb - 1));   // a small drive: the margin stays inside it
    m_fitMargin = QString::number(kept);
    const double usable = m_capacity - double(kept) * kGigabyte;
    const double width = m_scaleWidth;
    const double count = double(m_driveLogs.size());
    for (int i = 0; i < m_driveLogs.size(); ++i) {
        PlannedLog& bar = m_driveLogs[i];
        // Every log gets an equal share of the width, without the pixel gaps of the real layout;
        // these boundaries serve only to work out hours.
        bar.Left = i == 0 ? 0 : m_driveLogs.at(i - 1).Right;
        bar.Right = nearest(width / count + bar.Left);
        if (!bar.Log)
            continue;
        const double span = bar.Right - bar.Left;
        // Archive takes the last third and the other two halve the rest: a span of 6000 is cut at
        // 2000 and 4000. Without archive the cut is at 3000, and a standard period that stores
        // nothing leaves its part to production.
        bar.StandardEnd = bar.Log->GetPeriodSize(Archive, 0) > 0 ? nearest(2.0 / 3.0 * span + bar.Left) : bar.Right;
        bar.ProductionEnd = bar.Log->GetPeriodSize(Standard, 0) > 0
                                ? nearest(0.5 * (bar.StandardEnd - bar.Left) + bar.Left)
                                : bar.StandardEnd;
    }
    for (PlannedLog& bar : m_driveLogs) {
        if (!bar.Log)
            continue;
        CLog& log = *bar.Log;
        // Measured against the usable bytes instead of the full capacity, which is what keeps the
        // margin free.
        const qint32 archive = log.GetPeriodSize(Archive, 1) > 0
                                   ? hoursFor(bar.Right - bar.StandardEnd, log, Archive, usable) : 0;
        const qint32 standard = log.GetPeriodSize(Standard, 1) != 0
                                    ? hoursFor(bar.StandardEnd - bar.ProductionEnd, log, Standard, usable) : 0;
        const qint32 production = log.GetPeriodSize(Production, 1) != 0
                                      ? hoursFor(bar.ProductionEnd - bar.Left, log, Production, usable) : 0;
        // Set from the first end to the last, since each later end is built on the one just
        // stored.
        log.setStandardHours(production);
        log.setArchiveHours(log.StandardHours() + standard);
        log.setDeleteHours(log.ArchiveHours() + archive);
    }
    // Replaces the provisional boundaries with ones drawn from the new hours against the full
    // capacity, so the margin shows as free space.
    layoutBars();
    emit chartChanged();
    setDataChanged(true);
}
