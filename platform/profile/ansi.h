// The ANSI code page (windows-1252) and case-insensitive path lookup.
#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

namespace Ansi {   // the ANSI code page, windows-1252
    QByteArray fromUnicode(const QString& text);   // characters outside the page become '?'
    QString toUnicode(const QByteArray& bytes);
}

QString findPathNoCase(const QString& path);   // the existing path whose components match without case, else path

}  // namespace platform
