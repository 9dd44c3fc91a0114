// Reads back what a log recorded from the virtual ramp input: every sample of its files in order,
// and where the counter skips (a frame lost or doubled).
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace testsupport {

struct RampSamples {
    std::vector<qint16> values;
    QStringList files;
    QString error;   // empty when every file opened
};

// The .wav files of a folder tree, in name order.
QStringList wavFilesIn(const QString& folder);
// Every sample of the files, in the order given, as 16-bit PCM at this rate and channel count.
RampSamples readRampSamples(const QStringList& files, int rate, int channels);
// Samples where the counter does not go on by one.
qint64 rampBreaks(const std::vector<qint16>& values);

}  // namespace testsupport
