// Checks of typed texts the setup wizard's pages share.
#include "capture/wizard/core/wizardtextchecks.h"

namespace WizardTextChecks {

QString LineBreakRefusalText()
{
    return QStringLiteral("This entry may not contain a line break!");
}

bool HasLineBreak(const QString& text)
{
    // Either character alone is enough, so "a\rb" is caught as well as "a\r\nb"; an empty text
    // passes.
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

std::optional<WizardNotice> CheckNoLineBreak(const QStringList& texts)
{
    // The first text with a break ends the loop, so several bad entries still give one notice.
    for (const QString& text : texts)
        if (HasLineBreak(text))
            return WizardNotice::refusal(LineBreakRefusalText());
    return std::nullopt;
}

}  // namespace WizardTextChecks
