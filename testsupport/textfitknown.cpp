// Cut texts the windows still show, each with the reason it is not mended yet. Each line is a
// pattern over a finding: "<test>-<state> (<size> font): <widget path>: \"<text>\" ...".
#include "testsupport/textfit.h"

namespace testsupport {

const QList<KnownClip>& knownClips()
{
    static const QList<KnownClip> list{
        // The narrow state of the format editor is the resize rule at work: the test gives the
        // editor less room than its captions need, and the rule keeps the captions' places.
        {"format-editor-narrow (*", "the test narrows the editor below its captions on purpose"},

        // Paths are the operator's data, on one line in a label of the window's width; the whole
        // path is the label's tip.
        {"frmLogControl-* font): lblLogPath: \"/*", "a log folder path longer than the log window"},
        {"frmAVCapture-* font): MDIClient > frmLogControl > lblLogPath: \"/*", "the same, in the main window"},
        {"frmDirectoryManagement-* font): QLabel: \"/*", "the directory file's path in the status bar"},

        // A log window is as large as its design in twips and does not follow the font yet (the
        // main window's arrangement of log windows is built on that size): at a 25 % larger font
        // its device name is cut; the whole name is the label's tip.
        {"frmAVCapture-* (125 % font): MDIClient > frmLogControl > lblRecordingDevice: *",
         "the log window's designed size in twips"},
    };
    return list;
}

}  // namespace testsupport
