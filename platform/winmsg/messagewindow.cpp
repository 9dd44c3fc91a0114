// Text messages between programs over local sockets, addressed by window title or handle.
#include "platform/winmsg/messagewindow.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QRandomGenerator>
#include <QThread>
#include <QtEndian>

#include <QTimer>

#include <atomic>
#include <thread>
#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/errors/diagnostics.h"
#include "platform/winmsg/privatefolder.h"

namespace platform {

namespace {

// Messages are short texts (commands, progress); a frame past this is not one of ours.
constexpr quint32 kMaxFrame = 1024u * 1024u;
constexpr char kAck = 0x06;
std::atomic<int> g_partialFrameTimeoutMs{5000};

QString socketPath(const QString& leaf, QString* problem = nullptr)
{
    const QString folder = privateRuntimeFolder(problem);
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + leaf;
}

// The user at the other end of a connected local socket; -1 when unknown.
qint64 peerUser(const QLocalSocket& socket)
{
    const qintptr fd = socket.socketDescriptor();
    if (fd < 0)
        return -1;
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return -1;
    return qint64(cred.uid);
}

// Titles are found without regard to case, as windows are; the name is made from the folded title.
QString titleLeaf(const QString& title)
{
    const QString folded = title.toCaseFolded();
    QString leaf;
    for (const char c : folded.toUtf8()) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
            || c == '_' || c == '-';
        if (plain)
            leaf += QLatin1Char(c);
        else
            leaf += QStringLiteral("%%1").arg(uint(uchar(c)), 2, 16, QLatin1Char('0'));
    }
    // Socket paths are short; long titles are named by their digest.
    if (leaf.size() > 48)
        leaf = QStringLiteral("t") + QString::fromLatin1(QCryptographicHash::hash(folded.toUtf8(), QCryptographicHash::Sha1).toHex().left(24));
    return QStringLiteral("t-") + leaf;
}

QString handleLeaf(qint64 handle)
{
    return QStringLiteral("h%1").arg(handle);
}

bool isHandle(const QString& target)
{
    if (target.isEmpty())
        return false;
    for (QChar c : target) {
        if (!c.isDigit())
            return false;
    }
    return true;
}

QByteArray frame(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(quint32(utf8.size()), out.data());
    return out + utf8;
}

// Windows of this process, by socket path, so that a message to one of them is handed over directly.
QMutex g_localMutex;
QHash<QString, QPointer<MessageWindow>>& localWindows()
{
    static QHash<QString, QPointer<MessageWindow>> map;
    return map;
}

// Listens on path; a socket file left by a process that is gone is taken over.
bool listenOn(QLocalServer* server, const QString& path)
{
    if (path.isEmpty())
        return false;
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(500)) {
            probe.abort();
            return false;   // a live window owns the name
        }
        QLocalServer::removeServer(path);
    }
    return server->listen(path);
}

}  // namespace

struct MessageWindow::Private {
    QString title;
    qint64 handle = 0;
    QLocalServer titleServer;
    QLocalServer handleServer;
    QHash<QLocalSocket*, QByteArray> buffers;
    bool ownsTitle = false;
};

MessageWindow::MessageWindow(const QString& title, QObject* parent)
    : QObject(parent), d(std::make_unique<Private>())
{
    d->title = title;
    auto accept = [this](QLocalServer* server) {
        while (QLocalSocket* s = server->nextPendingConnection()) {
            s->setParent(this);
            // Only this user's programs may talk to the window.
            const qint64 peer = peerUser(*s);
            if (peer != qint64(::geteuid())) {
                diagnostic(QStringLiteral("Message window \"%1\": connection from user %2 refused").arg(d->title).arg(peer));
                s->abort();
                s->deleteLater();
                continue;
            }
            d->buffers.insert(s, QByteArray());
            // A connection that stops half way through a frame is dropped after a while, so no
            // sender can hold the window's memory or connections for ever.
            auto* stall = new QTimer(s);
            stall->setSingleShot(true);
            connect(stall, &QTimer::timeout, s, [this, s] {
                diagnostic(QStringLiteral("Message window \"%1\": half-sent message timed out").arg(d->title));
                d->buffers.remove(s);
                s->abort();
            });
            connect(s, &QLocalSocket::readyRead, this, [this, s, stall] {
                QByteArray& buf = d->buffers[s];
                buf += s->readAll();
                while (buf.size() >= 4) {
                    const quint32 len = qFromBigEndian<quint32>(buf.constData());
                    if (len > kMaxFrame) {   // not one of ours: drop the connection
                        diagnostic(QStringLiteral("Message window \"%1\": frame of %2 bytes refused").arg(d->title).arg(len));
                        buf.clear();
                        stall->stop();
                        s->abort();
                        return;
                    }
                    if (quint32(buf.size()) < 4 + len)
                        break;
                    const QString text = QString::fromUtf8(buf.constData() + 4, qsizetype(len));
                    buf.remove(0, 4 + qsizetype(len));
                    QPointer<QLocalSocket> guard(s);
                    emit textReceived(text);
                    if (!guard)
                        return;
                    s->write(&kAck, 1);
                    s->flush();
                }
                if (buf.isEmpty())
                    stall->stop();
                else if (!stall->isActive())
                    stall->start(g_partialFrameTimeoutMs.load());
            });
            connect(s, &QLocalSocket::disconnected, this, [this, s] {
                d->buffers.remove(s);
                s->deleteLater();
            });
            if (s->bytesAvailable() > 0)
                QMetaObject::invokeMethod(s, "readyRead", Qt::QueuedConnection);
        }
    };
    connect(&d->titleServer, &QLocalServer::newConnection, this, [accept, this] { accept(&d->titleServer); });
    connect(&d->handleServer, &QLocalServer::newConnection, this, [accept, this] { accept(&d->handleServer); });

    QString problem;
    const QString folder = privateRuntimeFolder(&problem);
    if (folder.isEmpty()) {
        diagnostic(QStringLiteral("Message window \"%1\" cannot receive messages: %2").arg(title, problem));
        return;
    }
    if (!title.isEmpty()) {
        if (listenOn(&d->titleServer, socketPath(titleLeaf(title)))) {
            d->ownsTitle = true;
            QMutexLocker lock(&g_localMutex);
            localWindows().insert(d->titleServer.fullServerName(), this);
        } else {
            diagnostic(QStringLiteral("Message window \"%1\": another window has this name; messages sent to the "
                                      "name do not reach this one")
                           .arg(title));
        }
    }
    for (int attempt = 0; attempt < 20; ++attempt) {
        const qint64 h = 1 + qint64(QRandomGenerator::global()->bounded(0x7FFFFFFE));
        if (listenOn(&d->handleServer, socketPath(handleLeaf(h)))) {
            d->handle = h;
            QMutexLocker lock(&g_localMutex);
            localWindows().insert(d->handleServer.fullServerName(), this);
            break;
        }
    }
}

