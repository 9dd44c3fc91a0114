// Refuses destination formats the writers would not write as asked (bit rates the codec has no
// setting for, WMA profiles the profile file does not hold) instead of letting them pick another.
#pragma once

#include <QString>

#include "platform/mediacore/commonformat.h"

class ReencodeFormatCheck {
public:
    // Empty when the format can be written as it stands; otherwise why not. profileFile is the WMA
    // profile file the writer will use (empty: none known, profile numbers are not checked).
    static QString problem(const CommonFormat& format, const QString& profileFile);
};
