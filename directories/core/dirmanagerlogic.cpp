// The directory manager's file decisions.
#include "directories/core/dirmanagerlogic.h"
#include "platform/widgetry/messageboxcodes.h"
#include "platform/widgetry/offloop.h"
#include "platform/widgetry/orderedwork.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include "directories/core/dirmanagerstrings.h"
#include "platform/errors/raisederror.h"
#include "platform/widgetry/registryaccess.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/resstrings.h"
#include "shared/logtypes/carvodirectory.h"
#include "shared/logtypes/carvodirentrylist.h"
#include "shared/logtypes/cavcomutils.h"

// Holds one directory and decides when it may be replaced, written or closed, reaching the user
// and the tree through the hooks. Opening a file or starting a new directory goes through
// offerSave first, so the user is asked about edits before anything takes their place. Loading and
// saving run on a worker while LoopWait lets the event loop turn, and the window's directory is
// exchanged only once a result is back. A successful open or save records the top-level logs as
// the base; the next save to that file compares base, disk and window to keep what others changed.
DirManagerLogic::DirManagerLogic(Hooks hooks) : m_hooks(std::move(hooks)) {}

// Only a stored 1 counts as on; any other number reads as off.
bool DirManagerLogic::autoOpenLastDir()
{
    return RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, DirManagerStrings::settingsKey(), QStringLiteral("AutoOpenLastDir"),
                                    1) == 1;
}

void DirManagerLogic::setAutoOpenLastDir(bool on)
{
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, DirManagerStrings::settingsKey(), QStringLiteral("AutoOpenLastDir"),
                              on ? 1 : 0, 1);
}

QString DirManagerLogic::lastDir()
{
    return RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, DirManagerStrings::settingsKey(), QStringLiteral("LastDir"),
                                      QString());
}

// m_directory is set before the hooks run, so a hook that asks directory() gets the new one. The
// base is not touched here: the callers set or clear it right afterwards.
void DirManagerLogic::makeCurrent(const std::shared_ptr<CArvoDirectory>& directory, const QString& status)
{
    m_directory = directory;
    if (m_hooks.showDirectory)
        m_hooks.showDirectory(directory);
    if (m_hooks.statusText)
        m_hooks.statusText(status);
}

// True means the caller may go on. After "No" the edits are still in m_directory and go only when
// the caller replaces it, so a cancelled chooser or a failed load afterwards loses nothing.
bool DirManagerLogic::offerSave()
{
    if (!m_directory || !m_directory->DataChanged())
        return true;
    const int answer = m_hooks.msgBox(GetResString(2502), vbYesNoCancel | vbQuestion);
    if (answer == vbNo)
        return true;
    // Any answer but Yes and No stops the caller, so a box that was merely dismissed cannot
    // discard edits.
    if (answer != vbYes)
        return false;
    // A declined or failed save keeps the edits: nothing replaces the directory then.
    return SaveDirectory(false);
}

bool DirManagerLogic::OpenDirectory(const QString& file)
{
    return open(file, false);
}

bool DirManagerLogic::OpenSystemDirectory(const QString& file)
{
    return open(file, true);
}

bool DirManagerLogic::open(const QString& file, bool systemDirectory)
{
    if (!offerSave())
        return false;
    QString name = file;
    // A chooser that is not set acts like a cancelled one.
    if (name.isEmpty())
        name = m_hooks.chooseOpen ? m_hooks.chooseOpen() : QString();
    if (name.isEmpty())
        return false;
    const auto loaded = loadOffLoop(name, systemDirectory, QStringLiteral("was not opened."));
    if (!loaded)
        return false;
    // A load that threw also has ok false: its text goes to the log here, and the user gets the
    // box below.
    if (!loaded->threw.isEmpty())
        WriteDebugLog(QStringLiteral("Opening %1: %2").arg(name, loaded->threw), dlFailure);
    if (!loaded->ok) {
        m_hooks.msgBox(QStringLiteral("Invalid or Corrupted Directory File (") + name + QStringLiteral(")"), vbExclamation);
        return false;
    }
    // Reached only after a good load, so a refused file leaves the previous directory together
    // with its own base.
    makeCurrent(loaded->directory, loaded->directory->Filename());
    setBase(*loaded->directory);
    return true;
}

