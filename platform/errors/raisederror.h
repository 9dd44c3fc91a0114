// The error the system raises: number, source and description, thrown as a C++ exception.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <exception>

class RaisedError : public std::exception {
public:
    RaisedError() = default;
    RaisedError(qint32 number, const QString& source, const QString& description,
                const QString& helpFile = QString(), qint32 helpContext = 0)
        : Number(number), Source(source), Description(description), HelpFile(helpFile),
          HelpContext(helpContext), m_what(description.toUtf8()) {}

    qint32 Number = 0;
    QString Source;
    QString Description;
    QString HelpFile;
    qint32 HelpContext = 0;

    // The description (UTF-8), as it was when the error was made.
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QByteArray m_what;
};
