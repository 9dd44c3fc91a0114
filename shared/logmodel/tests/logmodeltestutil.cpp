// Helpers shared by the log settings model tests.
#include "shared/logmodel/tests/logmodeltestutil.h"

#include "platform/widgetry/generalutilities.h"
#include "shared/general/bdgeneral.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>

namespace logmodeltest {

// Replaces the whole content of the file. A failed open is passed over, so a test notices it only
// through a later check.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

// A file that can't be opened and an empty file both give an empty array.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

DebugCapture::DebugCapture()
    : m_folder(testsupport::makeTempFolder(QStringLiteral("debuglog")))
    , m_oldLevel(GeneralUtilities::DebugLevel())
    , m_oldPath(GeneralUtilities::DebugPath())
{
    // The old level and path were read in the initialiser list, before these calls replace them,
    // so the destructor can put them back.
    GeneralUtilities::SetDebugPath(m_folder);
    GeneralUtilities::SetDebugLevel(-1);
}

DebugCapture::~DebugCapture()
{
    GeneralUtilities::SetDebugLevel(m_oldLevel);
    GeneralUtilities::SetDebugPath(m_oldPath);
}

QString DebugCapture::text() const
{
    DebugLog::flush();   // the lines are written by the debug log's thread
    QString all;
    const QDir dir(m_folder);
    // Files are joined in name order.
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
        all += QString::fromLatin1(readBytes(dir.filePath(name)));
    return all;
}

}  // namespace logmodeltest
