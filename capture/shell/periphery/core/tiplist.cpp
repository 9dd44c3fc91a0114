// Tips of the day.
#include "capture/shell/periphery/core/tiplist.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cmath>

#include "capture/shell/periphery/core/richtextfile.h"
#include "platform/profile/regularfile.h"

// Finds the tips file, loads its lines and picks one to show. LoadTips appends to m_tips and then
// calls DoNextTip, which stores a 1-based position in m_current for CurrentText to read. A
// position of 0 means that nothing was picked, and gives an empty text.
QString TipList::FindTipsFile(const QString& folder)
{
    const QDir dir(folder);
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : names)
        if (name.compare(QStringLiteral("tipofday.txt"), Qt::CaseInsensitive) == 0)
            return dir.filePath(name);
    return QString();
}

QString TipList::MissingFileText()
{
    const QString name = QStringLiteral("TIPOFDAY.TXT");
    return QStringLiteral("That the ") + name + QStringLiteral(" file was not found? ") + QStringLiteral("\r\n\r\n")
           + QStringLiteral("Create a text file named ") + name
           + QStringLiteral(" using NotePad with 1 tip per line. ")
           + QStringLiteral("Then place it in the same directory as the application. ");
}

bool TipList::LoadTips(const QString& sFile)
{
    if (sFile.isEmpty() || !QFileInfo(sFile).isFile())
        return false;
    // An empty file adds no tips but still returns true.
    const QByteArray bytes = platform::RegularFile::read(sFile).data;
    if (!bytes.isEmpty()) {
        QString text = RichTextFile::DecodePlainText(bytes);
        // "a\r\n\r\nb" becomes three tips, the middle one empty.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QStringList lines = text.split(QLatin1Char('\n'));
        // A line is what ends in a line break; text after the last break is one more line.
        if (lines.last().isEmpty())
            lines.removeLast();
        m_tips += lines;
    }
    DoNextTip();
    return true;
}

void TipList::DoNextTip()
{
    if (m_tips.isEmpty())
        return;
    // With 4 tips, r = 0.5 gives floor(3.0) = 3 and r = 0 gives 1. For r just below 1 the sum can
    // round up to 5, which min() brings back to 4.
    const double r = m_random ? m_random() : QRandomGenerator::global()->generateDouble();
    m_current = std::min(int(m_tips.size()), int(std::floor(r * double(m_tips.size()) + 1)));
}

QString TipList::CurrentText() const
{
    if (m_current < 1 || m_current > m_tips.size())
        return QString();
    return m_tips.at(m_current - 1);
}
