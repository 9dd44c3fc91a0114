// Small directory trees for the tree's tests: logs, groups and links built through the model.
#pragma once

#include <memory>

#include "shared/logtypes/carvodirectory.h"
#include "shared/logtypes/carvodirentry.h"
#include "shared/logtypes/carvodirentrylist.h"

// Builds small in-memory trees for the tests without touching a disk. makeEntry makes one loose
// entry, and SampleTree hangs six of them under a fresh directory, keeping a pointer to each so
// that a test can name an entry directly and use its holder as an argument. SampleTree::names then
// turns a list into plain names, which lets a test compare both content and order in one step.
inline std::shared_ptr<CArvoDirEntry> makeEntry(AVDirType type, const QString& name, const QString& location = QString())
{
    auto e = std::make_shared<CArvoDirEntry>();
    e->setEntryType(type);
    e->setName(name);
    // Without a location, L1 gets "/logs/L1"; tests rely on this form when they add a second entry
    // for the same folder.
    e->setLocation(location.isEmpty() ? QStringLiteral("/logs/") + name : location);
    return e;
}

// Directory: L1, G (group: L2, H (group: L3)), L4.
struct SampleTree {
    std::shared_ptr<CArvoDirectory> dir = CArvoDirectory::create();
    std::shared_ptr<CArvoDirEntry> l1 = makeEntry(AVLog, QStringLiteral("L1"));
    std::shared_ptr<CArvoDirEntry> g = makeEntry(AVSubTree, QStringLiteral("G"));
    std::shared_ptr<CArvoDirEntry> l2 = makeEntry(AVLog, QStringLiteral("L2"));
    std::shared_ptr<CArvoDirEntry> h = makeEntry(AVSubTree, QStringLiteral("H"));
    std::shared_ptr<CArvoDirEntry> l3 = makeEntry(AVLog, QStringLiteral("L3"));
    std::shared_ptr<CArvoDirEntry> l4 = makeEntry(AVLog, QStringLiteral("L4"));
    SampleTree()
    {
        // The order of these calls is the order of the lists, which tests compare literally: L1,
        // G, L4 at the top.
        dir->AddSubEntry(l1);
        dir->AddSubEntry(g);
        g->AddSubEntry(l2);
        g->AddSubEntry(h);
        h->AddSubEntry(l3);
        dir->AddSubEntry(l4);
    }
    // A null list gives no names, the same result as an empty list.
    static QStringList names(const std::shared_ptr<CArvoDirEntryList>& list)
    {
        QStringList out;
        if (list)
            for (const auto& e : list->entries())
                out << e->Name();
        return out;
    }
};
