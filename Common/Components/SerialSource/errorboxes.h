// The standard failure sentence: shown to the operator (through the host's message box hook),
// written to the debug log and returned.
#pragma once

#include <QString>
#include <QtGlobal>

// The error currently recorded, for descriptions a number alone does not give.
void SetCurrentError(qint32 number, const QString& description);
void ClearCurrentError();

// action follows "There was a problem "; with silent set nothing is shown, the rest happens.
QString ShowErrorWithCode(const QString& action, qint32 number, bool& silent);
QString ShowErrorMessage(const QString& action, const QString& description, bool silent);

// The standard text of an error number ("" when there is none).
QString StandardErrorText(qint32 number);
