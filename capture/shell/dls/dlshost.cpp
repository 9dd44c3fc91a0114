// Hosting the DLS text server: service registration and the routing of its events.
#include "capture/shell/dls/dlshost.h"

#include "Common/Components/DlsLink/zirserver.h"
#include "capture/engine/clogrecorder.h"
#include "platform/clock/clock.h"
#include "platform/errors/raisederror.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/capturefolders.h"
#include "shared/logmodel/clog.h"

#include <QFileInfo>

#include <type_traits>

namespace {
// The pause doubles from the first value up to the longest: 5, 10, 20, 40, 80, 160 and then 300 s,
// where 320 would be over the limit.
constexpr int kFirstRetryMs = 5000;
constexpr int kLongestRetryMs = 5 * 60 * 1000;
}  // namespace

// Taking the folder's own path as a file name makes absolutePath() its parent: "/data/Access"
// gives "/data/Known DLS Peers". The folder has to come without a trailing slash, or the file
// would land inside it.
QString DlsHost::KnownPeersFileFor(const QString& accessLogFolder)
{
    const QString folder = accessLogFolder.isEmpty() ? CaptureFolders::ZirAccessLogsFolder() : accessLogFolder;
    return QFileInfo(folder).absolutePath() + QStringLiteral("/Known DLS Peers");
}

// Keeps only a reference to the lookup, which has to outlive this object. Each server event
// connected here goes through route() to the matching logs first and is then written to the access
// log once, whether or not a log matched.
DlsHost::DlsHost(LogRecorderLookup& logs, const QString& accessLogFolder, QObject* parent)
    : QObject(parent),
      m_logs(logs),
      m_server(std::make_unique<ZIRServer>()),
      m_accessLog(accessLogFolder),
      m_knownPeers(KnownPeersFileFor(accessLogFolder))
{
    m_retry = new platform::ClockTimer(this);
    m_retry->setSingleShot(true);
    connect(m_retry, &platform::ClockTimer::timeout, this, [this] { retryListen(); });
    ZIRServer* s = m_server.get();
    // The playout systems that logged on before the program (re)started are known at once.
    s->rememberPeers(m_knownPeers.Read());
    // Connected after the stored peers are handed over, so that loading them cannot write the file
    // back.
    connect(s, &ZIRServer::KnownPeersChanged, this, [this] { m_knownPeers.Write(m_server->knownPeers()); });
    connect(s, &ZIRServer::SetDLS, this, [this](const QString& service, const QString& text) {
        // The lambda may hold the text by reference because route() calls it before returning and
        // keeps no copy of it.
        route(QStringLiteral("SetDLS"), service, {QStringLiteral("DLSText=") + ZirAccessLog::Clean(text)},
              [this, &text](qint16 n) { emit BounceSetDLS(n, text); });
        m_accessLog.WriteSetDLS(service, text);
        WriteDebugLog(QStringLiteral("End frmAVCapture::dbsService_SetDLS"), dlProcedure, 2);
    });
    connect(s, &ZIRServer::ClearDLS, this, [this](const QString& service, const QString& defaultText) {
        route(QStringLiteral("ClearDLS"), service, {QStringLiteral("DefaultText=") + ZirAccessLog::Clean(defaultText)},
              [this, &defaultText](qint16 n) { emit BounceClearDLS(n, defaultText); });
        m_accessLog.WriteClearDLS(service);
        WriteDebugLog(QStringLiteral("End frmAVCapture::dbsService_ClearDLS"), dlProcedure, 2);
    });
    connect(s, &ZIRServer::ClientLogin, this,
            [this](const QString& service, bool ok, const QString& ip, QString& name) {
                const QStringList details{QStringLiteral("Successfull=") + (ok ? QStringLiteral("True") : QStringLiteral("False")),
                                          QStringLiteral("SourceIP=") + ZirAccessLog::Clean(ip),
                                          QStringLiteral("SourceName=") + ZirAccessLog::Clean(name)};
                // A failed log-on reaches no log: it is only recorded.
                if (ok)
                    route(QStringLiteral("ClientLogin"), service, details, [this](qint16 n) { emit BounceClientLogin(n); });
                else
                    route(QStringLiteral("ClientLogin"), service, details, nullptr);
                m_accessLog.WriteClientLogon(ok, ip, name, service);
                WriteDebugLog(QStringLiteral("End frmAVCapture::dbsService_ClientLogin"), dlProcedure, 2);
            });
    connect(s, &ZIRServer::ClientTerminate, this, [this](const QString& service) {
        route(QStringLiteral("ClientTerminate"), service, {}, [this](qint16 n) { emit BounceClientTerminate(n); });
        m_accessLog.WriteClientLogOff(service);
        WriteDebugLog(QStringLiteral("End frmAVCapture::dbsService_ClientTerminate"), dlProcedure, 2);
    });
}

