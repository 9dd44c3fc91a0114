// The text viewer and its print and save commands.
#include "capture/shell/periphery/windows/frmprintpreview.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QStyle>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>

#include "capture/shell/periphery/core/richtextfile.h"
#include "platform/profile/regularfile.h"
#include "platform/widgetry/windows/msgbox.h"
#include "platform/widgetry/windows/screenfit.h"
#include "platform/widgetry/windows/shelldialogs.h"
#include "platform/widgetry/windows/themeicons.h"
#include "platform/widgetry/windows/windowwait.h"
#include "shared/general/bdgeneral.h"

namespace {
// Holds the single window through a QPointer, which turns null by itself when the window is
// destroyed. instance() then builds a new one instead of handing out a dangling reference.
QPointer<frmPrintPreview>& theWindow()
{
    static QPointer<frmPrintPreview> w;
    return w;
}
}  // namespace

frmPrintPreview& frmPrintPreview::instance()
{
    if (!theWindow())
        theWindow() = new frmPrintPreview();
    return *theWindow();
}

// Asks without creating, unlike instance(), which builds the window when there is none.
bool frmPrintPreview::exists()
{
    return !theWindow().isNull();
}

frmPrintPreview::frmPrintPreview(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmPrintPreview"));
    setWindowTitle(QStringLiteral("Print Preview"));
    resize(640, 480);
    auto* layout = new QVBoxLayout(this);
    toolButtons = new QToolBar(this);
    toolButtons->setObjectName(QStringLiteral("toolButtons"));
    toolButtons->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolButtons->addSeparator();
    m_save = toolButtons->addAction(ThemeIcons::icon(ThemeIcons::kSave), QString());
    m_save->setObjectName(QStringLiteral("save"));
    m_save->setToolTip(QStringLiteral("Save this information"));
    toolButtons->addSeparator();
    m_refresh = toolButtons->addAction(ThemeIcons::icon(ThemeIcons::kRefresh), QString());
    m_refresh->setObjectName(QStringLiteral("refresh"));
    m_refresh->setToolTip(QStringLiteral("Refresh this Information"));
    toolButtons->addSeparator();
    m_print = toolButtons->addAction(ThemeIcons::icon(ThemeIcons::kPrint), QStringLiteral("Print"));
    m_print->setObjectName(QStringLiteral("print"));
    m_print->setToolTip(QStringLiteral("Print this information"));
    // The object names given above serve as the command keys: a click passes the action's name to
    // ButtonClick, and button() finds an action by the same name. Renaming an action therefore
    // means changing both the name and the test in ButtonClick.
    for (QAction* a : {m_save, m_refresh, m_print})
        connect(a, &QAction::triggered, this, [this, a] { ButtonClick(a->objectName()); });
    layout->addWidget(toolButtons);
    rtfFile = new QTextEdit(this);
    rtfFile->setObjectName(QStringLiteral("rtfFile"));
    rtfFile->setReadOnly(true);
    // Concerns what a user puts in; ReloadFile still inserts formatted text through a cursor.
    rtfFile->setAcceptRichText(false);
    layout->addWidget(rtfFile, 1);
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setDefault(true);
    cmdOK->setAutoDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(cmdOK, 0, Qt::AlignRight);
    ScreenFit::keepOnScreen(this);
}

frmPrintPreview::~frmPrintPreview() = default;

// Compares the key exactly, so "Save" gives null here, whereas ButtonClick lowers the case first.
QAction* frmPrintPreview::button(const QString& key) const
{
    for (QAction* a : {m_save, m_refresh, m_print})
        if (a->objectName() == key)
            return a;
    return nullptr;
}

bool frmPrintPreview::PrinterInstalled()
{
    return !QPrinterInfo::availablePrinterNames().isEmpty();
}

