/*
 * Splits a segment's file name into its parts and puts it together again. parse() accepts only
 * names that fileName() can give back unchanged, including the case of the letter and the
 * extension.
 */
#include "shared/logmodel/segmentfilename.h"

#include <QRegularExpression>

std::optional<SegmentFileName> SegmentFileName::parse(const QString& fileName)
{
    // The copy number is a digit from 2 to 9, or two to six digits without a leading zero, so it
    // fits an int.
    static const QRegularExpression re(
        QStringLiteral("^([0-9]{2})([0-9]{2})([0-9]{2})([A-Za-z])(?:_([2-9]|[1-9][0-9]{1,5}))?\\.([A-Za-z0-9]{1,8})$"));
    const QRegularExpressionMatch m = re.match(fileName);
    if (!m.hasMatch())
        return std::nullopt;
    SegmentFileName name;
    name.hour = m.captured(1).toInt();
    name.minute = m.captured(2).toInt();
    name.second = m.captured(3).toInt();
    // The pattern admits any two digits, such as hour 99, so the ranges are checked here.
    if (name.hour > 23 || name.minute > 59 || name.second > 59)
        return std::nullopt;
    name.output = m.captured(4).at(0);
    // "103000b_2.mp3" gives copy 2, "103000b.mp3" has no such group and gives 1.
    name.copy = m.hasCaptured(5) ? m.captured(5).toInt() : 1;
    name.extension = m.captured(6);
    return name;
}

// Leaves the copy number out, so "103000b_2.mp3" and "103000b.mp3" share the base "103000b".
QString SegmentFileName::segmentBase() const
{
    return QStringLiteral("%1%2%3")
               .arg(hour, 2, 10, QLatin1Char('0'))
               .arg(minute, 2, 10, QLatin1Char('0'))
               .arg(second, 2, 10, QLatin1Char('0'))
           + output;
}

QString SegmentFileName::fileName() const
{
    return segmentBase() + (copy > 1 ? QLatin1Char('_') + QString::number(copy) : QString()) + QLatin1Char('.')
           + extension;
}
