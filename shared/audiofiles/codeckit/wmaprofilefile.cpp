// Reads the WMA profile file.
#include "shared/audiofiles/codeckit/wmaprofilefile.h"

#include "shared/audiofiles/codeckit/codeckiterror.h"

#include <QFile>
#include <QTextStream>

#include <cstdlib>

namespace codeckit {

// Parses the profile text file into a list and looks profiles up in it, by number or by likeness
// to an audio file's format. Loading is all or nothing: the old list is dropped first, and the new
// one is stored only after every line has passed its checks. Both lookups return pointers into the
// stored list, so these hold only until the next load or clear.
void WmaProfileFile::clear()
{
    m_path.clear();
    m_profiles.clear();
}

void WmaProfileFile::load(const QString& path)
{
    clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw CodecKitError(ckeProfileFile, QStringLiteral("Cannot open the WMA profile file %1: %2").arg(path, file.errorString()));
    if (file.size() > 1024 * 1024)
        throw CodecKitError(ckeProfileFile, QStringLiteral("The WMA profile file %1 is too large").arg(path));
    QList<WmaProfile> profiles;
    QTextStream in(&file);
    int lineNo = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        // Counted before blank and comment lines are skipped, so an error names the line an editor
        // shows.
        ++lineNo;
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        const QStringList parts = line.split(QLatin1Char(','));
        auto bad = [&](const QString& why) {
            return CodecKitError(ckeProfileFile, QStringLiteral("WMA profile file %1, line %2: %3").arg(path).arg(lineNo).arg(why));
        };
        // Four fields are enough; without a fifth the name stays empty.
        if (parts.size() < 4)
            throw bad(QStringLiteral("expected number, sample rate, channels, bit rate and name"));
        bool ok[4] = {false, false, false, false};
        WmaProfile p;
        p.number = parts[0].trimmed().toInt(&ok[0]);
        p.sampleRate = parts[1].trimmed().toInt(&ok[1]);
        p.channels = parts[2].trimmed().toInt(&ok[2]);
        p.bitRate = parts[3].trimmed().toInt(&ok[3]);
        if (!ok[0] || !ok[1] || !ok[2] || !ok[3])
            throw bad(QStringLiteral("not a number"));
        if (p.number <= 0)
            throw bad(QStringLiteral("profile numbers start at 1"));
        if (p.sampleRate < 8000 || p.sampleRate > 48000)
            throw bad(QStringLiteral("sample rate out of range"));
        if (p.channels < 1 || p.channels > 2)
            throw bad(QStringLiteral("channels must be 1 or 2"));
        if (p.bitRate < 8000 || p.bitRate > 640000)
            throw bad(QStringLiteral("bit rate out of range"));
        // Joins the rest again, so a name may hold commas: "1,44100,2,128000,Music, stereo" gives
        // "Music, stereo".
        p.name = parts.mid(4).join(QLatin1Char(',')).trimmed();
        // Numbers must be unique, because find() returns the first hit and would never reach a
        // second one.
        for (const WmaProfile& other : profiles)
            if (other.number == p.number)
                throw bad(QStringLiteral("profile %1 is listed twice").arg(p.number));
        profiles.append(p);
    }
    if (profiles.isEmpty())
        throw CodecKitError(ckeProfileFile, QStringLiteral("The WMA profile file %1 lists no profiles").arg(path));
    m_profiles = profiles;
    m_path = path;
}

const WmaProfile* WmaProfileFile::find(qint32 number) const
{
    for (const WmaProfile& p : m_profiles)
        if (p.number == number)
            return &p;
    return nullptr;
}

const WmaProfile* WmaProfileFile::match(qint32 sampleRate, qint32 channels, qint32 bitRate) const
{
    // The closest bit rate among the profiles of that rate and channel count: a file's header
    // states the bit rate the encoder reached, which can differ slightly from the one asked for.
    const WmaProfile* best = nullptr;
    for (const WmaProfile& p : m_profiles) {
        if (p.sampleRate != sampleRate || p.channels != channels)
            continue;
        // For 127800 bit/s, a 128000 profile (200 away) beats a 64000 one (63800 away). On a tie
        // the profile listed first stays, as the comparison is strict. The distance has no limit,
        // so null comes back only when no profile shares rate and channels.
        if (!best || std::abs(p.bitRate - bitRate) < std::abs(best->bitRate - bitRate))
            best = &p;
    }
    return best;
}

}  // namespace codeckit