MessageWindow::~MessageWindow()
{
    {
        QMutexLocker lock(&g_localMutex);
        if (d->titleServer.isListening())
            localWindows().remove(d->titleServer.fullServerName());
        if (d->handleServer.isListening())
            localWindows().remove(d->handleServer.fullServerName());
    }
    d->titleServer.close();
    d->handleServer.close();
}

void MessageWindow::closeForTheEnd()
{
    QStringList files;
    {
        QMutexLocker lock(&g_localMutex);
        for (QLocalServer* server : {&d->titleServer, &d->handleServer}) {
            if (!server->isListening())
                continue;
            localWindows().remove(server->fullServerName());
            files << server->fullServerName();
            // A server named in the file system removes its file as it closes: marked as one of the
            // abstract namespace, it only closes its socket, and the file goes below.
            server->setSocketOptions(server->socketOptions() | QLocalServer::AbstractNamespaceOption);
            server->close();
        }
    }
    if (files.isEmpty())
        return;
    std::thread([files] {
        for (const QString& file : files)
            ::unlink(QFile::encodeName(file).constData());
    }).detach();
}

QString MessageWindow::title() const
{
    return d->title;
}

qint64 MessageWindow::handle() const
{
    return d->handle;
}

bool MessageWindow::isListening() const
{
    return d->titleServer.isListening() || d->handleServer.isListening();
}

bool MessageWindow::ownsTitle() const
{
    return d->ownsTitle;
}

void MessageWindow::setPartialFrameTimeoutMs(int ms)
{
    g_partialFrameTimeoutMs = ms;
}

quint32 MessageWindow::maxFrameBytes()
{
    return kMaxFrame;
}

QString messageSocketFolder()
{
    return privateRuntimeFolder();
}

bool sendCopyDataText(const QString& target, const QString& text, int timeoutMs)
{
    if (target.isEmpty())
        return false;
    QString problem;
    const QString path = isHandle(target) ? socketPath(handleLeaf(target.toLongLong()), &problem)
                                          : socketPath(titleLeaf(target), &problem);
    if (path.isEmpty()) {
        diagnostic(QStringLiteral("Message to \"%1\" not sent: %2").arg(target, problem));
        return false;
    }

    {
        QMutexLocker lock(&g_localMutex);
        const QPointer<MessageWindow> local = localWindows().value(path);
        if (local) {
            MessageWindow* w = local.data();
            lock.unlock();
            // Same thread: handled at once, as a sent message is; another thread: queued, in order.
            if (w->thread() == QThread::currentThread())
                emit w->textReceived(text);
            else
                QMetaObject::invokeMethod(w, [w, text] { emit w->textReceived(text); }, Qt::QueuedConnection);
            return true;
        }
    }

    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    // Whatever answers must be a program of this user: text never goes to anyone else.
    if (const qint64 peer = peerUser(socket); peer != qint64(::geteuid())) {
        diagnostic(QStringLiteral("Message to \"%1\" not sent: the window belongs to user %2").arg(target).arg(peer));
        socket.abort();
        return false;
    }
    const QByteArray bytes = frame(text);
    if (quint32(bytes.size() - 4) > kMaxFrame)
        return false;
    if (socket.write(bytes) != bytes.size())
        return false;
    socket.flush();
    // Wait until the receiver has handled it, so that texts sent one after another arrive in order.
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    char ack = 0;
    const bool ok = socket.read(&ack, 1) == 1 && ack == kAck;
    socket.disconnectFromServer();
    return ok;
}

}  // namespace platform