namespace {

// The system directory's folder on a station where none was written yet, made as the setup wizard
// makes it (a link there is left alone).
void makeSystemDirectoryFolder(const QString& file)
{
    const QFileInfo info(file);
    // exists() follows links and is false for a link whose target is gone, so the link is asked
    // for separately.
    if (file.isEmpty() || info.exists() || info.isSymLink())
        return;
    // mkpath makes missing parents too and succeeds when the folder is already there. A failure is
    // only logged; the load that follows decides the outcome.
    const QString folder = info.absolutePath();
    if (!QFileInfo(folder).isSymLink() && !QDir().mkpath(folder))
        WriteDebugLog(QStringLiteral("The system directory's folder %1 cannot be made").arg(folder), dlFailure);
}

}  // namespace

// Three outcomes: no value means the work was not done and the user has already been told; a value
// with ok false means the file was read but refused, which the caller has to say; ok true hands
// over the directory.
std::optional<DirManagerLogic::Loaded> DirManagerLogic::loadOffLoop(const QString& name, bool makeFolder,
                                                                    const QString& notDone)
{
    const QString what = QStringLiteral("Reading the Directory file ") + name;
    LoopWait::End end = LoopWait::End::Done;
    auto loaded = LoopWait::Result(OffLoop::Look(what,
                                                 [name, makeFolder] {
                                                     // name and makeFolder are captured by value because
                                                     // the worker may still be running after the wait has
                                                     // ended and this call has returned.
                                                     if (makeFolder)
                                                         makeSystemDirectoryFolder(name);
                                                     // Plain objects, no thread of their own: the loop
                                                     // takes them over once the worker is done.
                                                     Loaded l;
                                                     l.directory = CArvoDirectory::create();
                                                     // Caught on the worker, so a throwing load comes
                                                     // back as an ordinary refused result with its text.
                                                     try {
                                                         l.ok = l.directory->Load(name);
                                                     } catch (const std::exception& e) {
                                                         l.threw = QString::fromLocal8Bit(e.what());
                                                         l.ok = false;
                                                     }
                                                     return l;
                                                 }),
                                   what, fileBound, &end);
    if (!loaded)
        sayNotDone(name, notDone, end, what);
    return loaded;
}

// outcome continues a sentence and brings its own full stop: "was not opened." gives "The
// Directory file X does not answer; it was not opened." The log line is written before the test
// for the ending program, so it is kept even when no box is shown.
void DirManagerLogic::sayNotDone(const QString& name, const QString& outcome, LoopWait::End end, const QString& what)
{
    const QString detail = LoopWait::NotDoneText(end, what, fileBound);
    WriteDebugLog(detail, dlFailure);
    if (end == LoopWait::End::LoopEnded)
        return;   // the program is ending: no box holds it
    const QString why = end == LoopWait::End::Failed ? QStringLiteral(" could not be used; it ")
                                                     : QStringLiteral(" does not answer; it ");
    m_hooks.msgBox(QStringLiteral("The Directory file ") + name + why + outcome +
                       QStringLiteral("\r\n\r\n") + detail + QStringLiteral("."),
                   vbExclamation);
}

