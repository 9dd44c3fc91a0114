// Writes a small recorded log (44.1 kHz stereo WAV, 30-second segments, one minute from 10:00 on
// 14 January 2026) into the folder given, for the host program test.
#include "clientlib/tests/fixturelog.h"

#include "platform/widgetry/datetimeutilities.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const qint32 day = DateTimeUtilities::DaySerial(QDate(2026, 1, 14));
    fixture::FixtureLog log(QString::fromLocal8Bit(argv[1]), fixture::Kind::WavPcm, 44100, 2, 120);
    log.setBaseDay(day);
    log.writeSpan(day, 36000, 36060);
    log.setRange(day, 36000, day, 36030);
    return ::testing::Test::HasFailure() ? 1 : 0;
}
