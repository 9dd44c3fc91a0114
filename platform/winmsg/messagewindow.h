// Text messages between programs in place of WM_COPYDATA. A MessageWindow listens on a local socket
// named from its title (and the user id) in $XDG_RUNTIME_DIR, and on a second one named from its
// decimal handle(). Frames are a 4-byte big-endian length followed by UTF-8 text; several senders and
// several messages per connection are handled, in order.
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
signals:
    void textReceived(const QString& text);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Sends text to the window with this title, or with this decimal handle. False when no such window
// listens or the text could not be delivered within timeoutMs.
bool sendCopyDataText(const QString& target, const QString& text, int timeoutMs = 2000);

}  // namespace platform
