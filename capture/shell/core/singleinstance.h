// One copy of the capture program per user: a lock held on a file in the user's runtime folder for
// the life of the process. The kernel drops the lock when the process ends, however it ends.
#pragma once

#include <QString>

class SingleInstance {
public:
    enum class Result { Acquired, AlreadyRunning, Failed };

    SingleInstance() = default;
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    Result acquire();
    void release();
    bool isHeld() const { return m_fd >= 0; }

    // "<runtime folder>/arvo-harvestor-<uid>.lock"; the runtime folder is $XDG_RUNTIME_DIR, else
    // the temporary folder.
    static QString lockFilePath();

private:
    int m_fd = -1;
};
