// Builds real log folders for the processor's tests: settings through the log model, audio through
// the audio classes, information files through CHourlyInf.
#pragma once

#include "platform/widgetry/sdate.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class IAudioFormat;

namespace logprocfixture {

extern const QString kListKey;   // the log list key the tests use

struct PointSet {
    QString standard;   // "-1", "past", "future", or a literal text written as it stands
    QString archive;
    QString del;
};

// Formats by name: "pcm", "ima", "mp3", "mp2", "ogg", "wma", "none" (44.1 kHz stereo).
struct OutputSpec {
    QString production, standard, archive;
};
// Formats as the audio objects a log keeps.
struct OutputFormats {
    std::shared_ptr<IAudioFormat> production, standard, archive;
};

// Today's day serial in stored time.
qint32 today();
// A log folder with Arvo.ini: name, outputs, 120 segments an hour, retention hours.
QString makeLog(const QString& root, const QString& name, const QList<OutputSpec>& outputs);
QString makeLog(const QString& root, const QString& name, const QList<OutputFormats>& outputs);
// Registry: Logger<n> enabled (or not) with that folder, and LogCount.
void registerLogger(int n, const QString& logPath, bool enabled = true);
void setLogCount(int count);
// The hour folder of a day serial and hour, made.
QString hourFolder(const QString& logPath, qint32 day, int hour);
// Writes the hour's information file with these points ("past"/"future" relative to now).
QString writeInf(const QString& logPath, qint32 day, int hour, const PointSet& points);
// Writes an audio file: a kind of format as above, seconds of a tone.
void writeAudio(const QString& path, const QString& kind, double seconds);
// What a file holds: format tag (1 PCM, 17 IMA, 0 compressed), rate, channels, length in seconds.
struct AudioFacts {
    bool ok = false;
    qint32 formatTag = -1;
    qint32 rate = 0;
    qint32 channels = 0;
    double seconds = 0;
    QString codec;   // "pcm_s16le", "adpcm_ima_wav", "mp3" ...
};
AudioFacts inspect(const QString& path);
QString readPoint(const QString& infPath, const QString& key);
QByteArray readAll(const QString& path);
// Every action-log line of the log (all .LOG files under it).
QStringList actionLogLines(const QString& logPath);

}  // namespace logprocfixture
