// The text viewer (RTF shown as text, saving, modality) and the tip of the day window.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

#include "capture/shell/periphery/windows/frmprintpreview.h"
#include "capture/shell/periphery/windows/frmtip.h"
#include "platform/widgetry/windows/msgbox.h"
#include "platform/widgetry/windows/shelldialogs.h"
#include "testsupport/qtprinters.h"
#include "testsupport/screenshots.h"
#include "testsupport/testsandbox.h"

namespace {
// Drives the text viewer and the tip window with real files in temporary folders and compares what
// they show and save with fixed texts. The viewer cases work on the one window that
// frmPrintPreview::instance() returns, so each closes it through cmdOK before it ends and the next
// starts from a hidden, emptied window. File choosers and message boxes are answered by hooks,
// which the save case takes out again before it ends. The helper's QFile closes on leaving scope,
// so the bytes are on disk before a window reads them, and truncating lets a case rewrite the same
// name.
QString writeFile(const QString& folder, const QString& name, const QByteArray& bytes)
{
    const QString path = QDir(folder).filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    return path;
}
// A file that cannot be opened gives an empty array, so a save that wrote nothing fails the
// comparison with the expected bytes.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}
// Each \par ends a paragraph, so the plain text is two lines and ends with a line break; the blank
// after \f0 only closes the control word and is not shown.
const QByteArray kRtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Update 4.0.34\\par New: support files\\par}";
}  // namespace

TEST(Viewer, ShowsFilesAsText)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("viewer"));
    // A missing file opens nothing.
    frmPrintPreview::DisplayFile(QDir(folder).filePath(QStringLiteral("updates.rtf")), QStringLiteral("Update Information"), 0);
    // exists() is asked first, so instance() is reached only when there already is a window.
    EXPECT_FALSE(frmPrintPreview::exists() && frmPrintPreview::instance().isVisible());

    const struct {
        const char* what;
        QByteArray bytes;
        QString title;
        QString caption;   // "" : "Print Preview - " + path
        QString text;
    } cases[] = {
        {"rtf", kRtf, QStringLiteral("Update Information"), QStringLiteral("Update Information"),
         QStringLiteral("Update 4.0.34\nNew: support files\n")},
        {"no rtf", "Plain notes {\\b not bold}\r\nline two", QString(), QString(),
         QStringLiteral("Plain notes {\\b not bold}\nline two")},
        {"empty", "", QString(), QString(), QString()},
    };
    // Every pass rewrites the same path, so a window that kept the text of the pass before would
    // fail here.
    for (const auto& c : cases) {
        const QString path = writeFile(folder, QStringLiteral("updates.rtf"), c.bytes);
        frmPrintPreview::DisplayFile(path, c.title, 0);
        frmPrintPreview& w = frmPrintPreview::instance();
        ASSERT_TRUE(w.isVisible()) << c.what;
        EXPECT_EQ(w.windowTitle(), c.caption.isEmpty() ? QStringLiteral("Print Preview - ") + path : c.caption) << c.what;
        EXPECT_EQ(w.rtfFile->toPlainText(), c.text) << c.what;
        // Position 0 means the reader starts at the top, not at the end of the loaded text.
        EXPECT_EQ(w.rtfFile->textCursor().position(), 0) << c.what;
        // Whether a printer is installed depends on the machine, so the expected state is asked
        // for and not fixed.
        EXPECT_EQ(w.button(QStringLiteral("print"))->isEnabled(), frmPrintPreview::PrinterInstalled()) << c.what;
        // Wrapping the name in a QByteArray compares its characters; two plain char pointers would
        // compare addresses.
        if (QByteArray(c.what) == "rtf")
            testsupport::saveScreenshot(&w, QStringLiteral("frmPrintPreview"), QStringLiteral("update-information"));
        // Closing must also drop the path and the text. The checks below read them through the
        // same reference, so the object has to outlive its closing.
        w.cmdOK->click();
        EXPECT_FALSE(w.isVisible()) << c.what;
        EXPECT_TRUE(w.FilePath().isEmpty()) << c.what;
        EXPECT_TRUE(w.rtfFile->toPlainText().isEmpty()) << c.what;
    }
    EXPECT_EQ(frmPrintPreview::instance().button(QStringLiteral("save"))->toolTip(), QStringLiteral("Save this information"));
    EXPECT_EQ(frmPrintPreview::instance().button(QStringLiteral("refresh"))->toolTip(), QStringLiteral("Refresh this Information"));
    EXPECT_EQ(frmPrintPreview::instance().button(QStringLiteral("print"))->text(), QStringLiteral("Print"));
}