namespace {

using TopLog = DirManagerLogic::TopLog;

// Takes a snapshot of copied texts, so later edits to the tree do not alter it. Entries other than
// logs, and logs inside sub-entries, are left out and therefore take no part in the comparison.
QList<TopLog> topLogs(const CArvoDirectory& directory)
{
    QList<TopLog> logs;
    const auto list = directory.SubEntries();
    for (const auto& entry : list ? list->entries() : QList<std::shared_ptr<CArvoDirEntry>>()) {
        if (entry && entry->EntryType() == AVLog)
            logs.append({CArvoDirEntryList::identifierKey(entry->GUID()), entry->Name(), entry->Location()});
    }
    return logs;
}

// The pointer leads into logs and holds only while that list is unchanged. Where a key occurs
// twice, the first one wins.
const TopLog* find(const QList<TopLog>& logs, const QString& key)
{
    for (const TopLog& log : logs)
        if (log.key == key)
            return &log;
    return nullptr;
}

// Puts into saved what others changed among the file's top-level logs since base was read from it
// (onDisk: the file now): a log added is added, a log moved or renamed follows, a log removed goes;
// each only where the window left that log as base holds it. True when saved changed.
bool keepOthersChanges(CArvoDirectory& saved, const QList<TopLog>& base, const CArvoDirectory& onDisk)
{
    const auto list = saved.SubEntries();
    if (!list)
        return false;
    // Taken before anything is changed, so logs added further down do not count as the window's
    // own.
    const QList<TopLog> mine = topLogs(saved);
    const QList<TopLog> theirs = topLogs(onDisk);
    bool changed = false;
    for (const auto& entry : onDisk.SubEntries()->entries()) {
        if (!entry || entry->EntryType() != AVLog)
            continue;
        const TopLog now = {CArvoDirEntryList::identifierKey(entry->GUID()), entry->Name(), entry->Location()};
        const TopLog* was = find(base, now.key);
        const TopLog* kept = find(mine, now.key);
        // Example: base holds A and B, the window renamed B, and the file now has A moved, B moved
        // and a new C. C is added, A takes the new location, B keeps the window's version. A log
        // the window deleted has was but no kept, meets neither branch and stays deleted.
        // list->Item also finds an entry with that identifier that is not a log, which mine leaves
        // out.
        if (!was && !kept && list->Item(entry->GUID()) == nullptr) {
            // The call stands left of ||, so it runs even when changed is already true.
            changed = saved.AddSubEntry(entry->Copy()) || changed;
        } else if (was && kept && *kept == *was && !(now == *was)) {
            if (const auto ours = list->Item(entry->GUID())) {
                ours->setName(now.name);
                ours->setLocation(now.location);
                changed = true;
            }
        }
    }
    for (const TopLog& was : base) {
        const TopLog* kept = find(mine, was.key);
        // Gone from the file and untouched in the window: removed here too. A log the window
        // edited stays, although others removed it.
        if (kept && *kept == was && !find(theirs, was.key)) {
            for (const auto& entry : list->entries()) {
                if (entry && CArvoDirEntryList::identifierKey(entry->GUID()) == was.key) {
                    changed = list->RemoveEntry(entry->GUID()) || changed;
                    // The search ends with the removal, so a list that has just changed is not
                    // walked further.
                    break;
                }
            }
        }
    }
    return changed;
}

}  // namespace

// The logs and the file name come from the same directory, so the base always belongs to
// m_baseFile.
void DirManagerLogic::setBase(const CArvoDirectory& directory)
{
    m_base = topLogs(directory);
    m_baseFile = directory.Filename();
}

bool DirManagerLogic::saveOffLoop(const QString& name)
{
    // file is the resolved path for the queue, the messages and the comparison, while Save gets
    // name as passed, with "" for the directory's own file.
    const QString file = name.isEmpty() ? m_directory->Filename() : name;
    const QString what = QStringLiteral("Saving the Directory file ") + file;
    struct Saved {
        bool ok = false;
        bool merged = false;   // others' changes to the file were kept
        QString error;
    };
    // The worker saves a copy: a save that does not answer in time leaves this tree to the window
    // (its edits and DataChanged kept), whenever the worker goes on.
    const auto copy = m_directory->CopyForSave();
    // Others' changes are looked for in the file the window read, not in one it saves as.
    const bool ownFile = !m_baseFile.isEmpty() && QDir::cleanPath(file) == QDir::cleanPath(m_baseFile);
    LoopWait::End end = LoopWait::End::Done;
    const auto saved = LoopWait::Result(OrderedWork::ForFile(file).Start(what,
                                                       [copy, name, file, ownFile, base = m_base] {
                                                           // Reading, merging and writing form one job in the
                                                           // file's queue, so no other job queued for this file
                                                           // comes between the look at the disk and the save.
                                                           Saved s;
                                                           if (ownFile && QFileInfo::exists(file)) {
                                                               // A file that fails to load, or loads only in part,
                                                               // is not compared: logs missing from a partial read
                                                               // would look as if others had removed them and would
                                                               // be dropped from the copy.
                                                               const auto onDisk = CArvoDirectory::create();
                                                               if (onDisk->Load(file) && onDisk->LoadedWhole())
                                                                   s.merged = keepOthersChanges(*copy, base, *onDisk);
                                                           }
                                                           s.ok = copy->Save(name);
                                                           if (!s.ok)
                                                               s.error = CAVComUtils::AVControlsLastError();
                                                           return s;
                                                       }),
                                        what, fileBound, &end);
    // The base stays as it was too, so the next save still compares with what the window last read
    // or wrote.
    if (!saved) {
        sayNotDone(file, QStringLiteral("was not saved; your changes are kept."), end, what);
        return false;
    }
    if (!saved->ok) {
        m_hooks.msgBox(saved->error, vbExclamation);
        return false;
    }
    // Merged logs exist only in copy, so copy becomes the window's directory and is shown again.
    // Without a merge the window keeps its own tree and nothing is redrawn.
    if (saved->merged) {
        // The window shows what the file holds now.
        m_directory = copy;
        if (m_hooks.showDirectory)
            m_hooks.showDirectory(copy);
    } else {
        m_directory->TakeSaved(*copy);
    }
    // The base comes from copy, which is what was written, and not from the window's tree, which
    // may have been edited while the worker ran.
    setBase(*copy);
    return true;
}

