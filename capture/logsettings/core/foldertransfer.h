// Moves or copies the contents of one log folder into another without ever losing a file.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

class QThread;

struct FolderTransferOptions {
    bool forceCopy = false;         // take the copy path even on one file system (tests)
    QStringList replaceable;        // top-level names New may hold that the transfer replaces
};

class FolderTransfer {
public:
    enum class Mode { Move, Copy };
    using Options = FolderTransferOptions;
    struct Result {
        bool ok = false;
        bool cancelled = false;
        bool renamed = false;           // done by renames on one file system
        QString error;                  // why it did not happen (nothing changed then)
        int files = 0;
        qint64 bytes = 0;
    };
    using Progress = std::function<void(qint64 done, qint64 total)>;

    // Why from cannot go into to, or "" when it can: New equal to Old, inside it or holding it, a
    // symbolic link or something that is neither a file nor a folder in Old, New being a link, or a
    // name on both sides (other than the replaceable ones).
    static QString Refusal(const QString& from, const QString& to, const QStringList& replaceable = {});

    // One file system and Move: renames. Otherwise every file is copied under a temporary name, read
    // back and compared, and only when all are in place renamed to its own name; a move then deletes
    // the originals. Cancel (or a failure) before the renames removes what was copied and leaves Old
    // untouched. Runs on the calling thread; cancel and progress may be used from another one.
    static Result Run(const QString& from, const QString& to, Mode mode, const Options& options = {},
                      const std::atomic_bool* cancel = nullptr, const Progress& progress = {});

    // Deletes everything inside folder (links are removed, never followed); the folder stays.
    static bool ClearFolder(const QString& folder);
};

// Runs one transfer on a worker thread so the event loop (and every other log) goes on. A job runs once:
// a cancel asked for before it starts stops it at once.
class FolderTransferJob : public QObject {
    Q_OBJECT
public:
    explicit FolderTransferJob(QObject* parent = nullptr);
    ~FolderTransferJob() override;

    void start(const QString& from, const QString& to, FolderTransfer::Mode mode,
               const FolderTransfer::Options& options = {});
    void cancel() { m_cancel = true; }
    bool isRunning() const { return m_running; }
    FolderTransfer::Result result() const { return m_result; }

    // Starts the transfer and turns the event loop until it ends (the operator may cancel meanwhile).
    FolderTransfer::Result runAndWait(const QString& from, const QString& to, FolderTransfer::Mode mode,
                                      const FolderTransfer::Options& options = {});

signals:
    void progress(qint64 done, qint64 total);
    void finished();

private:
    std::atomic_bool m_cancel{false};
    bool m_running = false;
    QThread* m_thread = nullptr;
    FolderTransfer::Result m_result;
};
