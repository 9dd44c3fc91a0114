// The DLS text client control: one connection to a DLS text server, version check and service
// log-on, texts and clears on the host's request, keep-alive and text refresh, outcomes as signals.
#pragma once

#include "Common/Components/DlsLink/dlslinereader.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <deque>

class QTcpSocket;
namespace platform { class ClockTimer; }

enum ZIRStatus : qint32 {
    ZIRClosed = 0,
    ZIRClosing = 10,
    ZIRConnecting = 20,
    ZIRConnected = 30,
    ZIRLoggingOn = 80,
    ZIRLoggedOn = 100,
};

enum ZIRResult : qint32 {
    DABRSuccess = 0,
    DABRInvalidState = 1,
};

class ZIRClient : public QObject {
    Q_OBJECT
public:
    explicit ZIRClient(QObject* parent = nullptr);
    ~ZIRClient() override;

    // Persisted properties "TimeOut", "PollInterval", "MsgPollInterval" (read back through the setters).
    void InitProperties();
    void ReadProperties(const QVariantMap& bag);
    QVariantMap WriteProperties() const;

    ZIRStatus State() const { return m_state; }
    QString ServerAddress() const;
    QString ServerAddressIP() const;
    int ServerPort() const;   // 0-65535
    qint16 TimeOut() const { return m_timeOut; }
    void setTimeOut(qint16 seconds);   // 1-300
    QString ServerVersion() const;
    qint16 PollInterval() const { return m_pollInterval; }
    void setPollInterval(qint16 seconds);   // 1-60
    ZIRResult Connect(const QString& ipAddress, int port = 4000);
    bool CheckVersion(const QString& version);
    void ServiceLogin(const QString& ServiceName, const QString& servicePassword);
    void SetDLS(const QString& msg);
    void ClearDLS();
    ZIRResult CloseConnection();
    qint16 MsgPollInterval() const { return m_msgPollInterval; }
    void setMsgPollInterval(qint16 seconds);   // 1-60

    // Requests sent and not yet answered (tests and diagnostics).
    int pendingRequests() const { return int(m_pending.size()); }

signals:
    void Connected();
    void ConnectFailure();
    void Closed();
    void SetDLSSuccess();
    void SetDLSFailure();
    void ClearDLSSuccess();
    void ClearDLSFailure();
    void LoginSuccess();
    void LoginFailure();
    void VersionSuccess(QString& version);
    void VersionFailure(QString& version);
    void PropertyChanged(const QString& name);

private:
    enum class Request { Version, Login, Text, Clear };
    struct Sent {
        Request kind;
        bool refresh = false;   // a text re-sent by the refresh timer: its answer raises nothing
    };

    void onConnected();
    void onReadyRead();
    void onSocketGone();
    void onTimeOut();
    void onKeepAlive();
    void onRefresh();
    void handleLine(const QByteArray& line);
    void settle(bool ok);
    void failAllPending();
    bool socketConnected() const;
    bool awaiting(Request kind) const;
    bool awaitingTimedAnswer() const;
    void send(const QByteArray& bytes);
    void sendText(const QString& msg, bool refresh);
    void restartTimeOut();
    void dropSocket();
    void resetConnectionState();

    ZIRStatus m_state = ZIRClosed;
    qint16 m_timeOut = 10;
    qint16 m_pollInterval = 20;
    qint16 m_msgPollInterval = 15;
    QString m_version;      // the version text behind ServerVersion
    QString m_lastText;
    bool m_tcpUp = false;   // the TCP connection of the current attempt has been made
    std::deque<Sent> m_pending;
    DlsLineReader m_reader;
    QTcpSocket* m_socket = nullptr;
    platform::ClockTimer* m_tmrTimeOut = nullptr;
    platform::ClockTimer* m_tmrKeepAlive = nullptr;
    platform::ClockTimer* m_tmrKeepMsgAlive = nullptr;
    bool m_ending = false;
    bool m_ignoreSocket = false;
};
