// The inside of a marks list: five lists of marks with their sorted index arrays, the reading state
// of the hour mark files, and the reading of one mark file into the lists.
#pragma once

#include "avclient/cmarklist.h"

#include <QString>

#include <array>
#include <vector>

namespace avclient {

// One entry of an index array: a key and the mark it belongs to. Eight bytes, sorted as raw records.
struct MarkIndexEntry {
    float key;
    uint32_t slot;   // index into the list's mark held
};

struct OneList {
    std::vector<std::shared_ptr<CMark>> marks;   // in the order added
    std::vector<MarkIndexEntry> startOrder, endOrder, spanOrder;
    std::vector<std::shared_ptr<CMark>> held;   // what the entries' held refer to
};

struct CMarkList::Impl {
    int32_t mode = mltHardware;
    std::array<OneList, 5> lists;
    int32_t lLastMarkSMK = 0;
    std::array<int32_t, 5> saved{};               // saved counts by list kind
    QString sLastMarkFile;
    int16_t lastHour = 0;                          // hour and copy of the last system file read
    enDSTDuplicateHourType lastDupe = ddhNeither;
    IMarkListEvents* sink = nullptr;
    IMarkListEvents* relay = nullptr;              // the owning client

    OneList* selected();
    const OneList* selected() const;
    void addToIndexes(OneList& list, const std::shared_ptr<CMark>& mark);
    void removeFromIndexes(OneList& list, const std::shared_ptr<CMark>& mark);
    void sortIndexes(OneList& list);
    std::shared_ptr<CMark> markOf(const OneList& list, const MarkIndexEntry& e) const { return list.held[e.slot]; }
    void raiseAdd(int32_t position, const std::shared_ptr<CMark>& mark);
    void raiseRemove(const std::shared_ptr<CMark>& mark);
    void raiseClear();

    // Reads one hour's mark file (".smk" system marks, ".umk" user marks); hour iHourNo gives the
    // seconds added to the file's times.
    int32_t ReadMarks(const QString& sFilename, int16_t iHourNo, bool bUpdateOnly, enDSTDuplicateHourType eWriteDupeFlag);
};

// Binary search over a sorted index array, positions lo..hi (1-based).
int32_t SearchIndex(const std::vector<MarkIndexEntry>& index, int32_t lo, int32_t hi, float t, float tolerance,
                    int32_t rounding);

}  // namespace avclient
