// Reads the hover button's saved properties from its property bag: every value is checked, and a
// missing one gives the caller's default while a bad one gives it too and writes a debug line, so
// loading a damaged bag always ends.
#pragma once

#include <QString>
#include <QVariantMap>

#include "Common/Components/HoverButton/windows/hoverpicture.h"

class HoverBagReader {
public:
    explicit HoverBagReader(const QVariantMap& bag) : m_bag(bag) {}

    // Writes the debug line for a bad value of key.
    void bad(const char* key) const;
    qint64 number(const char* key, qint64 def, qint64 lo, qint64 hi) const;
    bool flag(const char* key, bool def) const;
    quint32 colour(const char* key, quint32 def) const;
    QString text(const char* key, const QString& def) const;
    HoverPicture picture(const char* key) const;

private:
    const QVariantMap& m_bag;
};
