// The 16-byte identifier record of the message that caused a mark.
#pragma once

#include <QtGlobal>
#include <array>

struct MessageGuid {
    std::array<quint8, 16> bytes{};

    bool isNull() const
    {
        for (quint8 b : bytes)
            if (b)
                return false;
        return true;
    }
    friend bool operator==(const MessageGuid&, const MessageGuid&) = default;
};
