// The tips of the tip window: one per line of the tips file, empty lines included.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class TipList {
public:
    // The tips file of a folder: "tipofday.txt" whatever the case of its name; "" when none.
    static QString FindTipsFile(const QString& folder);
    // The text shown when there is no tips file.
    static QString MissingFileText();

    // False (tips untouched) when sFile is empty or names no regular file; else appends every
    // line (UTF-8, or windows-1252 when the bytes are no UTF-8) and picks a tip.
    bool LoadTips(const QString& sFile);
    // Picks a tip at random, each with the same chance; nothing with no tips.
    void DoNextTip();

    int Count() const { return int(m_tips.size()); }
    int CurrentTip() const { return m_current; }   // 1-based; 0 before a pick
    QString CurrentText() const;
    const QStringList& Tips() const { return m_tips; }

    // A number in [0, 1); the generator of the process unless set (tests).
    void setRandom(std::function<double()> random) { m_random = std::move(random); }

private:
    QStringList m_tips;
    int m_current = 0;
    std::function<double()> m_random;
};
