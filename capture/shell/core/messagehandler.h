// The capture program's receiving end of the text messages between programs: the endpoint
// "HarvestorMsgHandler". It follows which log the log processor works on, reports the log
// processor's and the e-mail sender's failures in the error list and records the log processor's
// answer to a status question.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace platform {
class MessageWindow;
}
class ErrorList;

class MessageHandler : public QObject {
    Q_OBJECT
public:
    // listen false: no endpoint (tests that feed texts straight in).
    explicit MessageHandler(ErrorList* errors = nullptr, bool listen = true, QObject* parent = nullptr);
    ~MessageHandler() override;

    // The decimal handle other programs are given ("/hwnd:"); 0 when not listening.
    qint64 handle() const;
    bool isListening() const;

    // Handles one text as if it had arrived.
    void CopyDataReceived(const QString& sMsg);
    // The program's end: the endpoint closes without a call on the runtime folder on this thread
    // (MessageWindow::closeForTheEnd).
    void CloseForTheEnd();

    // While this says true (the splash window is up), every message is dropped unread.
    std::function<bool()> splashLoaded;

    // The log the log processor last reported with "ACTIVE" (0: none).
    qint32 ActiveLog() const { return m_activeLog; }
    bool LogProcResponded() const { return m_logProcResponded; }
    QDateTime LogProcLastActive() const { return m_logProcLastActive; }

    enum class ChooserForm { Active, Idle };
    // The folder chooser rule for one open settings dialog: true = lock its folder chooser,
    // false = unlock it, nothing = leave it as it is.
    static std::optional<bool> ChooserLocked(ChooserForm form, bool logRunning, qint32 dialogLogNum, qint32 activeLog);

signals:
    // Open settings dialogs apply ChooserLocked for their own log.
    void folderChooserRule(MessageHandler::ChooserForm form, qint32 activeLog);
    void textHandled(const QString& text);

private:
    void handle(const QString& sMsg);
    ErrorList& errors();

    ErrorList* m_errors;
    std::unique_ptr<platform::MessageWindow> m_window;
    qint32 m_activeLog = 0;
    bool m_logProcResponded = false;
    QDateTime m_logProcLastActive;
};
