// A picture property of the hover button: a bitmap (drawn through a key colour) or an icon.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QVariant>

// None when both are null.
struct HoverPicture {
    QPixmap bitmap;
    QIcon icon;
    bool isNull() const { return bitmap.isNull() && icon.isNull(); }
    QSize size() const;
    // From a saved value: a pixmap, an image, an icon or encoded image bytes; *ok false for anything else.
    static HoverPicture fromVariant(const QVariant& value, bool* ok);
    QVariant toVariant() const;
};
