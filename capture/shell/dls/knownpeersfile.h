// The addresses of the playout systems that have logged on to the DLS server, kept across a restart
// in a small file of the program's own (mode 0600): one address a line, the least recent log-on
// first, after the line "Arvo DLS peers 1". Read once when the program starts; written whenever an
// address comes or goes, off the event loop (OffLoop: a file synced to the disk may take a while),
// one write at a time, the latest list winning.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class KnownPeersFile {
public:
    static constexpr int kMaxPeers = 256;

    // How long Flush waits at most by default.
    static constexpr int kFlushMs = 10000;

    explicit KnownPeersFile(const QString& file);
    // Waits for nothing: a write under way goes on by itself (the program's end drains the workers).
    ~KnownPeersFile();
    KnownPeersFile(const KnownPeersFile&) = delete;
    KnownPeersFile& operator=(const KnownPeersFile&) = delete;

    QString fileName() const { return m_file; }
    // The addresses the file holds; none when it is missing, no regular file, a symbolic link
    // (the file is read as it is written, never what a link points to) or damaged (a debug line
    // says why), and only the lines that are addresses.
    QStringList Read() const;
    // Writes the list in the background; a later list replaces one not yet written.
    void Write(const QStringList& addresses);
    // Waits until what was given is written (the program's end), the event loop turning, at most ms;
    // false (and a debug line) when the write has not ended by then.
    bool Flush(int ms = kFlushMs);

    static QByteArray Text(const QStringList& addresses);
    // problem (when given): why the text is no list of ours and is ignored, else empty.
    static QStringList Parse(const QByteArray& text, QString* problem = nullptr);

private:
    // What the worker shares with the file's owner; it outlives the owner while a write goes on.
    struct Writes;

    QString m_file;
    std::shared_ptr<Writes> m_writes;
};
