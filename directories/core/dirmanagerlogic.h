// The decisions of the directory manager window: new, open, save, save as, merge and close of one
// directory file. Questions, choosers and the tree go through hooks the window (or a test) sets.
// A directory file may lie on a share: every call on it or its folder runs on a worker while the
// event loop turns (LoopWait), and one that does not answer within fileBound is said and changes
// nothing in the window. A save goes through the file's one queue (OrderedWork::ForFile), as the
// capture program's changes to its system directory do, and keeps the logs that others added,
// moved or removed in the file since the window read it, where the window left them as they were.
#pragma once

#include <QList>
#include <QString>

#include "platform/widgetry/loopwait.h"

#include <functional>
#include <memory>
#include <optional>

class CArvoDirEntry;
class CArvoDirectory;

class DirManagerLogic {
public:
    struct Hooks {
        // A box with the style code (buttons | icon) and the program's title; returns 1..7.
        std::function<int(const QString& prompt, int style)> msgBox;
        // The three-button close question; returns the chosen caption.
        std::function<QString(const QString& prompt, const QStringList& buttons)> customBox;
        // Choosers: the chosen file, "" when cancelled.
        std::function<QString()> chooseOpen;
        std::function<QString()> chooseSave;
        std::function<QString()> chooseMerge;
        // The tree's AddEntry at the top level, not silent; false when refused (may also throw).
        std::function<bool(std::shared_ptr<CArvoDirEntry>& entry)> addToTree;
        // The directory became current (the tree shows it) and panel 2's text.
        std::function<void(const std::shared_ptr<CArvoDirectory>& directory)> showDirectory;
        std::function<void(const QString& text)> statusText;
    };

    explicit DirManagerLogic(Hooks hooks);

    std::shared_ptr<CArvoDirectory> directory() const { return m_directory; }

    // A log at the directory's top level as a file held it: what a save compares.
    struct TopLog {
        QString key;   // its identifier (CArvoDirEntryList::identifierKey)
        QString name;
        QString location;
        bool operator==(const TopLog&) const = default;
    };

    // Opens file (asks for one when empty) after offering to save a changed directory. True when
    // a directory was opened.
    bool OpenDirectory(const QString& file);
    // Opens the capture program's own system directory file. On a station where none was written
    // yet (its folder not made either) it opens empty, quietly: its folder is made, as the setup
    // wizard makes it, and the file with it, as opening a directory file that does not exist makes
    // it. A file that exists and cannot be read is refused as OpenDirectory refuses it.
    bool OpenSystemDirectory(const QString& file);
    // Saves the current directory (to its file, or to a chosen one for Save As or a first save).
    // True when written.
    bool SaveDirectory(bool saveAs);
    // A new, empty directory after offering to save a changed one. True when it became current.
    bool NewDirectory();
    // Adds the top-level entries of a chosen directory file. True when every entry merged.
    bool Merge();
    // Whether the window may close: writes the last directory and asks about unsaved changes.
    bool QueryClose();

    // How long the window waits for the directory file or its folder.
    LoopWait::Bound fileBound{20000};

    // Settings of the manager.
    static bool autoOpenLastDir();
    static void setAutoOpenLastDir(bool on);
    static QString lastDir();

private:
    // Offers to save a changed directory before it is replaced; false stops what follows.
    bool offerSave();
    void makeCurrent(const std::shared_ptr<CArvoDirectory>& directory, const QString& status);
    struct Loaded {
        std::shared_ptr<CArvoDirectory> directory;
        bool ok = false;
        QString threw;   // what the load threw, if it did
    };
    // Loads name on a worker (its folder made first when makeFolder); none when it did not answer
    // in time, which is said with notDone ("was not opened").
    std::optional<Loaded> loadOffLoop(const QString& name, bool makeFolder, const QString& notDone);
    // Saves the directory to name ("" for its own file) on a worker; false when refused or not done.
    bool saveOffLoop(const QString& name);
    bool open(const QString& file, bool systemDirectory);
    // Tells the operator that work on the file was not done (none told while the program ends).
    void sayNotDone(const QString& name, const QString& outcome, LoopWait::End end, const QString& what);

    // What the window last read from or wrote to its file.
    void setBase(const CArvoDirectory& directory);

    Hooks m_hooks;
    std::shared_ptr<CArvoDirectory> m_directory;
    QList<TopLog> m_base;
    QString m_baseFile;
};