void frmPrintPreview::place(const QWidget* owner)
{
    // The owner's screen as the display shows it: Qt hears of a move by the window manager a moment
    // later, and an owner not shown yet stands where its place puts it.
    const QScreen* screen = nullptr;
    if (owner)
        screen = ScreenFit::displayFrame(owner) ? ScreenFit::screenOf(owner) : QGuiApplication::screenAt(owner->geometry().center());
    // Reached when the owner's centre lies on no screen. Without an owner, the window's own screen
    // is taken next, then the primary one.
    if (!screen && owner)
        screen = owner->screen();
    if (!screen)
        screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Centred across the free area of its owner's screen, a third of the way down it; no larger
    // than the room there (the text scrolls), its whole frame inside. Onto that screen first: the
    // room is that screen's.
    ScreenFit::placeInFreeArea(this, screen, 0.5, 1.0 / 3);
    resize(size().boundedTo(ScreenFit::roomFor(this)));
    // Shrinking keeps the top left corner where it was, so the window is placed a second time for
    // its final size.
    ScreenFit::placeInFreeArea(this, screen, 0.5, 1.0 / 3);
}

// Loads the file into the one window, then shows it modeless or waits for it. The path is set
// before ReloadFile, which reads from it. A window already on screen keeps its place, since
// place() runs just for a hidden one.
void frmPrintPreview::DisplayFile(const QString& sFile, const QString& sTitle, qint32 iModal, const QWidget* owner)
{
    if (!QFileInfo(sFile).isFile())
        return;   // nothing to show, nothing to say
    frmPrintPreview& w = instance();
    if (w.isVisible() && w.m_path == sFile && w.m_waiting)
        return;   // already waited for by its modal caller
    w.m_path = sFile;
    w.setWindowTitle(sTitle.isEmpty() ? QStringLiteral("Print Preview - ") + sFile : sTitle);
    w.ReloadFile();
    // Asked again at each display, so a printer added or removed since the last one is taken into
    // account.
    w.m_print->setEnabled(PrinterInstalled());
    if (!w.isVisible())
        w.place(owner);
    // Any value other than 1 counts as modeless. The contents are then cleared by done() when the
    // window closes.
    if (iModal != 1) {
        w.show();
        w.raise();
        w.activateWindow();
        return;
    }
    // Modal: a window already shown modeless is brought to the front and waited for, rather
    // than shown modally a second time.
    QPointer<frmPrintPreview> guard(&w);
    // While this is set, done() leaves the contents alone; the clearing falls to the code after
    // the wait.
    w.m_waiting = true;
    if (w.isVisible()) {
        w.raise();
        w.activateWindow();
        WaitUntilHidden(&w);
    } else {
        w.exec();
    }
    // The window may have been destroyed while the event loop ran, so it is reached through the
    // guard and no longer through w.
    if (guard) {
        guard->m_waiting = false;
        guard->unload();
    }
}

// Clears the view and the kept bytes before reading, so a file that has gone or cannot be read
// leaves both empty instead of showing old text.
void frmPrintPreview::ReloadFile()
{
    rtfFile->clear();
    m_original.clear();
    const auto read = platform::RegularFile::read(m_path);
    if (read.status == platform::RegularFile::Status::Ok && !read.data.isEmpty()) {
        // Kept byte for byte beside the displayed text, because SaveFile writes these bytes for an
        // rtf name.
        m_original = read.data;
        // Its text with the emphasis it was written with (a bold heading stays bold).
        QTextCursor at(rtfFile->document());
        for (const RichTextFile::TextRun& run : RichTextFile::DisplayRuns(read.data)) {
            QTextCharFormat format;
            format.setFontWeight(run.bold ? QFont::Bold : QFont::Normal);
            format.setFontItalic(run.italic);
            format.setFontUnderline(run.underline);
            at.insertText(run.text, format);
        }
    }
    // Puts the cursor back at the start, so the view opens on the first line.
    QTextCursor c = rtfFile->textCursor();
    c.movePosition(QTextCursor::Start);
    rtfFile->setTextCursor(c);
}

