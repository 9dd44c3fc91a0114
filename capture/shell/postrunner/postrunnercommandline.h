// The e-mail sending program's command line: "/server:<server> /hwnd:<handle> /file:<message file>".
#pragma once

#include <QString>
#include <QStringList>

class PostrunnerCommandLine {
public:
    // The arguments as given (without the program name). They are read as one line joined with
    // blanks, so the file may come as one argument or split at its blanks: everything after
    // "/file:" is the path. "/server:" and "/hwnd:" run to the next switch. Switches are found
    // without regard to case.
    static PostrunnerCommandLine Read(const QStringList& arguments);

    bool isValid() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    QString server() const { return m_server; }
    // The message window to report to; empty when none was given (an empty "/hwnd:" included).
    // A value that is not a decimal number makes the command line invalid.
    QString hwnd() const { return m_hwnd; }
    QString file() const { return m_file; }
    // "/DEBUG" gives 5, "/DEBUGFULL" 10 (before "/file:"); 0 otherwise.
    int debugLevel() const { return m_debugLevel; }

    static QString usageText();

private:
    QString m_server;
    QString m_hwnd;
    QString m_file;
    QString m_error;
    int m_debugLevel = 0;
};
