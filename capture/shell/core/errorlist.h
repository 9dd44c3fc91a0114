// The error list's logic: every failure the operator must see without being stopped goes
// through SetError, which appends a time-stamped entry, sets the client error and asks the
// window to come up. The client error survives restarts (`ClientError` under the capture key).
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class ErrorList : public QObject {
    Q_OBJECT
public:
    // The list keeps at most this many characters after an append; a longer one keeps its tail.
    static constexpr int kMaxChars = 20000;
    static constexpr int kKeepChars = 10000;

    explicit ErrorList(QObject* parent = nullptr);
    ~ErrorList() override;

    // The one list of the program (created on first use, like the window).
    static ErrorList& instance();
    static bool hasInstance();
    static void resetInstance();   // tests

    void SetError(const QString& sMsg);
    QString text() const { return m_text; }
    // One entry as appended: the local date and time, a blank, the text, CR LF CR LF.
    static QString entryFor(const QString& sMsg);

    bool ClientErrorSet() const { return m_clientErrorSet; }
    void setClientErrorSet(bool value);
    bool StopHeartBeatOnError() const { return m_stopHeartBeatOnError; }
    void setStopHeartBeatOnError(bool value) { m_stopHeartBeatOnError = value; }

    // "Clear Client Error": the flag off, the heartbeat as at start, the list emptied.
    void ClearClientError();

    // Reads the stored client error; stores it (through ProgramSettings).
    void Load();
    void Save() const;

    // The heartbeat's owner fills these: stop it on an error (when asked), restore it on a clear.
    std::function<void()> stopHeartbeat;
    std::function<void()> restoreHeartbeat;

signals:
    void entryAppended(const QString& wholeText);
    void clientErrorChanged(bool set);
    void showRequested();

private:
    QString m_text;
    bool m_clientErrorSet = false;
    bool m_stopHeartBeatOnError = false;
};
