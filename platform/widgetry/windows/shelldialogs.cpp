// The shell dialogs over QFileDialog and QColorDialog, or over the hook a test installs.
#include "platform/widgetry/windows/shelldialogs.h"

#include "platform/widgetry/loopwait.h"
#include "platform/widgetry/offloop.h"
#include "platform/widgetry/windows/msgbox.h"
#include "platform/widgetry/windows/systemcolours.h"
#include "platform/widgetry/windows/themeicons.h"

#include <QAbstractFileIconProvider>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMutex>
#include <QPushButton>

namespace {

QMutex& hookMutex()
{
    static QMutex m;
    return m;
}

ShellDialogHook& theHook()
{
    static ShellDialogHook h;
    return h;
}

ShellDialogHook currentHook()
{
    QMutexLocker lock(&hookMutex());
    return theHook();
}

QString trimDriveRoot(QString path)
{
    if (path.size() == 3 && path.endsWith(QLatin1String(":\\")))
        path.chop(1);
    return path;
}

// The file dialogs' pictures: the program's own folder, file and drive icons, made once on the
// window's thread. The dialog's model asks for them from its worker thread, where looking an icon
// up in the theme would race with the windows' own look-ups.
class ProgramFileIcons : public QAbstractFileIconProvider {
public:
    ProgramFileIcons()
        : m_folder(ThemeIcons::icon(ThemeIcons::kFolder)), m_file(ThemeIcons::icon("text-x-generic")),
          m_drive(ThemeIcons::icon("drive-harddisk")), m_computer(ThemeIcons::icon("computer"))
    {
    }
    QIcon icon(IconType type) const override
    {
        switch (type) {
        case Computer: return m_computer;
        case Drive: return m_drive;
        case Folder: return m_folder;
        default: return m_file;
        }
    }
    QIcon icon(const QFileInfo& info) const override
    {
        if (info.isRoot())
            return m_drive;
        return info.isDir() ? m_folder : m_file;
    }

private:
    QIcon m_folder, m_file, m_drive, m_computer;
};

void useProgramIcons(QFileDialog& dialog)
{
    static ProgramFileIcons* icons = new ProgramFileIcons;   // shared by every dialog, never freed
    dialog.setIconProvider(icons);
}

// Keeps a dialog's OK button disabled until the selection check has passed the folder in view. The
// check looks at the folder (a log folder's settings file, say), which may lie on a share whose server
// is gone: it runs on a worker, and its answer counts only for the folder still in view. The dialog
// enables the button itself on many changes, so every enabling is held to the answer.
class OkGuard : public QObject {
public:
    OkGuard(QFileDialog* dialog, QPushButton* ok, std::function<bool(const QString&)> check)
        : QObject(dialog), m_dialog(dialog), m_ok(ok), m_check(std::move(check))
    {
        ok->installEventFilter(this);
        connect(dialog, &QFileDialog::currentChanged, this, [this] { update(); });
        connect(dialog, &QFileDialog::directoryEntered, this, [this] { update(); });
        update();
    }
    QString choice() const
    {
        const QStringList selected = m_dialog->selectedFiles();
        return selected.isEmpty() ? m_dialog->directory().absolutePath() : selected.first();
    }
    // Whether the check has passed folder.
    bool passed(const QString& folder) const { return m_answered && m_passed && m_asked == folder; }
    void update()
    {
        const QString folder = choice();
        if (folder != m_asked) {
            m_asked = folder;
            m_answered = false;
            m_passed = false;
            OffLoop::Run(
                QStringLiteral("Looking at the folder ") + folder, this, [check = m_check, folder] { return check(folder); },
                [this, folder](bool passed) {
                    if (folder != m_asked)
                        return;   // another folder is in view by now
                    m_answered = true;
                    m_passed = passed;
                    hold();
                });
        }
        hold();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_ok && event->type() == QEvent::EnabledChange && m_ok->isEnabled() && !passed(choice())) {
            m_ok->setEnabled(false);
            // A folder typed into the name box changes the choice without a signal of its own.
            if (choice() != m_asked)
                QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void hold()
    {
        const bool allowed = passed(m_asked);
        if (m_ok->isEnabled() != allowed)
            m_ok->setEnabled(allowed);
    }

    QFileDialog* m_dialog;
    QPushButton* m_ok;
    std::function<bool(const QString&)> m_check;
    QString m_asked;
    bool m_answered = false;
    bool m_passed = false;
};

// Where a dialog starts. The dialog looks at its start folder and lists it on the event loop as it
// opens, and that folder may lie on a share whose server is gone: it is looked at on a worker
// first, and one that does not answer within kStartFolderLookMs is not given to the dialog, which
// starts at the root of the local file system instead and says why.
struct StartPlace {
    QString folder;
    QString fileName;   // the file to select: a path into a folder that did not answer is cut to its name
    QString notice;     // what the operator is told in the dialog (empty: the folder answered)
    bool abandoned = false;   // the program is ending: no dialog
};

constexpr int kStartFolderLookMs = 3000;

StartPlace startPlaceOf(const ShellDialogRequest& r)
{
    StartPlace place{r.startFolder, r.fileName, {}, false};
    QStringList looked;
    if (!r.startFolder.isEmpty())
        looked << r.startFolder;
    if (QDir::isAbsolutePath(r.fileName))
        looked << r.fileName;
    if (looked.isEmpty())
        return place;
    const QString what = QStringLiteral("Looking at the folder %1").arg(looked.first());
    LoopWait::End end = LoopWait::End::Done;
    (void)LoopWait::Result(OffLoop::Look(what,
                                         [looked] {
                                             for (const QString& path : looked)
                                                 (void)QFileInfo(path).exists();
                                             return true;
                                         }),
                           what, LoopWait::Bound{kStartFolderLookMs, false, false}, &end);
    if (end == LoopWait::End::Done)
        return place;
    if (end == LoopWait::End::LoopEnded) {
        place.abandoned = true;
        return place;
    }
    place.folder = QDir::rootPath();
    if (!place.fileName.isEmpty())
        place.fileName = QFileInfo(place.fileName).fileName();
    place.notice = QStringLiteral("The folder %1 did not answer (a disk or share that does not respond), so this "
                                  "dialog starts in %2.")
                       .arg(QDir::toNativeSeparators(looked.first()), place.folder);
    return place;
}

// Shows the notice in the dialog, under its own controls (the Qt dialog: a native one has no room),
// or in a box before it where the dialog has no layout to take it.
void tellInDialog(QFileDialog& dialog, const QString& notice)
{
    if (notice.isEmpty())
        return;
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (!dialog.layout()) {
        MsgBox(notice, vbExclamation);
        return;
    }
    auto* label = new QLabel(notice, &dialog);
    label->setObjectName(QStringLiteral("startFolderNotice"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
    else
        dialog.layout()->addWidget(label);
}

// The selection check of a dialog without an OK button to hold, made on a worker while the loop turns.
bool checkedOffTheLoop(const std::function<bool(const QString&)>& check, const QString& folder)
{
    const QString what = QStringLiteral("Looking at the folder ") + folder;
    return LoopWait::Result(OffLoop::Look(what, [check, folder] { return check(folder); }), what,
                            LoopWait::Bound{kStartFolderLookMs, false, false})
        .value_or(false);
}

QString realFolderBrowser(const ShellDialogRequest& r)
{
    const StartPlace start = startPlaceOf(r);
    if (start.abandoned)
        return QString();
    QFileDialog dialog(r.owner, r.title, start.folder);
    useProgramIcons(dialog);
    tellInDialog(dialog, start.notice);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);   // the OK button must be reachable
    OkGuard* guard = nullptr;
    if (r.selectionCheck) {
        auto* box = dialog.findChild<QDialogButtonBox*>();
        QPushButton* ok = box ? box->button(QDialogButtonBox::Open) : nullptr;
        if (!ok && box)
            ok = box->button(QDialogButtonBox::Ok);
        if (ok)
            guard = new OkGuard(&dialog, ok, r.selectionCheck);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    const QString chosen = dialog.selectedFiles().first();
    if (r.selectionCheck && !(guard ? guard->passed(chosen) : checkedOffTheLoop(r.selectionCheck, chosen)))
        return QString();
    return chosen;
}

QString realFileDialog(const ShellDialogRequest& r)
{
    const StartPlace start = startPlaceOf(r);
    if (start.abandoned)
        return QString();
    QFileDialog dialog(r.owner, r.title, start.folder, ShellDialogs::qtFilter(r.filter));
    useProgramIcons(dialog);
    tellInDialog(dialog, start.notice);
    const bool save = r.kind == ShellDialogRequest::SaveFile;
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (save && !(r.flags & 0x2))
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (!r.defaultExtension.isEmpty())
        dialog.setDefaultSuffix(r.defaultExtension);
    if (!start.fileName.isEmpty())
        dialog.selectFile(start.fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

}  // namespace

void ShellDialogs::SetHook(ShellDialogHook hook)
{
    QMutexLocker lock(&hookMutex());
    theHook() = std::move(hook);
}

QString ShellDialogs::BrowseForFolder(QWidget* owner, const QString& prompt, const QString& startFolder, bool,
                                      qint32 flags, std::function<bool(const QString&)> selectionCheck)
{
    ShellDialogRequest r;
    r.kind = ShellDialogRequest::BrowseForFolder;
    r.owner = owner;
    r.title = prompt;
    r.startFolder = startFolder;
    r.flags = flags;
    r.selectionCheck = std::move(selectionCheck);
    if (ShellDialogHook hook = currentHook()) {
        const ShellDialogAnswer a = hook(r);
        if (!a.accepted || a.path.isEmpty())
            return QString();
        if (r.selectionCheck && !r.selectionCheck(a.path))
            return QString();   // OK was disabled for that folder
        return trimDriveRoot(a.path);
    }
    return trimDriveRoot(realFolderBrowser(r));
}

QString ShellDialogs::OpenFileDialog(QWidget* owner, const QString& title, const QString& filter,
                                     const QString& initialFolder, const QString& fileName,
                                     const QString& defaultExtension, qint32 flags)
{
    ShellDialogRequest r{ShellDialogRequest::OpenFile, owner, title, initialFolder, fileName, filter, defaultExtension,
                         flags, 0, {}};
    if (ShellDialogHook hook = currentHook()) {
        const ShellDialogAnswer a = hook(r);
        return a.accepted ? a.path : QString();
    }
    return realFileDialog(r);
}

QString ShellDialogs::SaveFileDialog(QWidget* owner, const QString& title, const QString& filter,
                                     const QString& initialFolder, const QString& fileName,
                                     const QString& defaultExtension, qint32 flags)
{
    ShellDialogRequest r{ShellDialogRequest::SaveFile, owner, title, initialFolder, fileName, filter, defaultExtension,
                         flags, 0, {}};
    if (ShellDialogHook hook = currentHook()) {
        const ShellDialogAnswer a = hook(r);
        return a.accepted ? a.path : QString();
    }
    return realFileDialog(r);
}

qint32 ShellDialogs::ChooseColour(QWidget* owner, qint32 initialColour, const QString& title)
{
    ShellDialogRequest r;
    r.kind = ShellDialogRequest::ChooseColour;
    r.owner = owner;
    r.title = title;
    r.colour = initialColour;
    if (ShellDialogHook hook = currentHook()) {
        const ShellDialogAnswer a = hook(r);
        return a.accepted ? a.colour : -1;
    }
    const QColor c = QColorDialog::getColor(SystemColours::toColour(quint32(initialColour)), owner, title);
    return c.isValid() ? qint32(SystemColours::fromColour(c)) : -1;
}

QString ShellDialogs::qtFilter(const QString& pairs)
{
    const QStringList parts = pairs.split(QChar(0), Qt::SkipEmptyParts);
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString pattern = parts[i + 1];
        pattern.replace(QLatin1Char(';'), QLatin1Char(' '));
        filters << QStringLiteral("%1 (%2)").arg(parts[i], pattern);
    }
    return filters.join(QLatin1String(";;"));
}