// An unknown key does nothing.
void frmPrintPreview::ButtonClick(const QString& key)
{
    const QString k = key.toLower();
    if (k == QLatin1String("refresh"))
        ReloadFile();
    else if (k == QLatin1String("print"))
        PrintFile();
    else if (k == QLatin1String("save"))
        SaveFile();
}

void frmPrintPreview::SaveFile()
{
    // The filter is a run of pairs, a description and its pattern, each ended by a NUL character.
    const QString target = ShellDialogs::SaveFileDialog(
        this, QStringLiteral("Select File to Save to"),
        QStringLiteral("Rich Text Files (*.rtf)") + QChar(0) + QStringLiteral("*.rtf") + QChar(0)
            + QStringLiteral("Text files (*.txt)") + QChar(0) + QStringLiteral("*.txt") + QChar(0) + QStringLiteral("All Files")
            + QChar(0) + QStringLiteral("*.*") + QChar(0),
        QString(), QFileInfo(m_path).fileName());
    if (target.isEmpty())
        return;
    // An rtf name gets the file's own bytes (RTF stays RTF); any other name the text shown.
    const bool rich = QFileInfo(target).suffix().toLower() == QLatin1String("rtf");
    // For "notice.RTF" the suffix is lowered to "rtf" and the original bytes go out; "notice.txt"
    // gets the plain text as UTF-8.
    const QByteArray bytes = rich ? m_original : rtfFile->toPlainText().toUtf8();
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a failed open or
    // write leaves an existing target as it was.
    QSaveFile out(target);
    QString error;
    // A link is refused before anything is opened. In the other branch the steps run in order and
    // stop at the first failure, so commit() is reached only after every byte was written.
    if (QFileInfo(target).isSymLink())
        error = QStringLiteral("the name is a link");
    else if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        error = out.errorString();
    if (!error.isEmpty()) {
        WriteDebugLog(QStringLiteral("Saving %1 failed: %2").arg(target, error), dlFailure);
        MsgBox(QStringLiteral("There was a problem saving to ") + target + QStringLiteral(": ") + error, vbExclamation);
    }
}

void frmPrintPreview::PrintFile()
{
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(QStringLiteral("Print Document"));
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    // Taken before the dialog opens: the selection choice is offered, and made the default, just
    // when some text is selected.
    const bool selected = rtfFile->textCursor().hasSelection();
    dialog.setOption(QAbstractPrintDialog::PrintSelection, selected);
    if (selected)
        dialog.setPrintRange(QAbstractPrintDialog::Selection);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Prints from a separate plain document in Courier, so the emphasis seen in the view does not
    // reach the paper.
    QTextDocument doc;
    doc.setDefaultFont(QFont(QStringLiteral("Courier")));
    // selectedText() marks paragraph ends with U+2029 instead of a newline; they are turned into
    // newlines so that the lines break as they do in the view.
    if (dialog.printRange() == QAbstractPrintDialog::Selection && selected)
        doc.setPlainText(rtfFile->textCursor().selectedText().replace(QChar(0x2029), QLatin1Char('\n')));
    else
        doc.setPlainText(rtfFile->toPlainText());
    doc.print(&printer);
    if (printer.printerState() == QPrinter::Error)
        MsgBox(QStringLiteral("There was a problem while printing."), vbExclamation);
}

// Empties the window but keeps the object, so the next DisplayFile starts from a blank view.
void frmPrintPreview::unload()
{
    hide();
    m_path.clear();
    rtfFile->clear();
    m_original.clear();
}

// Accepting and rejecting both end here. A modeless window is emptied at once; during a modal wait
// DisplayFile does it when the wait is over.
void frmPrintPreview::done(int result)
{
    QDialog::done(result);
    if (!m_waiting)
        unload();
}

void frmPrintPreview::closeEvent(QCloseEvent* event)
{
    // For a visible dialog the base class calls reject(), which leads to done(), so the title
    // bar's close button also empties the window.
    QDialog::closeEvent(event);
}
