// The directory manager's file decisions.
#include "directories/core/dirmanagerlogic.h"
#include "platform/widgetry/messageboxcodes.h"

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

DirManagerLogic::DirManagerLogic(Hooks hooks) : m_hooks(std::move(hooks)) {}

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

void DirManagerLogic::makeCurrent(const std::shared_ptr<CArvoDirectory>& directory, const QString& status)
{
    m_directory = directory;
    if (m_hooks.showDirectory)
        m_hooks.showDirectory(directory);
    if (m_hooks.statusText)
        m_hooks.statusText(status);
}

bool DirManagerLogic::offerSave()
{
    if (!m_directory || !m_directory->DataChanged())
        return true;
    const int answer = m_hooks.msgBox(GetResString(2502), vbYesNoCancel | vbQuestion);
    if (answer == vbNo)
        return true;
    if (answer != vbYes)
        return false;
    // A declined or failed save keeps the edits: nothing replaces the directory then.
    return SaveDirectory(false);
}

bool DirManagerLogic::OpenDirectory(const QString& file)
{
    if (!offerSave())
        return false;
    QString name = file;
    if (name.isEmpty())
        name = m_hooks.chooseOpen ? m_hooks.chooseOpen() : QString();
    if (name.isEmpty())
        return false;
    auto loaded = CArvoDirectory::create();
    bool ok = false;
    try {
        ok = loaded->Load(name);
    } catch (const std::exception& e) {
        WriteDebugLog(QStringLiteral("Opening %1: %2").arg(name, QString::fromLocal8Bit(e.what())), dlFailure);
        ok = false;
    }
    if (!ok) {
        m_hooks.msgBox(QStringLiteral("Invalid or Corrupted Directory File (") + name + QStringLiteral(")"), vbExclamation);
        return false;
    }
    makeCurrent(loaded, loaded->Filename());
    return true;
}

bool DirManagerLogic::OpenSystemDirectory(const QString& file)
{
    const QFileInfo info(file);
    if (!file.isEmpty() && !info.exists() && !info.isSymLink()) {
        const QString folder = info.absolutePath();
        if (!QFileInfo(folder).isSymLink() && !QDir().mkpath(folder))
            WriteDebugLog(QStringLiteral("The system directory's folder %1 cannot be made").arg(folder), dlFailure);
    }
    return OpenDirectory(file);
}

bool DirManagerLogic::SaveDirectory(bool saveAs)
{
    if (!m_directory)
        return false;
    if (!m_directory->Filename().isEmpty() && !saveAs) {
        if (m_directory->Save())
            return true;
        m_hooks.msgBox(CAVComUtils::AVControlsLastError(), vbExclamation);
        return false;
    }
    const QString name = m_hooks.chooseSave ? m_hooks.chooseSave() : QString();
    if (name.isEmpty())
        return false;
    if (m_directory->Save(name)) {
        if (m_hooks.statusText)
            m_hooks.statusText(m_directory->Filename());
        return true;
    }
    m_hooks.msgBox(CAVComUtils::AVControlsLastError(), vbExclamation);
    return false;
}

bool DirManagerLogic::NewDirectory()
{
    if (!offerSave())
        return false;
    makeCurrent(CArvoDirectory::create(), GetResString(2501));
    return true;
}

bool DirManagerLogic::Merge()
{
    const QString name = m_hooks.chooseMerge ? m_hooks.chooseMerge() : QString();
    if (name.isEmpty())
        return false;
    auto other = CArvoDirectory::create();
    bool ok = false;
    try {
        ok = other->Load(name);
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok) {
        m_hooks.msgBox(QStringLiteral("Unable to load that Directory.  It may be corrupt!"), vbExclamation);
        return false;
    }
    bool incomplete = false;
    const auto list = other->SubEntries();
    const QList<std::shared_ptr<CArvoDirEntry>> entries = list ? list->entries() : QList<std::shared_ptr<CArvoDirEntry>>();
    for (const auto& entry : entries) {
        try {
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
    if (!m_directory->Filename().trimmed().isEmpty())
        RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, DirManagerStrings::settingsKey(), QStringLiteral("LastDir"),
                                    m_directory->Filename().trimmed());
    if (m_directory->DataChanged()) {
        const QString cancel = GetResString(108);
        const QString save = GetResString(117);
        const QString answer = m_hooks.customBox(
            GetResString(2502), {QStringLiteral("left:") + GetResString(116), QStringLiteral("right:default:") + save,
                                 QStringLiteral("right:") + cancel});
        if (answer == cancel)
            return false;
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
