// The owner of a directory entry list: receives its new children and its change notices.
#pragma once

#include <memory>

class CArvoDirEntry;
class CArvoDirectory;

class IArvoDirListParent {
public:
    virtual ~IArvoDirListParent() = default;
    virtual bool AddSubEntry(const std::shared_ptr<CArvoDirEntry>& NewEntry) = 0;
    virtual bool AddSubDirectory(const std::shared_ptr<CArvoDirectory>& NewDir) = 0;
    virtual void DataChanged(bool bChanged) = 0;
};
