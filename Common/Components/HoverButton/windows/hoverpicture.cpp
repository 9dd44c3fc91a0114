// Picture properties of the hover button and their saved form.
#include "Common/Components/HoverButton/windows/hoverpicture.h"

#include <QImage>

QSize HoverPicture::size() const
{
    // The bitmap is asked first, as in toVariant, so a picture holding both counts as a bitmap.
    if (!bitmap.isNull())
        return bitmap.size();
    if (!icon.isNull()) {
        const QList<QSize> sizes = icon.availableSizes();
        // An icon that lists no sizes still needs a usable one, hence 16 x 16. Otherwise the first
        // listed size counts, which need not be the largest.
        return sizes.isEmpty() ? QSize(16, 16) : sizes.first();
    }
    return QSize();
}

HoverPicture HoverPicture::fromVariant(const QVariant& value, bool* ok)
{
    HoverPicture p;
    *ok = true;
    // No value is a valid "no picture", so *ok stays true here.
    if (!value.isValid() || value.isNull())
        return p;
    switch (value.typeId()) {
    case QMetaType::QPixmap: p.bitmap = value.value<QPixmap>(); break;
    case QMetaType::QImage: p.bitmap = QPixmap::fromImage(value.value<QImage>()); break;
    case QMetaType::QIcon: p.icon = value.value<QIcon>(); break;
    case QMetaType::QByteArray: {
        // Pictures saved as encoded image bytes.
        QPixmap pm;
        // Bytes that do not decode leave the picture null and clear *ok, so the caller can tell
        // them from an empty property.
        if (pm.loadFromData(value.toByteArray()))
            p.bitmap = pm;
        else
            *ok = false;
        break;
    }
    default: *ok = false; break;
    }
    return p;
}

QVariant HoverPicture::toVariant() const
{
    if (!bitmap.isNull())
        return bitmap;
    if (!icon.isNull())
        return icon;
    return QVariant();
}
