// The e-mail account and administrator pages of the setup wizard without their controls: the checks
// of leaving them and what the account page stores.
#pragma once

#include "capture/wizard/core/wizardnotice.h"

#include <optional>

class CEmailSettings;

namespace WizardAdminChecks {

// The administrator page follows the account page while both texts are set; blanks count as set.
bool HasEmailAccount(const QString& server, const QString& from);

// The checks of leaving the account page forward, in their order; nothing when it passes silently.
std::optional<WizardNotice> CheckEmailAccount(const QString& server, const QString& from);

// Leaving the administrator page forward with nobody on the list: a warning that lets the page go.
std::optional<WizardNotice> CheckAdminList(int adminCount);

struct AccountOutcome {
    std::optional<WizardNotice> notice;
    bool stored = false;
};

// Leaves the account page: checks (forward only; line breaks either way), then stores both texts as
// typed unless refused.
AccountOutcome SaveEmailAccount(CEmailSettings& settings, const QString& server, const QString& from, bool forward);

}  // namespace WizardAdminChecks
