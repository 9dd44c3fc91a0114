// The setup wizard's own texts by number.
#include "capture/wizard/core/wizardtexts.h"

#include "capture/wizard/core/wizardcommit.h"
#include "shared/general/settingskeys.h"

#include <map>

namespace WizardTexts {

namespace {

// The map is built on the first call and lives until the program ends, so the reference handed out
// stays valid. Numbers must be unique: a repeated one compiles, but the map keeps a single entry
// for it.
const std::map<int, const char*>& table()
{
    // A paragraph break is a blank line.
    static const std::map<int, const char*> texts = {
        {1001, "Brindle Arvo Capture v4"},
        {1002, "This setup wizard will guide you through the process of configuring an Arvo v4 Capture for the "
               "first time.\n\nThe settings that you enter here can all be changed later on if necessary."},
        {1003, "Setup Complete"},
        {1004, "Arvo Capture is now setup and ready to run.\n\nAs mentioned at the start, any of these settings can "
               "be altered from the Arvo Capture main window.  Logic Card configuration and sound card assignments "
               "are accessed from the Settings menu.  Log options can be accessed from the Settings button on each "
               "log display.\n\nClick Close to save your settings, and start Arvo Capture"},
        {1006, "Create a New Log"},
        {1007, "The setup wizard will guide you through the process of configuring a new log.\n\nYou may cancel it "
               "at any time."},
        {1008, "Finished"},
        {1009, "The new log configuration is complete. \nYou can edit these settings at any time by clicking on the "
               "\"spanner\" button."},
        {1032, "Click Next to Continue"},
        {1035, "Finished"},
        {1036, "You have finished editing for the settings for this log."},
        {1037, "The setup wizard will guide you through the process of modifying an existing log.\n\nYou may cancel "
               "it at any time."},
        {1038, "Edit Log Settings"},
    };
    return texts;
}

}  // namespace

QString Text(int id)
{
    // Looking up with find leaves an unknown number, such as 1005, as an empty string. Each byte
    // of a literal becomes one character, so a non-ASCII letter saved as UTF-8 would show as
    // several.
    const auto it = table().find(id);
    return it == table().end() ? QString() : QString::fromLatin1(it->second);
}

// The numbers fill RunTexts by position: welcome headline, welcome text, finish headline, finish
// text. The edit-log run therefore starts with 1038, its headline, ahead of 1037, its text.
RunTexts ForRun(Run run)
{
    // Without a default label, a new Run value can draw a compiler warning here; unhandled, it
    // would get the add-log texts.
    switch (run) {
    case Run::FirstRun: return {Text(1001), Text(1002), Text(1003), Text(1004)};
    case Run::EditLog: return {Text(1038), Text(1037), Text(1035), Text(1036)};
    case Run::AddLog:
    case Run::LogicCard: break;
    }
    // The logic-card run shows the add-log run's texts.
    return {Text(1006), Text(1007), Text(1008), Text(1009)};
}

QString SkipIntroKey(Run run)
{
    // The doubled backslashes are escapes: the logic-card key is the capture key followed by
    // \Wizards\LIC.
    const QString capture = SettingsKeys::kCaptureKey;
    switch (run) {
    case Run::FirstRun: return QString();
    case Run::LogicCard: return capture + QStringLiteral("\\Wizards\\LIC");
    case Run::AddLog:
    case Run::EditLog: break;
    }
    // The edit-log run shares the add-log run's choice.
    return capture + QStringLiteral("\\Wizards\\AddLog");
}

}  // namespace WizardTexts
