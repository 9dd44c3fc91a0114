// The capture program's DLS text server: every log with DLS logging registers its service on it;
// each event of the server goes to the log windows whose service name matches (without regard to
// case) and into the DLS access log. A port that cannot be listened on (another program holds it,
// and could take the playout systems' log-ons) is reported as a start-up failure and tried again
// with a growing pause. The addresses that have logged on are kept across a restart (the known
// peers file beside the access logs' folder), so a crowd of strangers cannot keep the station's
// playout systems out after one.
#pragma once

#include "capture/shell/audio/logrecorderlookup.h"
#include "capture/shell/dls/knownpeersfile.h"
#include "capture/shell/dls/ziraccesslog.h"

#include <QObject>
#include <QString>

#include <memory>

class ZIRServer;
namespace platform { class ClockTimer; }

class DlsHost : public QObject {
    Q_OBJECT
public:
    // accessLogFolder: empty for the capture program's "ZIR Access Logs". The known peers file sits
    // in the folder that holds it.
    explicit DlsHost(LogRecorderLookup& logs, const QString& accessLogFolder = QString(), QObject* parent = nullptr);
    ~DlsHost() override;

    // The log window parent contract's share.
    void ZIRAddService(const QString& ZIRServiceName, const QString& ZIRServicePassword, const QString& DefaultText);
    void ZIRRemoveService(const QString& LogName);
    void ZIRChangeServicePassword(const QString& ZIRServiceName, const QString& ZIRServicePassword);
    // Whether the access log's menu entry shows: at least one log has DLS logging on.
    bool ZIRUpdateSettings();
    // Program end: stop listening, drop every connection and write the access log's pending summary.
    void Shutdown();

    ZIRServer& dbsService() const { return *m_server; }
    ZirAccessLog& AccessLog() { return m_accessLog; }
    KnownPeersFile& KnownPeers() { return m_knownPeers; }
    // "<the access logs' parent folder>/Known DLS Peers"
    static QString KnownPeersFileFor(const QString& accessLogFolder);

signals:
    // To the log window of logNum (the main window connects them to the log windows).
    void BounceSetDLS(qint16 logNum, const QString& DLSText);
    void BounceClearDLS(qint16 logNum, const QString& DefaultText);
    void BounceClientLogin(qint16 logNum);
    void BounceClientTerminate(qint16 logNum);
    // A line for the error list window.
    void ErrorListEntry(const QString& text);
    // The access log menu entry shows or hides.
    void ZirLogMenuVisible(bool visible);
    // An e-mail to the administrators (subject, an HTML body), as for any start-up failure.
    void AdminNotice(const QString& subject, const QString& body);

private:
    template <typename Bounce>
    void route(const QString& event, const QString& service, const QStringList& details, Bounce bounce);

    // Listening failed after its restart: say so once (error list, debug log, administrators) and
    // keep trying, less often each time, until the port is ours or no service is left.
    void listenFailed(const QString& description);
    void retryListen();
    void listenRecovered();

    LogRecorderLookup& m_logs;
    std::unique_ptr<ZIRServer> m_server;
    ZirAccessLog m_accessLog;
    KnownPeersFile m_knownPeers;
    platform::ClockTimer* m_retry = nullptr;
    int m_retryDelayMs = 0;   // 0: not retrying
};
