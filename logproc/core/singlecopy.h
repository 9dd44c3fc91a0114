// The log processor runs once per user: a lock held for the process's life, and the process id kept
// in LastProcessID under the log list key for the capture program.
#pragma once

#include <QString>

class SingleCopy {
public:
    SingleCopy() = default;
    ~SingleCopy();
    SingleCopy(const SingleCopy&) = delete;
    SingleCopy& operator=(const SingleCopy&) = delete;

    // True when this process may run: no other copy holds the lock and LastProcessID names no
    // running copy of this program. On success LastProcessID is set to this process.
    bool acquire(const QString& logListKey);
    static QString lockFilePath();

private:
    int m_fd = -1;
};
