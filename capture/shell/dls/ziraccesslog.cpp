// The DLS access log's entries, its day files and its shown text.
#include "capture/shell/dls/ziraccesslog.h"

#include "platform/clock/clock.h"
#include "platform/profile/ansi.h"
#include "platform/profile/regularfile.h"
#include "platform/widgetry/offloop.h"
#include "platform/widgetry/orderedwork.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/capturefolders.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace {
const QString kCrLf = QStringLiteral("\r\n");

// Every access log's file work, one piece after another.
OrderedWork& fileWork()
{
    static OrderedWork* work = new OrderedWork;   // never destroyed: an entry may be written as the program ends
    return *work;
}

// Makes room for bytes more in file; false when the entry cannot go to the file.
bool rollOver(const QString& file, const QString& rolled, qint64 bytes, qint64 maxFileBytes)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(file).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size + bytes <= maxFileBytes)
        return true;   // the append itself refuses what is no regular file
    if (::rename(QFile::encodeName(file).constData(), QFile::encodeName(rolled).constData()) == 0)
        return true;
    WriteDebugLog(QStringLiteral("The DLS access log cannot roll over to %1: %2").arg(rolled, QString::fromLocal8Bit(std::strerror(errno))), dlProcedure);
    return false;   // a full file is not grown
}

}  // namespace

ZirAccessLog::ZirAccessLog(const QString& folder, QObject* parent)
    : QObject(parent), m_folder(folder.isEmpty() ? CaptureFolders::ZirAccessLogsFolder() : folder)
{
    m_summaryTimer = new platform::ClockTimer(this);
    m_summaryTimer->setSingleShot(true);
    connect(m_summaryTimer, &platform::ClockTimer::timeout, this, [this] { FlushSummary(); });
}

ZirAccessLog::~ZirAccessLog()
{
    // Nothing hears of it any more: only the file takes the summary.
    blockSignals(true);
    FlushSummary();
}

QString ZirAccessLog::FileFor(const QDate& day) const
{
    return m_folder + QLatin1Char('/') + day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".log");
}

QString ZirAccessLog::RolledFileFor(const QDate& day) const
{
    return m_folder + QLatin1Char('/') + day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".1.log");
}

QString ZirAccessLog::Clean(const QString& text)
{
    QString out;
    const QString cut = text.size() > kMaxFieldChars ? text.left(kMaxFieldChars) : text;
    out.reserve(cut.size());
    for (QChar c : cut) {
        const ushort u = c.unicode();
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0))
            out += QStringLiteral("\\x") + QString::number(u, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            out += c;
    }
    if (text.size() > kMaxFieldChars)
        out += QStringLiteral("...");
    return out;
}

void ZirAccessLog::WriteSetDLS(const QString& sService, const QString& sDLSText)
{
    WriteLogLine(QStringLiteral("Set DLS Text for service ") + Clean(sService) + QStringLiteral(" set to: ") + Clean(sDLSText));
}

void ZirAccessLog::WriteClearDLS(const QString& sService)
{
    WriteLogLine(QStringLiteral("Cleared DLS Text for service ") + Clean(sService));
}

void ZirAccessLog::WriteClientLogon(bool bSuccessful, const QString& sSourceIP, const QString& sSourceName,
                                    const QString& sService)
{
    const QString who = Clean(sSourceName) + QLatin1Char('(') + Clean(sSourceIP) + QLatin1Char(')');
    if (bSuccessful) {
        WriteLogLine(QStringLiteral("Client Logon: ") + who + QStringLiteral(" logged into service ") + Clean(sService));
        return;
    }
    const QDateTime now = platform::Clock::now();
    writeDueSummary();
    if (m_failures.take(now, sSourceIP, who, Clean(sService)))
        WriteLogLine(QStringLiteral("Client Logon Failed: ") + who + QStringLiteral(" attempted to log into service ") +
                     Clean(sService));
    else if (!m_summaryTimer->isActive())
        m_summaryTimer->start(int(qMax<qint64>(0, now.msecsTo(m_failures.minuteEnd()))));
}

void ZirAccessLog::WriteClientLogOff(const QString& sService)
{
    WriteLogLine(QStringLiteral("Client logged off of service: ") + Clean(sService));
}

void ZirAccessLog::writeDueSummary()
{
    if (m_failures.due(platform::Clock::now()))
        FlushSummary();
}

void ZirAccessLog::FlushSummary()
{
    if (!m_failures.pending())
        return;
    m_summaryTimer->stop();
    // Stamped within the minute it sums up, so it goes to that minute's day file.
    const QDateTime lastSecond = m_failures.minuteEnd().addSecs(-1);
    const QDateTime now = platform::Clock::now();
    writeEntry(m_failures.takeEntry(), now < lastSecond ? now : lastSecond);
}

QString ZirAccessLog::Text()
{
    load();
    return m_text;
}

void ZirAccessLog::load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    // Today's earlier entries, as they stand in the file before anything this log writes.
    const QString file = FileFor(platform::Clock::now().date());
    OffLoop::Then(fileWork().Start(QStringLiteral("Reading the DLS access log"),
                                   [file] {
                                       const auto read = platform::RegularFile::read(file);
                                       return read.status == platform::RegularFile::Status::Ok ? read.data : QByteArray();
                                   }),
                  this, [this](const QByteArray& earlier) {
                      if (earlier.isEmpty())
                          return;
                      m_text.prepend(platform::Ansi::toUnicode(earlier));
                      appendShown(QString());
                  });
}

bool ZirAccessLog::WaitForFiles(int ms)
{
    return fileWork().WaitForAll(ms);
}

void ZirAccessLog::appendShown(const QString& text)
{
    m_text += text;
    if (m_text.size() > kMaxChars)
        m_text = m_text.right(kKeepChars);
    emit textChanged();
}

void ZirAccessLog::WriteLogLine(const QString& entry)
{
    // A summary whose minute has ended comes before the entries after it.
    writeDueSummary();
    writeEntry(entry, platform::Clock::now());
}

void ZirAccessLog::writeEntry(const QString& entry, const QDateTime& at)
{
    load();
    const QString line = at.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("   ") + entry + kCrLf;
    appendShown(line);
    // Each entry goes to the file of its own day; a failure costs the file only.
    fileWork().Start(QStringLiteral("Writing the DLS access log"),
                     [folder = m_folder, file = FileFor(at.date()), rolled = RolledFileFor(at.date()),
                      bytes = platform::Ansi::fromUnicode(line + kCrLf), maxFileBytes = m_maxFileBytes] {
                         if (!QDir().mkpath(folder)) {
                             WriteDebugLog(QStringLiteral("The DLS access log folder cannot be created: ") + folder, dlProcedure);
                             return;
                         }
                         if (!rollOver(file, rolled, bytes.size(), maxFileBytes) || !platform::RegularFile::append(file, bytes))
                             WriteDebugLog(QStringLiteral("The DLS access log cannot be written: ") + file, dlProcedure);
                     });
}
