// Lists what belongs to a log over a span of time, as file patterns, for a support package.
#pragma once

#include "avclient/types.h"

#include <cstdint>
#include <string>

namespace avclient {

class CUtilities : public IProgress {
public:
    static int32_t DebugMode();
    static void setDebugMode(int32_t level);

    // Patterns (with * and ?) each followed by one NUL: the log folder's files, each hour's
    // information and mark files, and with bIncludeAudio every segment's audio files. dtStart and
    // dtEnd are local moments; prg may be nullptr.
    std::string GetSupportFileList(const std::string& sLogPath, const SDate& dtStart, const SDate& dtEnd,
                                   bool bIncludeAudio, IProgress* prg);

    // IProgress that ignores everything.
    int32_t Max() const override { return 0; }
    void setMax(int32_t) override {}
    int32_t Min() const override { return 0; }
    void setMin(int32_t) override {}
    int32_t Value() const override { return 0; }
    void setValue(int32_t) override {}
};

}  // namespace avclient
