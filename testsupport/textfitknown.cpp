// Cut texts the windows still show, each with the reason it is not mended yet: the screenshot, the
// font size ("default", "125 %", "150 %", or empty for all), the widget path and the text, exactly (no
// text: any text of that widget, for the paths of a test's temporary folder; a shot or widget path
// ending in "*": every one it begins).
#include "testsupport/textfit.h"

namespace testsupport {

const QList<KnownClip>& knownClips()
{
    static const char* const kTempPath = "a path in the test's temporary folder, longer than a station's; the edit scrolls";
    static const QList<KnownClip> list{
        // Editable paths: the operator's own text in an edit of the page's designed width.
        {"WizardLogPages-page7-named", "", "frmWizard > fraStep7 > fraLogName > txtLogPath", nullptr, kTempPath},
        {"WizardLogPages-page7-edit-recording", "", "frmWizard > fraStep7 > fraLogName > txtLogPath", nullptr, kTempPath},
        {"frmDirWizard-page 1", "", "QLineEdit", nullptr, kTempPath},
        {"frmOptions-DIRECTORY", "125 %", "fraOptSet_DIRECTORY > QLineEdit", nullptr, kTempPath},
        // The 144 dpi run on the 1024 x 768 screen, new with it.
        {"WizardLogPages-*", "150 %", "frmWizard > picNav > cmdNav*", nullptr,
         "the log pages' test host keeps a window of 760 x 560 px, too small for the frame at 144 dpi (the wizard's "
         "own window takes the frame's size): the navigation band is cut"},
        {"wizard-storage-format-*", "150 %", "fraStep10 > fraFormat > FormatEditor*", nullptr,
         "at 144 dpi the output format page of the storage pages' test host cuts the format editors' picture "
         "buttons at their bottom: not mended yet"},
    };
    return list;
}

}  // namespace testsupport
