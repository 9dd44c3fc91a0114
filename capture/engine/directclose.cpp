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
    IAudioFileEventSink* parent = file.Parent();
    CloseWarnings warnings;
    file.setParent(&warnings);
    const qint32 result = file.CloseAudioFile();
    file.setParent(parent);
    if (result == 0)
        return std::nullopt;

    const QString name = target.isEmpty() ? file.AudioFileName() : target;
    // Where the recording is now: its temporary when it could not take its name, else its name.
    QString kept = file.RecordedFileName();
    if (kept.isEmpty() || !QFileInfo(kept).isFile())
        kept = QFileInfo(name).isFile() ? name : QString();
    // One line for the action log: the file's warning with its line breaks as blanks.
    const QString reason = warnings.description.isEmpty()
        ? QStringLiteral("the file could not be completed (error %1)").arg(result)
        : warnings.description.simplified();
    WriteDebugLog(QStringLiteral("ERROR: closing ") + name + QStringLiteral(" failed (%1): ").arg(result) + reason, dlDetail);
    FailedClose report;
    report.number = warnings.number != 0 ? warnings.number : qint32(lawCloseFile);
    report.description = warnings.description.isEmpty()
        ? QStringLiteral("Cannot close audio file:\n") + name + QStringLiteral("\n") + reason
        : warnings.description;
    report.historyLine = QStringLiteral("Close failed: ") + QFileInfo(name).fileName() + QStringLiteral(": ") + reason;
    if (kept.isEmpty()) {
        report.historyLine += QStringLiteral("; no recording is kept");
    } else if (kept != name) {
        report.description += QStringLiteral("\nThe recording is kept as\n") + kept;
        report.historyLine += QStringLiteral("; the recording is kept as ") + QFileInfo(kept).fileName();
    }
    return report;
}
