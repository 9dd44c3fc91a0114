// What the About window needs beyond its texts: the support links and the logo sound.
#pragma once

#include <QString>
#include <QUrl>

namespace AboutInfo {

// A new e-mail to the address with the subject "<product> <version text>", encoded as a URL.
QUrl SupportMailUrl(const QString& address, const QString& product, const QString& versionText);
// "http://" + the web label's text.
QUrl SupportWebUrl(const QString& hostAndPath);
// The logo sound beside the program: its folder + the program's name without extension + ".abt".
QString SoundFilePath(const QString& programFolder, const QString& programFile);
// The sound file's length; 0 when it is missing or no regular file.
qint64 SoundFileLength(const QString& path);

}  // namespace AboutInfo
