// What the tests of the capture program as built read back from a log that records the virtual
// frame counter (8 kHz mono, one sample a frame) as PCM WAV in minute-long segments: its segment
// files, every sample of them one file after another, whether the counter stands unbroken at its
// place in time, and whether every full minute is one.
#pragma once

#include "capture/shell/app/tests/actionlogs.h"
#include "capture/shell/app/tests/segmentaudio.h"
#include "testsupport/outsidereaders.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace countedminutes {

constexpr int kRate = segmentaudio::kRate;

// The 16-bit samples of a PCM WAV file's data chunk.
inline std::vector<qint16> samplesOf(const QString& path)
{
    const QByteArray data = segmentaudio::audioBytes(path, segmentaudio::Kind::Wav);
    std::vector<qint16> samples(size_t(data.size() / 2));
    std::memcpy(samples.data(), data.constData(), samples.size() * 2);
    return samples;
}

// The segment files of a log's output a (final names, in time order).
inline QStringList segmentFiles(const QString& logFolder)
{
    QStringList files;
    for (const QString& file : programrun::filesUnder(logFolder))
        if (QFileInfo(file).fileName().contains(QRegularExpression(QStringLiteral("^\\d{6}a\\.wav$"))))
            files << file;
    return files;
}

// Every sample of a log's output a, its segment files one after another.
inline std::vector<qint16> recordedStream(const QStringList& files)
{
    std::vector<qint16> all;
    for (const QString& file : files) {
        const std::vector<qint16> samples = samplesOf(file);
        all.insert(all.end(), samples.begin(), samples.end());
    }
    return all;
}

// Whether every frame after the first file's leading silence holds the counter at its place in
// time, or silence standing in for it; *owed: the frames of such silence.
inline ::testing::AssertionResult inPlace(const std::vector<qint16>& samples, size_t* owed)
{
    size_t first = 0;
    while (first < samples.size() && samples[first] == 0)
        ++first;
    if (first == samples.size())
        return ::testing::AssertionFailure() << "no audio";
    const qint64 zeroAt = qint64(first) - qint64(quint16(samples[first]));   // modulo the counter's 16 bits
    *owed = 0;
    for (size_t i = first; i < samples.size(); ++i) {
        if (quint16(samples[i]) == quint16(qint64(i) - zeroAt))
            continue;
        if (samples[i] != 0)
            return ::testing::AssertionFailure() << "frame " << i << " holds " << samples[i] << ", not "
                                                 << qint16(quint16(qint64(i) - zeroAt));
        ++*owed;
    }
    return ::testing::AssertionSuccess();
}

// Whether every file but the first and the last (the start's and the stop's) holds a minute, as an
// outside reader measures it: give or take the buffer that arrives across a boundary, which goes
// whole to one side of it.
constexpr double kAcrossBoundary = 3.0;
inline ::testing::AssertionResult wholeMinutes(const QStringList& files)
{
    if (files.size() < 3)
        return ::testing::AssertionFailure() << "only " << files.size() << " files";
    for (qsizetype n = 1; n + 1 < files.size(); ++n) {
        const auto seconds = testsupport::ffprobeDuration(files[n]);
        if (!seconds || std::abs(*seconds - 60.0) > kAcrossBoundary)
            return ::testing::AssertionFailure() << files[n].toStdString() << " holds " << (seconds ? *seconds : -1.0) << " s";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace countedminutes
