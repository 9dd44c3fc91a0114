// Moves or copies the contents of one log folder into another without ever losing a file.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>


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

// Runs one transfer off the event loop (OffLoop) so the loop (and every other log) goes on; its end
// comes back on the loop (finished). A job runs once: a cancel asked for before it starts stops it
// at once. The worker keeps nothing of the job: a job that goes cancels its transfer, which ends on
// its own.
class FolderTransferJob : public QObject {
    Q_OBJECT
public:
    // The most a transfer may go without progress while a window waits for it (runAndWait).
    static constexpr int kStallMs = 60000;

    explicit FolderTransferJob(QObject* parent = nullptr);
    ~FolderTransferJob() override;

    void start(const QString& from, const QString& to, FolderTransfer::Mode mode,
               const FolderTransfer::Options& options = {});
    void cancel();
    bool isRunning() const { return m_running; }
    FolderTransfer::Result result() const { return m_result; }

    // Starts the transfer and waits for it (LoopWait, the operator's input going on: a progress box
    // may cancel it) until it ends, or kStallMs pass without progress, or the program's loop ends:
    // then the transfer is cancelled and the result says why it was not done.
    FolderTransfer::Result runAndWait(const QString& from, const QString& to, FolderTransfer::Mode mode,
                                      const FolderTransfer::Options& options = {});

signals:
    void progress(qint64 done, qint64 total);
    void finished();

private:
    struct Shared;   // what the job and its worker share
    std::shared_ptr<Shared> m_shared;
    QFutureWatcher<FolderTransfer::Result>* m_watcher;
    bool m_running = false;
    FolderTransfer::Result m_result;
};
