// The output format page's logic.
#include "capture/wizard/core/wizardformats.h"
#include "shared/audiofiles/audioformattable.h"
#include "capture/wizard/core/wizardflow.h"

#include "Common/Components/WizardFrame/cpage.h"
#include "Common/Components/WizardFrame/cwizardutilities.h"
#include "capture/wizard/core/wizardpageids.h"
#include "shared/logtypes/iaudioformat.h"

namespace WizardFormats {

// Decides what the output format page shows, when it may be left and which further format pages
// follow it. Outputs count from 0 in the code and from 1 in the page text. ApplyMoreOutputs alone
// changes state: it adds or removes pages and moves the entry's LastOutputPage by the same number,
// so the two must be changed together.
bool IsNoAudio(const IAudioFormat* format)
{
    return !format || format->FormatType() == aftNoAudio;
}

QString NoAudioText(const IAudioFormat* production)
{
    return IsNoAudio(production) ? QStringLiteral("Not Configured") : QStringLiteral("Delete Audio");
}

QString DescriptionText(int output)
{
    return QStringLiteral("You can choose up to %1% formats for this log.  This is format %2%.  You can give it a "
                          "name and specify a format per logging period.")
        .replace(QStringLiteral("%1%"), QString::number(WizardLimits::MaxLogOutputs))
        .replace(QStringLiteral("%2%"), QString::number(output + 1));
}

int OutputToShow(int currentOutput, bool forward)
{
    return forward ? currentOutput + 1 : currentOutput;
}

std::optional<StorageRefusal> LeaveCheck(bool forward, int output, const IAudioFormat* production,
                                         const QString& name)
{
    if (!forward)
        return std::nullopt;
    // The missing format is reported before a missing name. Output 1 and later may have no
    // production audio, but still need a name.
    if (output == 0 && IsNoAudio(production))
        return StorageRefusal{QString::fromLatin1(kNoFormat), StorageRefusal::Exclamation};
    if (name.trimmed().isEmpty())
        return StorageRefusal{QString::fromLatin1(kNoFormatName), StorageRefusal::Exclamation};
    return std::nullopt;
}

MoreOutputsBox MoreOutputsState(int output, bool nextPageIsFormat)
{
    // The last 0-based output is MaxLogOutputs - 1; no page can be added after it, so the box is
    // off whatever follows.
    if (output >= WizardLimits::MaxLogOutputs - 1)
        return {false, false};
    return {nextPageIsFormat, true};
}

namespace {
bool nextIsFormat(const std::shared_ptr<CPage>& page)
{
    const std::shared_ptr<CPage> next = page->NextPage();
    return next && next->PageID() == WizardPageId::Format;
}
}  // namespace

void ApplyMoreOutputs(const std::shared_ptr<CPage>& current, bool ticked, WizardLogEntry& entry)
{
    if (!ticked) {
        // Removes the unbroken row of format pages behind this one and stops at the first other
        // page. Three such pages lower LastOutputPage by 3.
        while (nextIsFormat(current)) {
            current->NextPage()->Remove();
            --entry.LastOutputPage;
        }
        return;
    }
    // A format page that already follows satisfies the tick, so repeated calls neither add a page
    // nor raise the count.
    if (nextIsFormat(current))
        return;
    // The page belongs to the log's page set, whatever its first page's headline has become.
    const QString headline = WizardFlow::LoggerHeadline(entry.Log ? entry.Log->logNum() : 0);
    current->InsertPage(After, CWizardUtilities::MakeWizardPage(WizardPageId::Format, headline,
                                                                QStringLiteral("Configure an Output Format"),
                                                                current->UserData()));
    ++entry.LastOutputPage;
}

}  // namespace WizardFormats
