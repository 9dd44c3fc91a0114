// Dated copies of the capture program's settings: the capture key and its two data folders.
#pragma once

#include "platform/widgetry/loopwait.h"

#include <QDate>
#include <QString>
#include <QtGlobal>

#include <functional>

// One instance serves one call: it loads `Path`, `SmallestSet` and `Expiry` when made.
// The backup folder may be on a share: a backup and a restore read the store on the caller's thread
// and leave every call on a folder to a worker, the caller's loop turning meanwhile (LoopWait, at
// most `bound`; a folder that does not answer by then fails the call and says so in LastError).
// A backup is a folder "yyyymmdd hhnnss" inside `Path` holding "ArvoCapture.reg" (the store's text
// form of the capture key), and copies of "Remote Access Logs" and "Directory" when they exist.
// Backups hold the encoded e-mail password: their folders are 0700 and their files 0600.
class CBackup {
public:
    static constexpr const char* kExportName = "ArvoCapture.reg";
    // How long a backup or a restore waits for its folder.
    static constexpr LoopWait::Bound kFolderBound{20000};

    // Asks the operator for a backup folder ("" = cancelled). The window layer installs one; without
    // it every restore is cancelled.
    using FolderChooser = std::function<QString(qint64 ownerWindow, const QString& prompt, const QString& start)>;
    // Shows a refusal to the operator (the window layer installs a message box).
    using NoticeHandler = std::function<void(qint64 ownerWindow, const QString& text)>;
    static void SetFolderChooser(FolderChooser chooser);
    static void SetNoticeHandler(NoticeHandler handler);

    CBackup();
    ~CBackup();
    CBackup(const CBackup&) = delete;
    CBackup& operator=(const CBackup&) = delete;

    QString Path() const { return m_path; }
    void setPath(const QString& path) { m_path = path; }
    qint32 SmallestSet() const { return m_smallestSet; }
    void setSmallestSet(qint32 count) { m_smallestSet = count; }
    qint32 Expiry() const { return m_expiry; }
    void setExpiry(qint32 days) { m_expiry = days; }

    void Save();
    // Deletes the expired backups, on this thread (ExpiryWork, then ExpireBackups).
    void CheckBackupExpiry();
    // What the expiry takes from the store and the clock, read on the caller's thread; the backup
    // folder may be on a share, so ExpireBackups, which makes every call on it, runs where a wait
    // costs nothing (a worker, for the program's daily check).
    struct ExpiryCheck {
        QString root;
        QString protectedList;
        QDate today;
        qint32 expiry = 7;
    };
    ExpiryCheck ExpiryWork() const;
    static void ExpireBackups(const ExpiryCheck& check);
    bool CreateNewBackup(const LoopWait::Bound& bound = kFolderBound);
    // Lets the operator choose a backup and restores it; false when cancelled or refused.
    bool RestoreBackup(qint64 ownerWindow, const LoopWait::Bound& bound = kFolderBound);
    // The restore of one chosen folder: the capture key is replaced in one step, then the folders
    // are copied back. False, nothing changed, when the folder holds no usable export.
    bool RestoreFrom(const QString& folder, const LoopWait::Bound& bound = kFolderBound);

    // Why the last CreateNewBackup or RestoreFrom failed ("" after success).
    QString LastError() const { return m_lastError; }
    // The folder the last CreateNewBackup made.
    QString LastBackupFolder() const { return m_lastFolder; }

    static QString DefaultPath();                         // "<capture data folder>/Arvo Backup"
    static bool IsBackupName(const QString& name);        // "######## ######"
    static QString NoBackupText();                        // the refusal shown for a folder without a backup

private:
    QString m_path;
    qint32 m_smallestSet = 3;
    qint32 m_expiry = 7;
    QString m_lastError;
    QString m_lastFolder;
};
