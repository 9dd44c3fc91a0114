// The close of an output written straight to its file, and what a failed close tells the error
// list and the action log.
#include "capture/engine/directclose.h"

#include "shared/general/bdgeneral.h"
#include "shared/general/cbderr.h"
#include "shared/logtypes/iaudiofileeventsink.h"
#include "shared/logtypes/logtypesenums.h"

#include <QFileInfo>

namespace {

// Keeps the warnings a file sends while it closes.
class CloseWarnings : public IAudioFileEventSink {
public:
    void NonFatalError(const CBDErr& warning) override
    {
        number = warning.Number;
        description = warning.description;
    }
    qint32 number = 0;
    QString description;
};

}  // namespace

std::optional<FailedClose> DirectClose::Close(IAudioFile& file, const QString& target)
{
    CloseWarnings warnings;
    qint32 result = 0;
    {
        // The file's own sink again however the close ends (an error it raises goes to the caller).
        struct Sink {
            IAudioFile& file;
            IAudioFileEventSink* parent;
            ~Sink() { file.setParent(parent); }
        } restore{file, file.Parent()};
        file.setParent(&warnings);
        result = file.CloseAudioFile();
    }
    if (result == 0)
        return std::nullopt;

    // One line for the action log: the file's warning with its line breaks as blanks.
    const QString reason = warnings.description.isEmpty()
        ? QStringLiteral("the file could not be completed (error %1)").arg(result)
        : warnings.description.simplified();
    WriteDebugLog(QStringLiteral("ERROR: closing ") + (target.isEmpty() ? file.AudioFileName() : target) +
                      QStringLiteral(" failed (%1): ").arg(result) + reason,
                  dlDetail);
    return report(file, target, warnings.number, warnings.description, reason);
}

FailedClose DirectClose::Failed(IAudioFile& file, const QString& target, qint32 number, const QString& reason)
{
    WriteDebugLog(QStringLiteral("ERROR: closing ") + (target.isEmpty() ? file.AudioFileName() : target) +
                      QStringLiteral(" failed: ") + reason,
                  dlDetail);
    return report(file, target, number, QString(), reason.simplified());
}

FailedClose DirectClose::report(IAudioFile& file, const QString& target, qint32 number, const QString& description,
                                const QString& reason)
{
    const QString name = target.isEmpty() ? file.AudioFileName() : target;
    // Where the recording is now: its temporary when it could not take its name, else its name.
    QString kept = file.RecordedFileName();
    if (kept.isEmpty() || !QFileInfo(kept).isFile())
        kept = QFileInfo(name).isFile() ? name : QString();
    FailedClose report;
    report.number = number != 0 ? number : qint32(lawCloseFile);
    report.description = description.isEmpty()
        ? QStringLiteral("Cannot close audio file:\n") + name + QStringLiteral("\n") + reason
        : description;
    report.historyLine = QStringLiteral("Close failed: ") + QFileInfo(name).fileName() + QStringLiteral(": ") + reason;
    if (kept.isEmpty()) {
        report.historyLine += QStringLiteral("; no recording is kept");
    } else if (kept != name) {
        report.description += QStringLiteral("\nThe recording is kept as\n") + kept;
        report.historyLine += QStringLiteral("; the recording is kept as ") + QFileInfo(kept).fileName();
    }
    return report;
}
