// Window helpers of the common library that core code may call.
#pragma once

class QObject;

class WindowUtilities {
public:
    // The height in pixels of one item of a list; the core library knows no widgets, so a fixed
    // row height stands in (a GUI program may ask its own list instead).
    static int ListItemHeight(const QObject* list = nullptr);
};
