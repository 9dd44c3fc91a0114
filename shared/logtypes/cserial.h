// How one serial text source is described and logged in a log.
#pragma once

#include <QString>

class CSerial {
public:
    QString Description;
    bool IsLogged = false;
    QString ServiceTags;

    // An independent object with the same three values.
    CSerial Copy() const { return *this; }
};
