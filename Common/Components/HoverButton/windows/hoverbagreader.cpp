// The hover button's property bag reader.
#include "Common/Components/HoverButton/windows/hoverbagreader.h"

#include "shared/general/bdgeneral.h"

// Turns entries of a saved-property bag into checked values. Each getter looks up its key and
// returns at once when it is absent; a value that fails its check is reported through bad(), and
// numbers, flags and texts then fall back to the caller's default. The bag is held by reference,
// so it must outlive the reader.
void HoverBagReader::bad(const char* key) const
{
    WriteDebugLog(QStringLiteral("HoverCommand: saved property %1 has a bad value; its default is used")
                      .arg(QLatin1String(key)),
                  dlFailure);
}

qint64 HoverBagReader::number(const char* key, qint64 def, qint64 lo, qint64 hi) const
{
    const auto it = m_bag.constFind(QLatin1String(key));
    if (it == m_bag.constEnd())
        return def;
    bool ok = false;
    const qint64 v = it->toLongLong(&ok);
    if (!ok || v < lo || v > hi || it->typeId() == QMetaType::QVariantMap) {
        bad(key);
        return def;
    }
    return v;
}

bool HoverBagReader::flag(const char* key, bool def) const
{
    const auto it = m_bag.constFind(QLatin1String(key));
    if (it == m_bag.constEnd())
        return def;
    // Other types go through a number, where each non-zero value counts as true, so a stored -1 is
    // true.
    if (it->typeId() == QMetaType::Bool)
        return it->toBool();
    bool ok = false;
    const qint64 v = it->toLongLong(&ok);
    if (!ok) {
        bad(key);
        return def;
    }
    return v != 0;
}

quint32 HoverBagReader::colour(const char* key, quint32 def) const
{
    // The range takes a colour saved as a signed or an unsigned 32-bit number; the mask makes them
    // equal, so -2147483633 becomes 0x8000000F.
    return quint32(number(key, qint64(def), -2147483648LL, 4294967295LL) & 0xFFFFFFFF);
}

QString HoverBagReader::text(const char* key, const QString& def) const
{
    const auto it = m_bag.constFind(QLatin1String(key));
    if (it == m_bag.constEnd())
        return def;
    if (it->typeId() != QMetaType::QString && !it->canConvert<QString>()) {
        bad(key);
        return def;
    }
    return it->toString();
}

HoverPicture HoverBagReader::picture(const char* key) const
{
    const auto it = m_bag.constFind(QLatin1String(key));
    if (it == m_bag.constEnd())
        return HoverPicture();
    bool ok = false;
    HoverPicture p = HoverPicture::fromVariant(*it, &ok);
    if (!ok)
        bad(key);
    return p;
}
