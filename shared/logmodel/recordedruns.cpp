/*
 * Turns lists of recorded runs into one line of text and back, and keeps that line in an
 * information file under a key made from the audio file's name. write() goes through format() and
 * read() through parse(), both using keyOf(), so a change to the text form or the key has to be
 * made on both sides. parse() refuses the whole text at the first bad run, while format() checks
 * nothing.
 */
#include "shared/logmodel/recordedruns.h"

#include "platform/profile/inifile.h"

#include <QStringList>

#include <cmath>

namespace RecordedRuns {

namespace {

QString section()
{
    return QString::fromLatin1(kSection);
}

// Fixed notation matters: an exponent such as "1e-07" would bring in a second "-", at which
// parse() splits.
QString seconds(double s)
{
    return QString::number(s, 'f', 6);
}

std::optional<double> parseSeconds(const QString& text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < 0)
        return std::nullopt;
    return v;
}

}  // namespace

QString keyOf(const QString& fileName)
{
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    const QString name = slash >= 0 ? fileName.mid(slash + 1) : fileName;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A point at the very start does not count, so ".wav" stays whole instead of giving an empty
    // key.
    return dot > 0 ? name.left(dot) : name;
}

QString format(const QList<RecordedRun>& runs)
{
    QStringList parts;
    for (const RecordedRun& r : runs)
        parts << seconds(r.start) + QLatin1Char('-') + (r.open() ? QString() : seconds(r.end));
    return parts.join(QLatin1Char(' '));
}

// With "12.5-40 45.25-" the second run starts at 45.25, not before 40, and may be open as the last
// one. "12.5-40 30-50" is refused, since 30 lies before 40. Runs that touch and runs of no length
// are accepted.
std::optional<QList<RecordedRun>> parse(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return std::nullopt;
    QList<RecordedRun> runs;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QStringList ends = parts[i].split(QLatin1Char('-'));
        // A negative time fails here already: "-5-10" splits into three pieces.
        if (ends.size() != 2)
            return std::nullopt;
        const auto start = parseSeconds(ends[0]);
        if (!start)
            return std::nullopt;
        RecordedRun run{*start, -1};
        if (!ends[1].isEmpty()) {
            const auto end = parseSeconds(ends[1]);
            if (!end || *end < run.start)
                return std::nullopt;
            run.end = *end;
        } else if (i + 1 != parts.size()) {
            return std::nullopt;   // only the last run may be open
        }
        // An earlier run is closed by now, so its end is a real time and not the -1 of an open
        // run.
        if (!runs.isEmpty() && run.start < runs.last().end)
            return std::nullopt;
        runs << run;
    }
    return runs;
}

std::optional<QList<RecordedRun>> read(const QString& infPath, const QString& fileName)
{
    const QString text = platform::IniFile::readString(infPath, section(), keyOf(fileName), QString());
    // A missing key and an empty value look alike here.
    return text.isEmpty() ? std::nullopt : parse(text);
}

bool write(const QString& infPath, const QString& fileName, const QList<RecordedRun>& runs)
{
    // An empty list is stored as an empty value, which read() reports as nothing noted.
    return platform::IniFile::writeString(infPath, section(), keyOf(fileName), format(runs));
}

}  // namespace RecordedRuns