bool DirManagerLogic::SaveDirectory(bool saveAs)
{
    if (!m_directory)
        return false;
    if (!m_directory->Filename().isEmpty() && !saveAs)
        return saveOffLoop(QString());
    const QString name = m_hooks.chooseSave ? m_hooks.chooseSave() : QString();
    if (name.isEmpty())
        return false;
    if (!saveOffLoop(name))
        return false;
    // Only this path can change the file name, hence the new status text. The name is read after
    // the save because a merge may have exchanged m_directory.
    if (m_hooks.statusText)
        m_hooks.statusText(m_directory->Filename());
    return true;
}

bool DirManagerLogic::NewDirectory()
{
    if (!offerSave())
        return false;
    makeCurrent(CArvoDirectory::create(), GetResString(2501));
    // With no base file the first save is not taken for one to the window's own file, so logs of
    // the previous directory cannot affect it.
    m_base.clear();
    m_baseFile.clear();
    return true;
}

// No offerSave here, as the current directory is added to and not replaced. The base is left
// alone: merged logs are not in it, so the next save does not take their absence from the file for
// a removal by others.
bool DirManagerLogic::Merge()
{
    const QString name = m_hooks.chooseMerge ? m_hooks.chooseMerge() : QString();
    if (name.isEmpty())
        return false;
    const auto loaded = loadOffLoop(name, false, QStringLiteral("was not merged."));
    if (!loaded)
        return false;
    if (!loaded->ok) {
        m_hooks.msgBox(QStringLiteral("Unable to load that Directory.  It may be corrupt!"), vbExclamation);
        return false;
    }
    const auto other = loaded->directory;
    bool incomplete = false;
    const auto list = other->SubEntries();
    const QList<std::shared_ptr<CArvoDirEntry>> entries = list ? list->entries() : QList<std::shared_ptr<CArvoDirEntry>>();
    for (const auto& entry : entries) {
        try {
            // The tree gets a copy, not the entry that belongs to the loaded directory. A refusal
            // or an exception marks the merge incomplete, but the remaining entries are still
            // tried and those already added stay.
            std::shared_ptr<CArvoDirEntry> copy = entry->Copy();
            if (!m_hooks.addToTree || !m_hooks.addToTree(copy))
                incomplete = true;
        } catch (const std::exception& e) {
            WriteDebugLog(QStringLiteral("Merging %1: %2").arg(entry->Name(), QString::fromLocal8Bit(e.what())), dlFailure);
            incomplete = true;
        }
    }
    if (incomplete)
        m_hooks.msgBox(QStringLiteral("Some of the entries in the specified Directory did not merge correctly!"),
                       vbExclamation);
    return !incomplete;
}

bool DirManagerLogic::QueryClose()
{
    if (!m_directory)
        return true;
    // Written before the question, so the name is stored even when closing is then cancelled. A
    // directory without a file name leaves the earlier value in place.
    if (!m_directory->Filename().trimmed().isEmpty())
        RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, DirManagerStrings::settingsKey(), QStringLiteral("LastDir"),
                                    m_directory->Filename().trimmed());
    if (m_directory->DataChanged()) {
        const QString cancel = GetResString(108);
        const QString save = GetResString(117);
        // The answer is compared with the bare captions, so the hook must return them without the
        // "left:" or "right:default:" part. Anything but Cancel and Save closes without saving.
        const QString answer = m_hooks.customBox(
            GetResString(2502), {QStringLiteral("left:") + GetResString(116), QStringLiteral("right:default:") + save,
                                 QStringLiteral("right:") + cancel});
        if (answer == cancel)
            return false;
        // The event loop turns during the save and further edits can arrive, so DataChanged is
        // asked again afterwards.
        if (answer == save) {
            // Closing only when the edits reached a file: a cancelled or failed save keeps the window.
            if (!SaveDirectory(false) || m_directory->DataChanged())
                return false;
            // A first save named the file: that is the one to reopen.
            RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, DirManagerStrings::settingsKey(), QStringLiteral("LastDir"),
                                        m_directory->Filename().trimmed());
        }
    }
    return true;
}
