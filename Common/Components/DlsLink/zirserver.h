// The DLS text server control: listens for DLS clients, keeps a table of named services with
// passwords and texts, and reports every change of a service to its host as a signal.
#pragma once

#include "Common/Components/DlsLink/dlslinereader.h"
#include "Common/Components/DlsLink/failedlogonrate.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QVector>

#include <array>
#include <map>

class QTcpServer;
class QTcpSocket;
namespace platform { class ClockTimer; }

struct DLSService {
    QString Name;        // empty: the slot is blank
    QString Password;
    qint16 Connection = -1;   // client slot logged on, -1 none
    QString CurrentText;
    QString DefaultText;
};

class ZIRServer : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxClients = 50;
    static constexpr int kDefaultMsgTimeOut = 15;
    // Answers a connection may leave unread: beyond this the peer is not reading what it asks for,
    // and the connection is dropped so it cannot fill the program's memory.
    static constexpr qint64 kMaxPendingOutput = 64 * 1024;
    // A connection that has not logged on this long after connecting (or after its service went) is
    // dropped, so slots held without progress come free for the playout systems.
    static constexpr int kIdleTimeoutMs = 30000;
    // Connections from one address that have not logged on: a peer that reconnects as soon as it is
    // dropped holds no more than these, and the other slots stay for the playout systems.
    static constexpr int kMaxWaitingPerAddress = 8;
    // Addresses remembered for having logged on (the host may keep them across a restart:
    // knownPeers, rememberPeers); when every slot is taken, a connection from one of them takes the
    // slot of the longest waiting connection from an address that never has.
    static constexpr int kMaxKnownPeers = 256;
    // Slots that connections from addresses that have never logged on cannot take, however many
    // addresses they come from: kept for the playout systems that have. When the others are
    // taken, a connection from an address holding fewer of them takes the slot of the longest
    // waiting connection from the address holding the most, so a few addresses cannot keep every
    // newcomer out; one from an address that holds none always takes a slot (once every address
    // holds one, the longest waiting stranger's), so many addresses cannot either.
    // A crowd guessing passwords holds every slot with failed log-ons waiting for their answers: a
    // newcomer from an address that has not failed to log on lately takes the slot of the longest
    // waiting all the same, whether it has guessed or not. A failed log-on that goes so is told
    // (ClientLogin failed) at once, without an answer to its peer, and keeps its turn in the
    // failure rate, so the answers keep their pace; its place among the strangers' slots goes with
    // the slot. An address that has failed lately, or taken such a slot lately (kForgetFailuresMs),
    // takes no failed log-on's slot, nor that of a connection younger than kLogOnGraceMs (a newcomer
    // logging on): a crowd gets at most one slot per address so, and one guess per address checked
    // past the rate, each paid for by its turn (while fewer than kMaxFailingAddresses turns are
    // owed). A peer that has logged on before takes a failed log-on's slot when there is no other.
    static constexpr int kSlotsKeptForKnownPeers = 10;
    // A connection that has not logged on this long after connecting is not spared for an address
    // that has failed lately: time for a playout system to log on.
    static constexpr int kLogOnGraceMs = 1000;
    // After a failed log-on, the next log-on from that address is checked only this long after the
    // failure, twice as long after each further one, at most kLongestLogOnDelayMs; an address's
    // failures are forgotten kForgetFailuresMs after its last one. Guesses cost time, and the
    // access log grows slowly.
    static constexpr int kFirstLogOnDelayMs = 1000;
    static constexpr int kLongestLogOnDelayMs = 60000;
    static constexpr int kForgetFailuresMs = 15 * 60 * 1000;
    static constexpr int kMaxFailingAddresses = 4096;
    // Failed log-ons over every address are answered kFailedLogOnBurst at once, then one every
    // kFailedLogOnIntervalMs. Beyond that, the answer to a failed log-on from an address that has
    // never logged on waits its turn (the longest waiting first), its connection held meanwhile, so
    // a crowd of guesses is answered slowly. A right password is answered at once, whatever others
    // failed; peers that have logged on before are never kept waiting by others' failures.
    static constexpr int kFailedLogOnBurst = 10;
    static constexpr int kFailedLogOnIntervalMs = 2000;

    explicit ZIRServer(QObject* parent = nullptr);
    ~ZIRServer() override;

    // Persisted properties ("ListenPort", "MsgTimeOut"), each written only when not its default.
    void InitProperties();
    void ReadProperties(const QVariantMap& bag);
    QVariantMap WriteProperties() const;

    // 1-65535; other values are refused and the port stays. Takes effect at the next Listen.
    int ListenPort() const { return m_listenPort; }
    void setListenPort(int port);
    bool AddService(const QString& ServiceName, const QString& servicePassword, const QString& defaultMessage);
    bool RemoveService(const QString& ServiceName);
    // Raises RaisedError when the port cannot be listened on (taken, or already listening).
    void Listen();
    void EndListen();
    void TerminateConnections();
    bool ChangeServicePassword(const QString& ServiceName, const QString& newPass, const QString& confirmPass);
    qint32 MsgTimeOut() const { return m_msgTimeOut; }
    void setMsgTimeOut(qint32 seconds);   // negative values store 0
    qint16 ServiceCount() const;
    QString ServiceName(qint16& Index) const;

    // Beyond the documented members: state a host or a test may read.
    bool isListening() const;
    quint16 serverPort() const;   // the port actually listened on (useful with port 0 in tests)
    int connectionCount() const;
    QString currentText(const QString& service) const;
    qint64 bytesReceived() const { return m_bytesReceived; }   // over every connection
    // Answer bytes waiting to be sent, over every open connection.
    qint64 pendingOutput() const;
    // The most answer bytes one connection ever had waiting, since the control was made.
    qint64 largestPendingOutput() const { return m_largestPending; }
    // Connections dropped for unread answers or for lack of progress.
    int droppedConnections() const { return m_dropped; }
    // Connections turned away when they came (every slot taken, or too many waiting from their address).
    int refusedConnections() const { return m_refused; }
    // Connections whose log-on waits for the delay that earlier failures from their address earned,
    // or whose failed log-on waits for its answer while failures over every address are at their rate.
    int delayedLogOns() const;
    // Of those, the failed ones that wait for their turn to be answered (not counting those whose
    // connection ended before it, which keep their turn).
    int logOnsWaitingForTurn() const;
    // The addresses that have logged on, the least recent first.
    QStringList knownPeers() const;
    // Addresses that logged on before (e.g. before a restart), the least recent first: known as
    // if they had logged on before any address logs on here.
    void rememberPeers(const QStringList& addresses);

