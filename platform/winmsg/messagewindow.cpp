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

#include <unistd.h>

namespace platform {

namespace {

constexpr quint32 kMaxFrame = 64u * 1024u * 1024u;
constexpr char kAck = 0x06;

QString runtimeDir()
{
    QString dir = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (dir.isEmpty() || !QDir(dir).exists())
        dir = QDir::tempPath();
    return dir;
}

QString socketPath(const QString& leaf)
{
    return runtimeDir() + QStringLiteral("/arvo-msg-%1-").arg(::getuid()) + leaf;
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
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (QFileInfo::exists(path)) {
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
};

MessageWindow::MessageWindow(const QString& title, QObject* parent)
    : QObject(parent), d(std::make_unique<Private>())
{
    d->title = title;
    auto accept = [this](QLocalServer* server) {
        while (QLocalSocket* s = server->nextPendingConnection()) {
            s->setParent(this);
            d->buffers.insert(s, QByteArray());
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                QByteArray& buf = d->buffers[s];
                buf += s->readAll();
                while (buf.size() >= 4) {
                    const quint32 len = qFromBigEndian<quint32>(buf.constData());
                    if (len > kMaxFrame) {   // not one of ours: drop the connection
                        buf.clear();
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

    if (!title.isEmpty() && listenOn(&d->titleServer, socketPath(titleLeaf(title)))) {
        QMutexLocker lock(&g_localMutex);
        localWindows().insert(d->titleServer.fullServerName(), this);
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

bool sendCopyDataText(const QString& target, const QString& text, int timeoutMs)
{
    if (target.isEmpty())
        return false;
    const QString path = isHandle(target) ? socketPath(handleLeaf(target.toLongLong())) : socketPath(titleLeaf(target));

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
    const QByteArray bytes = frame(text);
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
