// The library-wide last-error text of the log directory classes.
#pragma once

#include <QString>

class CAVComUtils {
public:
    // Description of the most recent failure an operation reported by returning false; never
    // cleared, only overwritten.
    static QString AVControlsLastError();
    // Used by the directory classes and the directory tree control.
    static void setAVControlsLastError(const QString& text);
};