signals:
    void DataArrival(const QString& data);   // passwords appear as "****"
    void ClientLogin(const QString& service, bool Successfull, const QString& SourceIP, QString& SourceName);
    void ClientTerminate(const QString& service);
    void SetDLS(const QString& service, const QString& DLSText);
    void ClearDLS(const QString& service, const QString& DefaultText);
    void PropertyChanged(const QString& name);
    // An address became known, or was forgotten to make room (knownPeers).
    void KnownPeersChanged();

private:
    struct Client {
        QPointer<QTcpSocket> socket;
        DlsLineReader reader;
        int service = -1;           // index into m_services, -1 none
        bool hasServiceName = false;
        QByteArray serviceName;     // from the SERVICE line, kept until the PASSWORD line
        bool resetOn = false;       // the text time-out runs
        qint64 lastSetMs = 0;       // monotonic time of the latest accepted SET_DLS
        quint64 generation = 0;     // changes whenever the slot's connection changes
        platform::ClockTimer* idle = nullptr;   // no log-on within kIdleTimeoutMs of connecting or of leaving a service
        QString address;            // the peer's, as peerAddressText gives it
        qint64 connectedMs = 0;     // monotonic time the connection came
        bool held = false;          // a PASSWORD line waits in heldLine for its address's delay, or its
                                    // failure for its answer; the later lines stay unread meanwhile
        QByteArray heldLine;
        platform::ClockTimer* hold = nullptr;   // ends the wait of heldLine for the address's delay
        bool waitsForTurn = false;  // a failed log-on waits for room in the failure rate to be answered
        qint64 waitingSinceMs = 0;  // monotonic time it began to wait for its turn
        QString failedService;      // the failed log-on's service name and the peer's, for its answer
        QString failedHost;
        bool givenUp = false;       // dropped for another's slot: its place among the strangers' goes too
    };
    struct Failures {
        int count = 0;
        qint64 lastMs = 0;          // monotonic time of the latest failure, or of taking a failed log-on's slot
        qint64 nextLogOnMs = 0;     // no log-on from the address is answered before this
    };

    void onNewConnection();
    void onReadyRead(int slot);
    // Handles the complete lines waiting in the slot's reader; false when the connection ended or a
    // line waits for its delay.
    bool handleLines(int slot);
    // A refused connection is aborted at once; the reason goes to the debug log.
    void refuse(QTcpSocket* s, const QString& why);
    // Open connections for which pred holds.
    template <typename Pred>
    int countClients(Pred pred) const;
    int waitingFrom(const QString& address) const;
    bool isKnownPeer(const QString& address) const { return m_knownPeers.contains(address); }
    // Connections that have not logged on, from addresses that never have.
    bool isStranger(const Client& c) const;
    int strangerCount() const;
    int freeSlot() const;
    // Frees a slot for a peer that has logged on before: drops the longest waiting connection from
    // an address that never has, one that has made no guess before a failed log-on waiting for its
    // answer (giveUpSlot). -1 when there is none.
    int slotForKnownPeer();
    // Frees a slot for a connection from an address that has never logged on: drops the longest
    // waiting connection of the address that holds the most, when that is at least two more than
    // the newcomer's (never a failed log-on waiting for its answer); for an address that holds
    // none, the longest waiting stranger's when every address holds one (as kSlotsKeptForKnownPeers
    // tells). -1 otherwise.
    int slotForNewAddress(const QString& address);
    // The stranger to drop among those allowed: the longest waiting of the address holding the
    // most, with how many that address holds; -1 when none is allowed.
    template <typename Allowed>
    int strangerToDrop(Allowed allowed, int* held) const;
    // Drops the connection for another's slot; a failed log-on waiting for its answer is told and
    // keeps its turn, but not its place among the strangers' slots. The slot, or -1.
    int giveUpSlot(int slot, const QString& why);
    // The address has failed to log on, or taken a failed log-on's slot, within kForgetFailuresMs.
    bool onRecord(const QString& address) const;
    // A failed log-on from an address that has never logged on waits for its answer while the
    // failure rate is spent or others wait before it; true when it now waits.
    bool waitForTurn(int slot, const QString& service, const QString& host);
    // Answers a failed log-on: FAIL, the connection closed, the failure told.
    void answerFailure(int slot, const QString& service, const QString& ip, const QString& host);
    int longestWaitingForTurn() const;
    void armTurnTimer();
    // Answers the longest waiting failed log-ons while the failure rate has room, then waits for
    // the next room.
    void onTurn();
    qint64 logOnDelay(const QString& address);
    // The address's record, made (room made for it) when there is none; failures long past forgotten.
    Failures& failuresOf(const QString& address, qint64 now);
    void noteFailure(const QString& address);
    void noteLogOn(const QString& address);
    void onHoldEnd(int slot);
    void onClosed(int slot);
    void handleLine(int slot, const QByteArray& line);
    void onResetTick();
    void answer(int slot, const char* word);
    void closeSlot(int slot);
    // Ends a connection that misbehaves, with a debug line: logged off as when the peer closes, and
    // whatever it has not read is thrown away.
    void dropSlot(int slot, const QString& why);
    void restartIdle(int slot);
    void onIdle(int slot);
    void logOff(int slot);
    void updateResetTimer();
    QString maskPasswords(int slot, const QByteArray& chunk) const;
    int findService(const QString& name) const;
    static QString peerAddressText(const QTcpSocket* socket);

    int m_listenPort = 4000;
    qint32 m_msgTimeOut = kDefaultMsgTimeOut;
    QVector<DLSService> m_services;   // slot n is m_services[n - 1]
    std::array<Client, kMaxClients + 1> m_clients;   // index 0 unused (the listener)
    QTcpServer* m_server = nullptr;
    platform::ClockTimer* m_resetTimer = nullptr;
    quint64 m_generationCounter = 0;
    qint64 m_bytesReceived = 0;
    qint64 m_largestPending = 0;
    int m_dropped = 0;
    int m_refused = 0;
    QHash<QString, qint64> m_knownPeers;     // address -> monotonic time of its latest log-on
    QHash<QString, Failures> m_failures;     // by address
    FailedLogOnRate m_failureRate{kFailedLogOnBurst, kFailedLogOnIntervalMs};
    platform::ClockTimer* m_turnTimer = nullptr;   // the failure rate has room again
    // Failed log-ons whose connection ended before their answer: when each began to wait, and
    // whether it holds its place among the strangers' slots until its turn (one whose slot went to
    // another does not). Each keeps its turn.
    std::multimap<qint64, bool> m_abandonedFailures;
    int m_abandonedPlaces = 0;   // of those, the ones holding their place
};
