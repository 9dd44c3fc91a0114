// The addresses of the playout systems that have logged on to the DLS server, kept across a restart
// in a small file of the program's own (mode 0600): one address a line, the least recent log-on
// first, after the line "Arvo DLS peers 1". Read once when the program starts; written whenever an
// address comes or goes, off the event loop (OffLoop: a file synced to the disk may take a while),
// one write at a time, the latest list winning.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QMutex>
#include <QString>
#include <QStringList>

class KnownPeersFile {
public:
    static constexpr int kMaxPeers = 256;

    explicit KnownPeersFile(const QString& file);
    // Waits for the last write.
    ~KnownPeersFile();
    KnownPeersFile(const KnownPeersFile&) = delete;
    KnownPeersFile& operator=(const KnownPeersFile&) = delete;

    QString fileName() const { return m_file; }
    // The addresses the file holds; none when it is missing or no regular file of ours (a debug
    // line says why), and only the lines that are addresses.
    QStringList Read() const;
    // Writes the list in the background; a later list replaces one not yet written.
    void Write(const QStringList& addresses);
    // Waits until what was given is written (tests, the program's end).
    void Flush();

    static QByteArray Text(const QStringList& addresses);
    static QStringList Parse(const QByteArray& text);

private:
    // The worker's: writes the latest list until none waits.
    void writeLatest();
    void writeText(const QByteArray& text);

    QString m_file;
    QMutex m_mutex;
    QByteArray m_pending;
    bool m_hasPending = false;
    bool m_writing = false;       // a worker writes (and takes what comes meanwhile)
    QFuture<void> m_written;      // the worker's work
};
