// Helpers shared by the log settings model tests: files, debug log capture.
#pragma once

#include <QByteArray>
#include <QString>

namespace logmodeltest {

void writeBytes(const QString& path, const QByteArray& bytes);
QByteArray readBytes(const QString& path);

// Sends the debug log of this program into a fresh folder at level -1 (everything) for its lifetime.
class DebugCapture {
public:
    DebugCapture();
    ~DebugCapture();
    // Everything written to the debug log since the capture began.
    QString text() const;

private:
    QString m_folder;
    int m_oldLevel;
    QString m_oldPath;
};

}  // namespace logmodeltest