// The update notice shows its text with the emphasis it was written with: a bold heading bold,
// the text under it plain.
TEST(Viewer, ShowsTheNoticesBoldHeadingBold)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("viewerbold"));
    // One blank after a control word ends it and is not text. That is why two blanks follow \i0:
    // the second is the one shown before "files".
    const QString path = writeFile(folder, QStringLiteral("updates.rtf"),
                                   "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0{\\b Update 4.0.34}\\par New: \\i support\\i0  files\\par}");
    frmPrintPreview::DisplayFile(path, QStringLiteral("Update Information"), 0);
    frmPrintPreview& w = frmPrintPreview::instance();
    ASSERT_TRUE(w.isVisible());
    // The loop below works with positions in this text, so the case stops here if the text
    // differs.
    ASSERT_EQ(w.rtfFile->toPlainText(), QStringLiteral("Update 4.0.34\nNew: support files\n"));
    // The format of the character at each place of the text shown.
    auto formatAt = [&w](int position) {
        // A separate cursor on the document, so probing does not move the one the window shows.
        QTextCursor c(w.rtfFile->document());
        c.setPosition(position + 1);   // a cursor's format is the one of the character before it
        return c.charFormat();
    };
    const QString text = w.rtfFile->toPlainText();
    for (int i = 0; i < text.size(); ++i) {
        // Line breaks are skipped because the emphasis is only stated for visible characters.
        if (text.at(i) == QLatin1Char('\n'))
            continue;
        // The heading has 13 characters, so positions 0 to 12 must be bold and everything from the
        // line break at 13 on must not.
        const bool heading = i < QStringLiteral("Update 4.0.34").size();
        // "support" starts at 19 and " files" at 26, so exactly positions 19 to 25 must be italic.
        const bool italic = i >= text.indexOf(QStringLiteral("support")) && i < text.indexOf(QStringLiteral(" files"));
        EXPECT_EQ(formatAt(i).fontWeight() >= QFont::Bold, heading) << "at " << i << ": " << text.at(i).toLatin1();
        EXPECT_EQ(formatAt(i).fontItalic(), italic) << "at " << i << ": " << text.at(i).toLatin1();
    }
    testsupport::saveScreenshot(&w, QStringLiteral("frmPrintPreview"), QStringLiteral("update-information-bold-heading"));
    w.cmdOK->click();
}

TEST(Viewer, SavingKeepsRtfUnderAnRtfName)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("viewersave"));
    const QString path = writeFile(folder, QStringLiteral("updates.rtf"), kRtf);
    frmPrintPreview::DisplayFile(path, QStringLiteral("Update Information"), 0);
    frmPrintPreview& w = frmPrintPreview::instance();
    // The target's extension decides the format, whatever its case: .rtf gets the source bytes
    // unchanged, while another extension or none gets the plain text.
    const struct {
        QString name;
        QByteArray bytes;
    } cases[] = {
        {QStringLiteral("copy.rtf"), kRtf},
        {QStringLiteral("COPY2.RTF"), kRtf},
        {QStringLiteral("copy.txt"), "Update 4.0.34\nNew: support files\n"},
        {QStringLiteral("copy"), "Update 4.0.34\nNew: support files\n"},
    };
    QString suggested;
    for (const auto& c : cases) {
        const QString target = QDir(folder).filePath(c.name);
        // Stands in for the user's choice. It holds target by reference, so it is only good for
        // this pass and is replaced at the start of the next.
        ShellDialogs::SetHook([&](const ShellDialogRequest& r) {
            suggested = r.fileName;
            EXPECT_EQ(r.title, QStringLiteral("Select File to Save to"));
            return ShellDialogAnswer{true, target, -1};
        });
        // The button keys appear as "SAVE", "save" and "Refresh" in this case, so their lookup has
        // to ignore case.
        w.ButtonClick(QStringLiteral("SAVE"));
        EXPECT_EQ(readFile(target), c.bytes) << c.name.toStdString();
    }
    // The chooser is offered the bare file name, without the folder.
    EXPECT_EQ(suggested, QStringLiteral("updates.rtf"));

    // A cancelled chooser saves nothing; a folder that cannot take the file reports and goes on.
    QStringList boxes;
    // Collects the texts instead of showing boxes, which would wait for a user. Returning vbOK
    // answers each one at once.
    MessageBoxes::SetMsgBoxHandler([&](const QString& p, int, const QString&) {
        boxes << p;
        return int(vbOK);
    });
    // A default answer counts as cancelled, so neither a file nor a message may result.
    ShellDialogs::SetHook([](const ShellDialogRequest&) { return ShellDialogAnswer{}; });
    w.ButtonClick(QStringLiteral("save"));
    EXPECT_TRUE(boxes.isEmpty());
    // The folder "no folder" is never created, so opening the target for writing has to fail.
    const QString bad = QDir(folder).filePath(QStringLiteral("no folder/x.rtf"));
    ShellDialogs::SetHook([&](const ShellDialogRequest&) { return ShellDialogAnswer{true, bad, -1}; });
    w.ButtonClick(QStringLiteral("save"));
    // Stops the case if there is no box, because boxes[0] below would then be out of range.
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("There was a problem saving to ") + bad));
    EXPECT_TRUE(w.isVisible());
    // The hook and the handler hold local variables by reference and must be gone before these are
    // destroyed.
    ShellDialogs::SetHook({});
    MessageBoxes::SetMsgBoxHandler({});

    // Refresh reads the file again.
    writeFile(folder, QStringLiteral("updates.rtf"), "changed");
    // The new content has no RTF header, so it has to appear exactly as written.
    w.ButtonClick(QStringLiteral("Refresh"));
    EXPECT_EQ(w.rtfFile->toPlainText(), QStringLiteral("changed"));
    w.cmdOK->click();
}