DlsHost::~DlsHost()
{
    // Runs while all members still exist. After an explicit Shutdown() its steps run a second
    // time, so each of them has to bear being repeated.
    Shutdown();
}

// Bounce is either a callable taking the log number or nullptr. With nullptr the search through
// the logs is compiled out and the event leaves only its debug lines. Service names compare in
// upper case, and the loop does not stop at a match: logs sharing a service each get the event.
template <typename Bounce>
void DlsHost::route(const QString& event, const QString& service, const QStringList& details, Bounce bounce)
{
    WriteDebugLog(QStringLiteral("Start frmAVCapture::dbsService_") + event, dlProcedure, 1);
    WriteDebugLog(QStringLiteral("service=") + ZirAccessLog::Clean(service), dlDetail);
    for (const QString& d : details)
        WriteDebugLog(d, dlDetail);
    if constexpr (!std::is_same_v<Bounce, std::nullptr_t>) {
        const QString wanted = service.toUpper();
        const qint16 count = m_logs.GetLogCount();
        // The test n > 0 ends the loop at the top of the range: with a count of 32767 the next ++n
        // wraps to a negative number, which would still be <= count.
        for (qint16 n = 1; n <= count && n > 0; ++n) {
            // Each log on its own: one that fails costs the others nothing.
            try {
                const CLogRecorder* r = m_logs.GetLogRecorder(n);
                if (!r || !r->Log() || r->Log()->ZIRServiceName.toUpper() != wanted)
                    continue;
                WriteDebugLog(QStringLiteral("Pass it to Log %1").arg(n), dlDetail);
                bounce(n);
            } catch (const std::exception& e) {
                WriteDebugLog(QStringLiteral("DLS event for log %1 failed: %2").arg(n).arg(QString::fromLocal8Bit(e.what())), dlProcedure);
            }
        }
    }
    WriteDebugLog(QStringLiteral("Write it to the ZIR Log"), dlDetail);
}

// Tries to listen, and after a failure closes the listener and tries once more; only the second
// failure is reported and starts the timed retries.
void DlsHost::ZIRAddService(const QString& ZIRServiceName, const QString& ZIRServicePassword, const QString& DefaultText)
{
    // Every registration (re)starts listening; connections already open stay.
    try {
        m_server->Listen();
    } catch (const RaisedError&) {
        m_server->EndListen();
        try {
            m_server->Listen();
        } catch (const RaisedError& e) {
            listenFailed(e.Description);
        }
    }
    // A retry was pending but this registration got the port, so the recovery is reported now and
    // the timer stopped.
    if (m_retryDelayMs != 0 && m_server->isListening())
        listenRecovered();
    // Added even when listening failed: retryListen() gives up when no service is registered. The
    // timer cannot fire before this line, as it needs the event loop.
    m_server->AddService(ZIRServiceName, ZIRServicePassword, DefaultText);
}

