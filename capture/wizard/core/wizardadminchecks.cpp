// Checks of the e-mail account and administrator pages.
#include "capture/wizard/core/wizardadminchecks.h"

#include "capture/engine/cemailsettings.h"
#include "capture/wizard/core/wizardtextchecks.h"
#include "platform/widgetry/generalutilities.h"

namespace WizardAdminChecks {

// The rules work on plain texts and counts and answer with a notice: a refusal holds the page, a
// warning lets it go and no notice passes silently. CheckEmailAccount and CheckAdminList only
// judge, while SaveEmailAccount also writes into the settings object.
bool HasEmailAccount(const QString& server, const QString& from)
{
    return !server.isEmpty() && !from.isEmpty();
}

// The order decides the message. A malformed sender is reported before a missing server, and both
// texts being empty must be tested before either alone, or the warning would turn into a refusal.
std::optional<WizardNotice> CheckEmailAccount(const QString& server, const QString& from)
{
    if (!from.isEmpty() && !GeneralUtilities::IsValidEmailAddress(from))
        return WizardNotice::refusal(QStringLiteral("The email address you specified is invalid!"));
    if (from.isEmpty() && server.isEmpty())
        return WizardNotice::warning(QStringLiteral("You have not configured your email server/account details.\n"
                                                    "Without these you will not receive any notification of capture "
                                                    "problems!"));
    if (from.isEmpty())
        return WizardNotice::refusal(QStringLiteral("You have specified an email server but no From address! You "
                                                    "must provide both or neither."));
    if (server.isEmpty())
        return WizardNotice::refusal(QStringLiteral("You have specified a From address but no email server! You "
                                                    "must provide both or neither."));
    return std::nullopt;
}

std::optional<WizardNotice> CheckAdminList(int adminCount)
{
    if (adminCount > 0)
        return std::nullopt;
    return WizardNotice::warning(QStringLiteral("You have not set any system administrators! \n"
                                                "You will not receive any notification of system errors!"));
}

AccountOutcome SaveEmailAccount(CEmailSettings& settings, const QString& server, const QString& from, bool forward)
{
    AccountOutcome out;
    // Both go into every alert's mail headers, whichever way the page is left.
    if (auto refusal = WizardTextChecks::CheckNoLineBreak({server, from})) {
        out.notice = refusal;
        return out;
    }
    // Going back skips these checks, so a half-filled account is stored as it stands.
    if (forward)
        out.notice = CheckEmailAccount(server, from);
    // Only a refusal stops here. With both texts empty the warning stays in the outcome, the empty
    // texts are stored and stored becomes true.
    if (out.notice && out.notice->refused)
        return out;
    settings.Server = server;
    settings.FromAddress = from;
    out.stored = true;
    return out;
}

}  // namespace WizardAdminChecks