TEST(Viewer, ModalRequestWhileShownModelessWaitsForTheWindow)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("viewermodal"));
    const QString path = writeFile(folder, QStringLiteral("updates.rtf"), kRtf);
    frmPrintPreview::DisplayFile(path, QStringLiteral("Update Information"), 0);   // the start-up notice
    frmPrintPreview& w = frmPrintPreview::instance();
    ASSERT_TRUE(w.isVisible());
    bool closedByTimer = false;
    // The timer has to be set before the modal call, since that call blocks. It can only fire in
    // the event loop the call runs while it waits.
    QTimer::singleShot(50, [&] {
        // Noted before the click: true means the window was still open when the timer fired. Had
        // the call returned at once, the flag would still be false at the check below.
        closedByTimer = w.isVisible();
        w.cmdOK->click();
    });
    frmPrintPreview::DisplayFile(path, QStringLiteral("Update Information"), 1);   // the Help command
    EXPECT_TRUE(closedByTimer);   // it returned only once the window was closed
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(w.FilePath().isEmpty());

    // A plain modal show waits too, and unloads afterwards.
    QTimer::singleShot(50, [&] { w.cmdOK->click(); });
    // Here the window starts hidden, so the call both shows it and waits for it.
    frmPrintPreview::DisplayFile(path, QString(), 1);
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(w.rtfFile->toPlainText().isEmpty());
}

TEST(TipWindow, FileAndNoFile)
{
    // The folder stays empty, so the window has to show its built-in hint in place of a tip.
    const QString none = testsupport::makeTempFolder(QStringLiteral("notips"));
    frmTip missing(nullptr, none);
    EXPECT_EQ(missing.windowTitle(), QStringLiteral("Tip of the Day"));
    EXPECT_EQ(missing.Label1->text(), QStringLiteral("Did you know..."));
    EXPECT_EQ(missing.cmdNextTip->text(), QStringLiteral("&Next Tip"));
    EXPECT_EQ(missing.lblTipText->text(),
              QStringLiteral("That the TIPOFDAY.TXT file was not found? \r\n\r\nCreate a text file named TIPOFDAY.TXT using "
                             "NotePad with 1 tip per line. Then place it in the same directory as the application. "));
    missing.show();
    testsupport::saveScreenshot(&missing, QStringLiteral("frmTip"), QStringLiteral("no-file"));

    const QString folder = testsupport::makeTempFolder(QStringLiteral("tips"));
    // The line end closes the only tip; it must neither show up in the text nor count as a second,
    // empty tip.
    writeFile(folder, QStringLiteral("TIPOFDAY.TXT"), "Press Ctrl+L to lock the system.\r\n");
    frmTip one(nullptr, folder);
    EXPECT_EQ(one.lblTipText->text(), QStringLiteral("Press Ctrl+L to lock the system."));
    // With a single tip, the next one is that same tip again, however often the button is pressed.
    for (int i = 0; i < 3; ++i) {
        QTest::mouseClick(one.cmdNextTip, Qt::LeftButton);
        EXPECT_EQ(one.lblTipText->text(), QStringLiteral("Press Ctrl+L to lock the system."));
    }
    one.show();
    testsupport::saveScreenshot(&one, QStringLiteral("frmTip"), QStringLiteral("one-tip"));

    const QString emptyFolder = testsupport::makeTempFolder(QStringLiteral("emptytips"));
    // An empty file is not a missing one: no tips and no hint. The empty text also shows that the
    // lower-case name was found.
    writeFile(emptyFolder, QStringLiteral("tipofday.txt"), "");
    frmTip empty(nullptr, emptyFolder);
    EXPECT_EQ(empty.Tips().Count(), 0);
    EXPECT_TRUE(empty.lblTipText->text().isEmpty());
    // Asking for the next of zero tips must leave the text empty and not reach into the empty
    // list.
    QTest::mouseClick(empty.cmdNextTip, Qt::LeftButton);
    EXPECT_TRUE(empty.lblTipText->text().isEmpty());
}