// A pause of 0 marks the first failure of a run, and only that one reaches the error list and the
// administrators; later ones go to the debug log alone. Further failing registrations lengthen the
// pause too: three in a row leave it at 20 s.
void DlsHost::listenFailed(const QString& description)
{
    const int port = m_server->ListenPort();
    const bool first = m_retryDelayMs == 0;
    m_retryDelayMs = first ? kFirstRetryMs : qMin(m_retryDelayMs * 2, kLongestRetryMs);
    const QString text = QStringLiteral("The DLS server cannot listen on port %1: %2. Playout systems cannot send "
                                        "their texts, and a program holding the port may receive their log-ons. "
                                        "Trying again.")
                             .arg(port)
                             .arg(description);
    WriteDebugLog(text + QStringLiteral(" (next try in %1 s)").arg(m_retryDelayMs / 1000), dlProcedure);
    if (first) {
        emit ErrorListEntry(text);
        // The body is HTML, so characters such as < or & in the error's description have to be
        // escaped.
        emit AdminNotice(QStringLiteral("Arvo Capture Error"),
                         (QStringLiteral("The following error occurred: ") + text).toHtmlEscaped());
    }
    // The timer is single-shot: without this start no further try would follow. Starting it while
    // it runs replaces the pending try.
    m_retry->start(m_retryDelayMs);
}

void DlsHost::retryListen()
{
    if (m_retryDelayMs == 0 || m_server->ServiceCount() <= 0)
        return;
    // If the server listens already, only the recovery remains to be reported.
    if (!m_server->isListening()) {
        try {
            m_server->Listen();
        } catch (const RaisedError& e) {
            listenFailed(e.Description);
            return;
        }
    }
    listenRecovered();
}

void DlsHost::listenRecovered()
{
    m_retry->stop();
    // Back at 0, the next failure counts as a first one again: it is announced and starts with the
    // short pause.
    m_retryDelayMs = 0;
    const QString text = QStringLiteral("The DLS server listens on port %1 now").arg(m_server->ListenPort());
    WriteDebugLog(text, dlProcedure);
    emit ErrorListEntry(text);
}

void DlsHost::ZIRRemoveService(const QString& LogName)
{
    m_server->RemoveService(LogName);
    // With the last service gone the port is released and a pending retry dropped, so the timer
    // does not reopen a server that nobody uses.
    if (m_server->ServiceCount() <= 0) {
        m_server->EndListen();
        m_retry->stop();
        m_retryDelayMs = 0;
    }
}

void DlsHost::ZIRChangeServicePassword(const QString& ZIRServiceName, const QString& ZIRServicePassword)
{
    m_server->ChangeServicePassword(ZIRServiceName, ZIRServicePassword, ZIRServicePassword);
}

// Stops at the first log with DLS logging on. A log that throws counts as having it off, and the
// search goes on with the next.
bool DlsHost::ZIRUpdateSettings()
{
    bool visible = false;
    const qint16 count = m_logs.GetLogCount();
    for (qint16 n = 1; n <= count && n > 0 && !visible; ++n) {
        try {
            const CLogRecorder* r = m_logs.GetLogRecorder(n);
            visible = r && r->Log() && r->Log()->ZIREnabled();
        } catch (const std::exception& e) {
            WriteDebugLog(QStringLiteral("ZIRUpdateSettings: log %1: %2").arg(n).arg(QString::fromLocal8Bit(e.what())), dlProcedure);
        }
    }
    emit ZirLogMenuVisible(visible);
    return visible;
}

void DlsHost::Shutdown()
{
    if (!m_server)
        return;
    // The timer goes first, so that it cannot start listening again. The access log and the peers
    // file are flushed last, to include what the closing connections still bring in.
    m_retry->stop();
    m_retryDelayMs = 0;
    m_server->EndListen();
    m_server->TerminateConnections();
    m_accessLog.FlushSummary();
    m_knownPeers.Flush();
}
