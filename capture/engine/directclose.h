// The close of an output written straight to its file, and what a failed close tells the error
// list and the action log.
#pragma once

#include "shared/logtypes/iaudiofile.h"

#include <QString>
#include <QtGlobal>

#include <optional>

struct FailedClose {
    qint32 number = 0;      // the error list's number
    QString description;    // the error list's text
    QString historyLine;    // the action log's line
};

class DirectClose {
public:
    // Closes file, written under the name target. A close that fails (the file cannot take its
    // name, audio the disk refused is missing, its header cannot be completed) gives what to report,
    // with the file's own warning as the reason: it goes to the report and nowhere else.
    static std::optional<FailedClose> Close(IAudioFile& file, const QString& target);
    // What to report of a close that failed with its own reason (an error it raised): never counted
    // as a clean close.
    static FailedClose Failed(IAudioFile& file, const QString& target, qint32 number, const QString& reason);

private:
    static FailedClose report(IAudioFile& file, const QString& target, qint32 number, const QString& description,
                              const QString& reason);
};
