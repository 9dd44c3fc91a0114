// General helpers of the common library: per-process debug settings, text and GUID helpers,
// the replaceable message box and running a program.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

class GeneralUtilities {
public:
    // One value per process, shared by every component (0 none, 5 procedures, 10 everything with
    // memory counters, -1 everything without counters).
    static int DebugLevel();
    static void SetDebugLevel(int level);
    // The debug log folder; empty until set or looked up by the debug log writer.
    static QString DebugPath();
    static void SetDebugPath(const QString& path);

    // Appends text and a line end to file, creating it; false when it could not be written.
    static bool AppendLineToFile(const QString& file, int flags, const QString& text);

    // Reversible scrambling for values kept in the registry: applying it again with the same flag
    // gives the original text back. It is obfuscation only, NOT encryption: anyone with this code
    // can reverse it, so treat the stored values as secrets (never log or show them).
    // Printable ASCII maps to printable ASCII; other characters are kept as they are.
    static QString EncodeText(const QString& text, int flag = -1);

    // A new identifier as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper case).
    static QString NewGuidString(int flags = 0);
    // Fills the 16 bytes at record with a new identifier in the little-endian GUID layout
    // (Data1 4 bytes LE, Data2 2 bytes LE, Data3 2 bytes LE, Data4 8 bytes).
    static void NewGuidRecord(void* record);

    // Replaces "%1%", "%2%" ... by values[0], values[1] ...; placeholders without a value stay.
    static QString FillPlaceholders(const QString& text, const QStringList& values);

    // The core code has no GUI: a GUI program installs a handler that shows the box. Button texts
    // prefixed "default:" mark the default button. The result is the chosen button's text without
    // the prefix. Without a handler the prompt is logged and the default button (else the first) is returned.
    using MessageBoxHandler = std::function<QString(const QString& prompt, const QStringList& buttons,
                                                    const QString& title, int style)>;
    static void SetMessageBoxHandler(MessageBoxHandler handler);   // empty handler: back to the default
    static QString CustomMessageBox(const QString& prompt, const QStringList& buttons, const QString& title,
                                    int style = 0);

    // A byte count as a number, a blank and a unit ("512 bytes", "1.50 KB", "2.00 GB"); mode 5 picks the unit.
    static QString FormatNumber(double bytes, int mode = 5, int decimals = 2);
    static QString FormatByteSize(double bytes, int mode = 5, int decimals = 2);
    static QString PadLeft(const QString& text, int width, const QString& pad = QStringLiteral(" "));
    static QString BytesToHex(const QByteArray& bytes, const QString& separator = QString());   // upper case
    static QString BytesToHex(const void* bytes, int length, const QString& separator = QString());
    static QString CutAtNul(const QString& text);
    static qint32 Clamp(qint32 value, qint32 minimum, qint32 maximum);
    static qint32 MinLong(qint32 a, qint32 b);
    static qint32 MaxLong(qint32 a, qint32 b);
    static bool IsValidEmailAddress(const QString& text);
    // A key typed into a number box: digits pass; option 1 also passes the editing keys (backspace,
    // tab, enter, escape). 0 swallows the key.
    static int FilterNumericKey(int keyAscii, int option = 1);

    // A 64-bit count given as its two 32-bit halves, as a double.
    static double ToDouble(quint32 low, quint32 high);
    static double ToDouble(qint64 value);

    // Sends text to the program window of that handle (when not 0) or else of that title; false when
    // no such window listens.
    static bool SendCopyDataText(qint64 targetWindow, const QString& title, const QString& text, qint64 sender = 0);

    // Starts program with an argument list (never through a shell), processes events every pollMs
    // until it ends and returns its exit code (-1 when it crashed); still running after timeoutMs
    // of real time, it is killed and the result is RunTimedOut. A program that cannot be started
    // raises RaisedError 53 (source "GeneralUtilities.RunAndWait"). Started through the program's
    // spawner (platform::ChildSpawner), as every child is.
    struct RunLimit {
        qint64 timeoutMs = 0;
        int pollMs = 100;
    };
    static constexpr qint64 RunTimedOut = -2;
    static qint64 RunAndWait(const QString& program, const QStringList& arguments, const RunLimit& limit);
    // Counts, for as long as it lives, a wait that turns the event loop (RunAndWait's, LoopWait's);
    // one on another thread than the program's is not counted.
    class LoopTurningWait {
    public:
        LoopTurningWait();
        ~LoopTurningWait();
        LoopTurningWait(const LoopTurningWait&) = delete;
        LoopTurningWait& operator=(const LoopTurningWait&) = delete;

    private:
        bool m_counted;
    };
    // How many such waits are under way right now. They handle events while they wait, so a
    // handler that tears objects down (closing the program) must wait until this is 0: the code
    // around the wait still uses them when it returns.
    static int LoopTurningWaits();
};
