// The marks of one log day in five lists (logic lines, silences, user comments, DLS and serial
// texts), each with indexes sorted by start, end and length for binary searches.
#pragma once

#include "avclient/cmark.h"
#include "avclient/types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace avclient {

// What a marks list tells its listener. Every member has an empty default.
class IMarkListEvents {
public:
    virtual ~IMarkListEvents() = default;
    virtual void AddMark(int32_t lPosition, const std::shared_ptr<CMark>& oMark) {}
    virtual void RemoveMark(const std::shared_ptr<CMark>& oMark) {}
    virtual void ClearMarks() {}
};

class CMarkList {
public:
    CMarkList();
    ~CMarkList();
    CMarkList(const CMarkList&) = delete;
    CMarkList& operator=(const CMarkList&) = delete;

    // Not owned; nullptr for none.
    void setEventSink(IMarkListEvents* sink);

    // The list the counting, enumerating and searching members work on; a value outside 0..4
    // selects none.
    enMarkListType Mode() const;
    void setMode(int32_t mode);
    float NextMarkStartTime() const;
    float LastMarkStartTime() const;
    int32_t Count() const;
    // 1-based; outside 1..Count raises AVError hmlErrIndexOutOfRange.
    std::shared_ptr<CMark> Item(int32_t Index) const;
    void setItem(int32_t Index, const std::shared_ptr<CMark>& mark);
    // The selected list in list order (empty when Mode selects none).
    std::vector<std::shared_ptr<CMark>> NewEnum() const;

    std::shared_ptr<CMark> AddUserMark(float fStartTime, float fEndTime, const std::string& sDescription,
                                       enDSTDuplicateHourType eDSTDupHourType = ddhStandard);
    // 1-based; outside the user list raises AVError 5 (invalid argument) and changes nothing.
    void DeleteUserMark(int32_t lMarkNo);

    int32_t FindStartTime(float fTimeToFind, enDSTDuplicateHourType eDupHour,
                          enBDDateTimeRounding eRounding = dtrRoundUp) const;
    int32_t FindEndTime(float fTimeToFind, enDSTDuplicateHourType eDupHour,
                        enBDDateTimeRounding eRounding = dtrRoundNormal) const;
    int32_t FindCoveringMark(int32_t lHardwareNum, float fStart, float fEnd) const;
    // nullptr outside the index.
    std::shared_ptr<CMark> IndexStart(int32_t lIndex) const;
    std::shared_ptr<CMark> IndexEnd(int32_t lIndex) const;
    void Clear();

    struct Impl;
    Impl& impl() { return *m_impl; }

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace avclient
