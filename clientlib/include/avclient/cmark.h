// One mark of a log day as the marks list holds it: kind, times from midnight, text, logic line.
#pragma once

#include "avclient/types.h"

#include <array>
#include <cstdint>
#include <string>

namespace avclient {

class CMark {
public:
    enMarkListType MarkType = mltHardware;
    float fStartTime = 0;   // seconds from midnight of the day
    float fEndTime = 0;
    std::string sDescription;   // UTF-8
    int32_t HardwareLine = 0;
    uint8_t Level = 0;
    std::array<uint8_t, 16> MsgID{};
    enDSTDuplicateHourType DSTHourType = ddhStandard;
    int16_t iColIndex = 0;

    static constexpr int32_t DiskRecordSize = 128;
};

}  // namespace avclient
