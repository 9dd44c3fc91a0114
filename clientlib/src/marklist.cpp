// The marks list: five lists of marks, their sorted indexes and the searches over them.
#include "clientlib/src/marklistimpl.h"

#include "clientlib/src/recordsort.h"

#include <cmath>
#include <string>

namespace avclient {

namespace {

// Keeps five separate lists of marks, one per mode, and answers positional access, time searches
// and covering searches on the list the current mode selects. Each list has its marks in the order
// added, plus three index arrays by start, end and length whose entries refer by slot to a held
// array. The searches are binary, so whoever adds entries must sort the indexes before the next
// search. User marks are added and deleted in the user list whatever the mode is.
bool validMode(int32_t mode)
{
    return mode >= 0 && mode <= 4;
}

// The order of two keys for the record sort: 1 after, -1 before, 0 equal or not comparable.
qint16 CompareSingles(const void* a, const void* b, qint32, qint32)
{
    const float x = static_cast<const MarkIndexEntry*>(a)->key;
    const float y = static_cast<const MarkIndexEntry*>(b)->key;
    if (x > y)
        return 1;
    if (x < y)
        return -1;
    return 0;
}

}  // namespace

// Gives null for a mode outside 0 to 4, which setMode stores without a check. Callers turn that
// into a zero count, an exception or an empty result.
OneList* CMarkList::Impl::selected()
{
    return validMode(mode) ? &lists[size_t(mode)] : nullptr;
}

const OneList* CMarkList::Impl::selected() const
{
    return validMode(mode) ? &lists[size_t(mode)] : nullptr;
}

// Only appends, so that many marks can be added before one call to sortIndexes. The keys are
// copies: the mark's times must be final before this call, because a later change does not move
// its entries.
void CMarkList::Impl::addToIndexes(OneList& list, const std::shared_ptr<CMark>& mark)
{
    // Taken before the push, so it is the position the mark is about to get in held.
    const auto slot = uint32_t(list.held.size());
    list.held.push_back(mark);
    list.startOrder.push_back({mark->fStartTime, slot});
    list.endOrder.push_back({mark->fEndTime, slot});
    list.spanOrder.push_back({mark->fEndTime - mark->fStartTime, slot});
}

// Finds the mark's entry in each index by pointer identity and fills the gap with the last entry.
// That breaks the order, which is why the sort at the end is needed even though nothing was added.
void CMarkList::Impl::removeFromIndexes(OneList& list, const std::shared_ptr<CMark>& mark)
{
    for (auto* index : {&list.startOrder, &list.endOrder, &list.spanOrder}) {
        for (size_t i = 0; i < index->size(); ++i) {
            if (list.held[(*index)[i].slot] == mark) {
                (*index)[i] = index->back();
                index->pop_back();
                break;
            }
        }
    }
    // The slot is emptied and not erased: the other entries refer to held by position, and erasing
    // would make those behind it point to the wrong marks.
    for (auto& s : list.held)
        if (s == mark)
            s.reset();
    sortIndexes(list);
}

void CMarkList::Impl::sortIndexes(OneList& list)
{
    for (auto* index : {&list.startOrder, &list.endOrder, &list.spanOrder})
        if (!index->empty())
            sortRecords(index->data(), qint32(index->size()), qint16(sizeof(MarkIndexEntry)), &CompareSingles);
}

// The relay hears of an added or removed mark before the sink does.
void CMarkList::Impl::raiseAdd(int32_t position, const std::shared_ptr<CMark>& mark)
{
    if (relay)
        relay->AddMark(position, mark);
    if (sink)
        sink->AddMark(position, mark);
}

void CMarkList::Impl::raiseRemove(const std::shared_ptr<CMark>& mark)
{
    if (relay)
        relay->RemoveMark(mark);
    if (sink)
        sink->RemoveMark(mark);
}

// Here the order is the other way round from adding and removing: the sink is told first, then the
// relay.
void CMarkList::Impl::raiseClear()
{
    if (sink)
        sink->ClearMarks();
    if (relay)
        relay->ClearMarks();
}

// Halves the range until t lies between two neighbours, then lets the rounding pick one. The range
// must not be empty, as both ends are read. With keys 10, 20, 30 and t = 24, the middle key 20 is
// below t, which leaves positions 2 and 3; normal rounding gives 2 because 20 is nearer, rounding
// up gives 3.
int32_t SearchIndex(const std::vector<MarkIndexEntry>& index, int32_t lo, int32_t hi, float t, float tolerance,
                    int32_t rounding)
{
    auto key = [&](int32_t pos) { return index[size_t(pos - 1)].key; };
    // A time before the first key or after the last gets that end whatever the rounding. A NaN
    // time has no place in the order and is answered with the low end.
    if (t < key(lo) || std::isnan(t) || std::isnan(key(lo)))
        return lo;
    if (t > key(hi))
        return hi;
    while (hi - lo > 1) {
        const int32_t mid = lo + (hi - lo) / 2;
        // With a tolerance of 0 this stops at an exact match. The negated form also stops at a NaN
        // key, which could not tell the search which way to go. Among equal keys, the one met
        // first is returned, not necessarily the lowest.
        if (!(std::fabs(key(mid) - t) > tolerance))
            return mid;
        if (key(mid) > t)
            hi = mid;
        else
            lo = mid;
    }
    switch (rounding) {
    case dtrRoundNormal:
        // A tie goes to the later position: between 20 and 30, t = 25 gives the position of 30.
        return (float(std::fabs(key(hi) - t)) <= float(std::fabs(key(lo) - t))) ? hi : lo;
    case dtrRoundUp:
        return hi;
    case dtrRoundDown:
        return lo;
    default:
        return 0;
    }
}

CMarkList::CMarkList() : m_impl(std::make_unique<Impl>()) {}
CMarkList::~CMarkList() = default;

void CMarkList::setEventSink(IMarkListEvents* sink) { m_impl->sink = sink; }
enMarkListType CMarkList::Mode() const { return enMarkListType(m_impl->mode); }
void CMarkList::setMode(int32_t mode) { m_impl->mode = mode; }
float CMarkList::NextMarkStartTime() const { return 0; }
float CMarkList::LastMarkStartTime() const { return 0; }

int32_t CMarkList::Count() const
{
    const OneList* l = m_impl->selected();
    return l ? int32_t(l->marks.size()) : 0;
}

std::shared_ptr<CMark> CMarkList::Item(int32_t Index) const
{
    const OneList* l = m_impl->selected();
    if (!l || Index < 1 || Index > int32_t(l->marks.size()))
        throw AVError(hmlErrIndexOutOfRange, "MarkList.Item(Get)", "Index (" + std::to_string(Index) + ") was out of range");
    return l->marks[size_t(Index - 1)];
}

void CMarkList::setItem(int32_t Index, const std::shared_ptr<CMark>& mark)
{
    OneList* l = m_impl->selected();
    if (!l || Index < 1 || Index > int32_t(l->marks.size()))
        throw AVError(hmlErrIndexOutOfRange, "MarkList.Item(Set)", "Index (" + std::to_string(Index) + ") was out of range");
    // A null mark changes nothing, but it is checked after the position, so a bad index throws
    // either way.
    if (!mark)
        return;
    // The new mark takes the old one's place in the list and in the indexes.
    const std::shared_ptr<CMark> old = l->marks[size_t(Index - 1)];
    m_impl->removeFromIndexes(*l, old);
    l->marks[size_t(Index - 1)] = mark;
    m_impl->addToIndexes(*l, mark);
    // The removal has already sorted, but the new entries were appended after it, so the arrays
    // need sorting again.
    m_impl->sortIndexes(*l);
}

std::vector<std::shared_ptr<CMark>> CMarkList::NewEnum() const
{
    const OneList* l = m_impl->selected();
    return l ? l->marks : std::vector<std::shared_ptr<CMark>>();
}

std::shared_ptr<CMark> CMarkList::AddUserMark(float fStartTime, float fEndTime, const std::string& sDescription,
                                              enDSTDuplicateHourType eDSTDupHourType)
{
    auto mark = std::make_shared<CMark>();
    mark->fStartTime = fStartTime;
    mark->fEndTime = fEndTime;
    mark->sDescription = sDescription;
    mark->DSTHourType = eDSTDupHourType;
    mark->MarkType = mltUser;
    OneList& l = m_impl->lists[mltUser];
    l.marks.push_back(mark);
    mark->iColIndex = int16_t(l.marks.size());
    m_impl->addToIndexes(l, mark);
    m_impl->sortIndexes(l);
    return mark;
}

// lMarkNo counts from 1 in the order added, not in one of the sorted indexes.
void CMarkList::DeleteUserMark(int32_t lMarkNo)
{
    OneList& l = m_impl->lists[mltUser];
    if (lMarkNo < 1 || lMarkNo > int32_t(l.marks.size()))
        throw AVError(5, "MarkList.DeleteUserMark", "Invalid procedure call or argument");
    const std::shared_ptr<CMark> mark = l.marks[size_t(lMarkNo - 1)];
    m_impl->removeFromIndexes(l, mark);
    l.marks.erase(l.marks.begin() + (lMarkNo - 1));
}

// The result is a 1-based position in the start index, so it belongs to IndexStart and not to
// Item. 0 means there was nothing to search.
int32_t CMarkList::FindStartTime(float fTimeToFind, enDSTDuplicateHourType, enBDDateTimeRounding eRounding) const
{
    const OneList* l = m_impl->selected();
    if (!l || l->startOrder.empty())
        return 0;
    return SearchIndex(l->startOrder, 1, int32_t(l->startOrder.size()), fTimeToFind, 0, eRounding);
}

int32_t CMarkList::FindEndTime(float fTimeToFind, enDSTDuplicateHourType, enBDDateTimeRounding eRounding) const
{
    const OneList* l = m_impl->selected();
    if (!l || l->endOrder.empty())
        return 0;
    return SearchIndex(l->endOrder, 1, int32_t(l->endOrder.size()), fTimeToFind, 0, eRounding);
}

// A covering mark must be longer than the wanted range, so the scan starts in the length index at
// the nearest length and runs to the longest. With lengths 5, 10, 40 and a wanted length of 8, it
// starts at position 2. The result is the mark's iColIndex, or -1 if no mark covers the range.
int32_t CMarkList::FindCoveringMark(int32_t lHardwareNum, float fStart, float fEnd) const
{
    const OneList* l = m_impl->selected();
    if (!l || l->spanOrder.empty())
        return -1;
    int32_t result = -1;
    const int32_t first = SearchIndex(l->spanOrder, 1, int32_t(l->spanOrder.size()), fEnd - fStart, 0, dtrRoundNormal);
    for (size_t i = size_t(std::max(first, 1) - 1); i < l->spanOrder.size(); ++i) {
        const auto& m = l->held[l->spanOrder[i].slot];
        // The comparisons are strict, so a mark that starts or ends exactly with the range does
        // not cover it. The loop goes on after a match, so a longer covering mark replaces a
        // shorter one.
        if (m && m->HardwareLine == lHardwareNum && m->fStartTime < fStart && m->fEndTime > fEnd)
            result = m->iColIndex;
    }
    return result;
}

// A position out of range gives null here, while Item throws.
std::shared_ptr<CMark> CMarkList::IndexStart(int32_t lIndex) const
{
    const OneList* l = m_impl->selected();
    if (!l || lIndex < 1 || lIndex > int32_t(l->startOrder.size()))
        return nullptr;
    return m_impl->markOf(*l, l->startOrder[size_t(lIndex - 1)]);
}

std::shared_ptr<CMark> CMarkList::IndexEnd(int32_t lIndex) const
{
    const OneList* l = m_impl->selected();
    if (!l || lIndex < 1 || lIndex > int32_t(l->endOrder.size()))
        return nullptr;
    return m_impl->markOf(*l, l->endOrder[size_t(lIndex - 1)]);
}

// Empties the selected list alone. The clear event goes out whether or not the mode selects a
// list.
void CMarkList::Clear()
{
    if (OneList* l = m_impl->selected()) {
        l->startOrder.clear();
        l->endOrder.clear();
        l->spanOrder.clear();
        l->held.clear();
        while (!l->marks.empty())
            l->marks.pop_back();
    }
    m_impl->raiseClear();
}

}  // namespace avclient
