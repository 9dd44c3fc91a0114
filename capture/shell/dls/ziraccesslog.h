// The DLS access log: every event of the DLS text server as one entry, shown in the access log
// window and appended to a text file of the entry's day in the "ZIR Access Logs" folder. The folder
// (in the program's data folder, which may lie on a share) is read and written by the program's
// workers, one entry after another, never by the event loop.
#pragma once

#include "capture/shell/dls/failedlogonsummary.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>

namespace platform { class ClockTimer; }

class ZirAccessLog : public QObject {
    Q_OBJECT
public:
    // The shown text is cut to its last kKeepChars when it grows beyond kMaxChars.
    static constexpr int kMaxChars = 32000;
    static constexpr int kKeepChars = 22000;
    // Network texts longer than this are cut in an entry.
    static constexpr int kMaxFieldChars = 512;
    // A day's file that would grow beyond this rolls over: it becomes the day's earlier file
    // (RolledFileFor, in place of the one before) and a new one begins, so a day takes at most
    // twice this on disk however many entries peers cause.
    static constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

    // folder: where the day files go (created when missing); empty: the capture program's folder.
    explicit ZirAccessLog(const QString& folder = QString(), QObject* parent = nullptr);
    // Writes the summary of failed log-ons still counted.
    ~ZirAccessLog() override;

    void WriteSetDLS(const QString& sService, const QString& sDLSText);
    void WriteClearDLS(const QString& sService);
    // A failed log-on beyond the first few of its minute is counted; the minute's summary entry is
    // written when it ends (FailedLogOnSummary).
    void WriteClientLogon(bool bSuccessful, const QString& sSourceIP, const QString& sSourceName, const QString& sService);
    void WriteClientLogOff(const QString& sService);

    // The shown entries; the first use asks for today's file, whose entries come before them once
    // read (textChanged).
    QString Text();
    QString Folder() const { return m_folder; }
    // "<folder>/<yyyy-mm-dd>.log"
    QString FileFor(const QDate& day) const;
    // "<folder>/<yyyy-mm-dd>.1.log": the day's entries before its file last rolled over.
    QString RolledFileFor(const QDate& day) const;
    // The roll-over size (kMaxFileBytes unless set; tests).
    void setMaxFileBytes(qint64 bytes) { m_maxFileBytes = bytes; }
    // A network text as it goes into an entry: control characters shown as "\xNN", cut to its limit.
    static QString Clean(const QString& text);
    // Writes the summary of the failed log-ons counted so far now, not at the end of their minute
    // (the program's end).
    void FlushSummary();
    // For tests: waits at most ms until every entry asked for so far is in its file.
    static bool WaitForFiles(int ms);

signals:
    void textChanged();

private:
    void load();
    void WriteLogLine(const QString& entry);
    // The entry with the time it is stamped with (and whose day file it goes to).
    void writeEntry(const QString& entry, const QDateTime& at);
    // Writes the failed log-ons' summary when its minute has ended.
    void writeDueSummary();
    void appendShown(const QString& text);

    QString m_folder;
    QString m_text;
    bool m_loaded = false;
    qint64 m_maxFileBytes = kMaxFileBytes;
    FailedLogOnSummary m_failures;
    platform::ClockTimer* m_summaryTimer = nullptr;   // the end of the counted failures' minute
};
