// Error report boxes.
#include "Common/Components/SerialSource/errorboxes.h"

#include "Common/Components/SerialTcp/commhooks.h"
#include "shared/general/bdgeneral.h"

namespace {

// Builds the failure sentence from an action and an optional description, shows it in a box unless
// silent, logs it and returns it. ShowErrorWithCode turns a number into a description, first from
// the fixed table and then from the recorded error, and leaves the rest to ShowErrorMessage. The
// recorded number and text are globals shared by all callers, so SetCurrentError has to run before
// the failure is reported.
qint32 g_number = 0;
QString g_description;

// Cuts only spaces, so tabs and line breaks at the ends stay. Text of nothing but spaces ends with
// a == b and gives an empty string.
QString trimBlanks(const QString& s)
{
    qsizetype a = 0, b = s.size();
    while (a < b && s.at(a) == QLatin1Char(' '))
        ++a;
    while (b > a && s.at(b - 1) == QLatin1Char(' '))
        --b;
    return s.mid(a, b - a);
}

}  // namespace

void SetCurrentError(qint32 number, const QString& description)
{
    g_number = number;
    g_description = description;
}

void ClearCurrentError() { SetCurrentError(0, QString()); }

QString StandardErrorText(qint32 number)
{
    switch (number) {
    case 5: return QStringLiteral("Invalid procedure call or argument");
    case 6: return QStringLiteral("Overflow");
    case 7: return QStringLiteral("Out of memory");
    case 9: return QStringLiteral("Subscript out of range");
    case 11: return QStringLiteral("Division by zero");
    case 13: return QStringLiteral("Type mismatch");
    case 53: return QStringLiteral("File not found");
    case 61: return QStringLiteral("Disk full");
    case 70: return QStringLiteral("Permission denied");
    case 75: return QStringLiteral("Path/File access error");
    case 76: return QStringLiteral("Path not found");
    case 91: return QStringLiteral("Object variable or With block variable not set");
    case 380: return QStringLiteral("Invalid property value");
    case 382: return QStringLiteral("Set not supported at runtime");
    default: return QString();
    }
}

QString ShowErrorWithCode(const QString& action, qint32 number, bool& silent)
{
    QString description;
    if (number != 0) {
        description = trimBlanks(StandardErrorText(number));
        // The recorded text is used only when the table has none and the numbers agree, so a
        // left-over error of another number is never quoted. With -5 and "gone" recorded, the
        // description becomes "gone (-5)".
        if (description.isEmpty() && number == g_number)
            description = g_description + QStringLiteral(" (") + QString::number(g_number) + QLatin1Char(')');
    }
    return ShowErrorMessage(action, description, silent);
}

QString ShowErrorMessage(const QString& action, const QString& description, bool silent)
{
    const QString a = trimBlanks(action);
    const QString d = trimBlanks(description);
    QString sentence = QStringLiteral("There was a problem ") + a;
    // A description that is empty or all spaces leaves out the whole clause, quotes included.
    if (!d.isEmpty())
        sentence += QStringLiteral(" and the error's description was reported as : \n\n\"") + d + QLatin1Char('"');
    if (!silent)
        CommHooks::ShowMessageBox(QStringLiteral("Lineloom"), sentence, CommHooks::BoxIcon::Exclamation);
    WriteDebugLog(sentence, dlProcedure, 0);
    return sentence;
}
