// The About window's links and sound file.
#include "capture/shell/periphery/core/aboutinfo.h"

#include <QDir>
#include <QFileInfo>
#include <QUrlQuery>

// Each function works from its arguments alone and keeps no state. Two assemble support URLs; the
// other two name a sound file beside the program and measure it, so a length of 0 covers both a
// missing and an empty file.
QUrl AboutInfo::SupportMailUrl(const QString& address, const QString& product, const QString& versionText)
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(address);
    // Blanks, '&', '#' and '?' in the subject must not end or split it.
    url.setQuery(QStringLiteral("subject=") + QString::fromLatin1(QUrl::toPercentEncoding(product + QLatin1Char(' ') + versionText)),
                 QUrl::StrictMode);
    return url;
}

QUrl AboutInfo::SupportWebUrl(const QString& hostAndPath)
{
    return QUrl(QStringLiteral("http://") + hostAndPath, QUrl::StrictMode);
}

QString AboutInfo::SoundFilePath(const QString& programFolder, const QString& programFile)
{
    // Just the last extension is dropped: "Tool.v4.exe" gives "Tool.v4.abt".
    return QDir(programFolder).filePath(QFileInfo(programFile).completeBaseName() + QStringLiteral(".abt"));
}

qint64 AboutInfo::SoundFileLength(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() ? info.size() : 0;
}
