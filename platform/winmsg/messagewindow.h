// Text messages between programs in place of WM_COPYDATA. A MessageWindow listens on a local socket
// named from its title in this user's private folder (messageSocketFolder()), and on a second one
// named from its decimal handle(). Frames are a 4-byte big-endian length followed by UTF-8 text;
// several senders and several messages per connection are handled, in order. Both ends check that
// the other is a program of the same user.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace platform {

class MessageWindow : public QObject {
    Q_OBJECT
public:
    explicit MessageWindow(const QString& title, QObject* parent = nullptr);
    ~MessageWindow() override;
    QString title() const;
    qint64 handle() const;        // a decimal number that also reaches this window
    bool isListening() const;
    // False when another window already has the title (the window is then reachable by its
    // handle only; a debug line says so) or no message folder could be used.
    bool ownsTitle() const;

    // At the program's end: stops listening without a call on the runtime folder on this thread
    // (it may lie on a share that does not answer); the socket files are removed by a thread of
    // their own, which the process's end does not wait for. Nothing reaches the window from then on.
    void closeForTheEnd();

    // A connection holding part of a frame for this long is dropped (default 5000 ms; tests).
    static void setPartialFrameTimeoutMs(int ms);
    // Frames longer than this are refused and their connection dropped.
    static quint32 maxFrameBytes();
signals:
    void textReceived(const QString& text);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The folder of this user's message sockets: $XDG_RUNTIME_DIR (else the temporary folder) +
// "/arvo-msg-<uid>", created 0700. Empty when it is not a folder of this user closed to others:
// then no window listens and nothing is sent.
QString messageSocketFolder();

// Sends text to the window with this title, or with this decimal handle. False when no such window
// listens or the text could not be delivered within timeoutMs.
bool sendCopyDataText(const QString& target, const QString& text, int timeoutMs = 2000);

}  // namespace platform
