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

        // Paths are the operator's data, on one line in a label of the window's width.
        {"frmLogControl-* font): lblLogPath: \"/*", "a log folder path longer than the log window"},
        {"frmAVCapture-* font): MDIClient > frmLogControl > lblLogPath: \"/*", "the same, in the main window"},
        {"frmDirectoryManagement-* font): QLabel: \"/*", "the directory file's path in the status bar"},

        // Windows whose size the design fixes in twips: at a font wider than the design's, or 25 %
        // larger, their captions need more room than the fixed size gives. They need geometry
        // that follows the font.
        {"frmAVCapture-* (125 % font): *picMonitor > *", "the monitor panel's fixed strip"},
        {"frmAVCapture-* (125 % font): MDIClient > frmLogControl > lblRecordingDevice: *",
         "the log window's designed size"},

        // Word-wrapped texts take the height they need for the width they get; a dialog sized by
        // its layout's minimum does not grow for that (height for width).
    };
    return list;
}

}  // namespace testsupport
