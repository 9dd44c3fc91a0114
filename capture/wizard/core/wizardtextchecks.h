// Checks of typed texts the setup wizard's pages share.
#pragma once

#include "capture/wizard/core/wizardnotice.h"

#include <QStringList>

#include <optional>

namespace WizardTextChecks {

QString LineBreakRefusalText();

bool HasLineBreak(const QString& text);

// A refusal when any of the texts holds a carriage return or a line feed: such a text would end a
// header line of a mail or a line of a peer's login.
std::optional<WizardNotice> CheckNoLineBreak(const QStringList& texts);

}  // namespace WizardTextChecks
