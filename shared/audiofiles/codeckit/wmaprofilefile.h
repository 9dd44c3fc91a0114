// The WMA profile file: numbered profiles of sample rate, channels and bit rate.
#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

namespace codeckit {

struct WmaProfile {
    qint32 number = 0;
    qint32 sampleRate = 0;
    qint32 channels = 0;
    qint32 bitRate = 0;   // bits per second
    QString name;
};

// Text file, one profile per line: "number, sample rate, channels, bit rate in bit/s, name".
// Blank lines and lines starting with '#' or ';' are ignored.
class WmaProfileFile {
public:
    // Throws CodecKitError(ckeProfileFile) naming the file and line when it is missing or malformed.
    void load(const QString& path);
    void clear();
    bool isEmpty() const { return m_profiles.isEmpty(); }
    QString path() const { return m_path; }
    const QList<WmaProfile>& profiles() const { return m_profiles; }
    const WmaProfile* find(qint32 number) const;
    // The profile with this rate, channels and bit rate, nullptr when none.
    const WmaProfile* match(qint32 sampleRate, qint32 channels, qint32 bitRate) const;

private:
    QString m_path;
    QList<WmaProfile> m_profiles;
};

}  // namespace codeckit
