// A segment's later recordings ("100000a_2.wav": the capture program records beside a segment's
// file that already holds audio) through the processor as its own program: converted and deleted
// with their hour, left alone where they are no regular file, and deleted on their date where an
// earlier processor left them behind without their hour's information file.
#include "logprocfixture.h"
#include "processrunner.h"

#include "shared/logmodel/chourlyinf.h"
#include "platform/registry/registrystore.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/recordedruns.h"
#include "testsupport/outsidereaders.h"
#include "testsupport/qtprinters.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace logprocfixture;
using namespace logproctest;

namespace {

constexpr double kSeconds = 1.0;

// One output of the log: its letter, the format of each period and the extension each writes.
struct Output {
    char letter;
    OutputSpec formats;
    const char* productionExt;
    const char* standardExt;
    const char* standardCodec;
    const char* archiveExt;
    const char* archiveCodec;
};

// Every format the capture program records in, each archived to another one.
const Output kOutputs[] = {
    {'a', {"pcm", "ima", "mp3"}, "wav", "wav", "adpcm_ima_wav", "mp3", "mp3"},
    {'b', {"ima", "ima", "mp3"}, "wav", "wav", "adpcm_ima_wav", "mp3", "mp3"},
    {'c', {"mp3", "mp3", "ogg"}, "mp3", "mp3", "mp3", "ogg", "vorbis"},
    {'d', {"mp2", "mp2", "mp3"}, "mp2", "mp2", "mp2", "mp3", "mp3"},
    {'e', {"ogg", "ogg", "mp3"}, "ogg", "ogg", "vorbis", "mp3", "mp3"},
    {'f', {"wma", "wma", "pcm"}, "wma", "wma", "wmav2", "wav", "pcm_s16le"},
};

QString name(const char* base, char letter, const char* copy, const char* ext)
{
    return QStringLiteral("%1%2%3.%4").arg(QLatin1String(base)).arg(QLatin1Char(letter)).arg(QLatin1String(copy), QLatin1String(ext));
}

// Whether a file is whole audio of the codec and length, as FFmpeg's own tools read it.
void expectAudio(const QString& path, const char* codec)
{
    SCOPED_TRACE(path.toStdString());
    ASSERT_TRUE(QFileInfo(path).isFile());
    EXPECT_EQ(inspect(path).codec, QLatin1String(codec));
    const testsupport::OutsideRun decoded = testsupport::ffmpegDecode(path);
    EXPECT_TRUE(decoded.ran) << decoded.problem.toStdString();
    EXPECT_EQ(decoded.exitCode, 0) << decoded.err.constData();
    const auto duration = testsupport::ffprobeDuration(path);
    ASSERT_TRUE(duration.has_value());
    EXPECT_NEAR(*duration, kSeconds, 0.15);   // an ASF file states its length in whole packets
}

int linesWith(const QStringList& lines, const QString& text)
{
    int n = 0;
    for (const QString& line : lines)
        n += line.contains(text) ? 1 : 0;
    return n;
}

class LaterRecordings : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::RegistryStore::instance().deleteKey(kListKey);
        m_root = testsupport::makeTempFolder(QStringLiteral("later recordings"));
        QList<OutputSpec> outputs;
        for (const Output& o : kOutputs)
            outputs << o.formats;
        m_log = makeLog(m_root, QStringLiteral("Studio"), outputs);
        registerLogger(1, m_log);
        setLogCount(1);
    }

    // Hour 10 of a day with each output's own file of segment 100000 and its second recording,
    // and the second recording's run noted in the information file.
    QString seedHour(qint32 day, const PointSet& points)
    {
        const QString folder = hourFolder(m_log, day, 10);
        const QString inf = writeInf(m_log, day, 10, points);
        for (const Output& o : kOutputs) {
            writeAudio(folder + "/" + name("100000", o.letter, "", o.productionExt), o.formats.production, kSeconds);
            writeAudio(folder + "/" + name("100000", o.letter, "_2", o.productionExt), o.formats.production, kSeconds);
        }
        EXPECT_TRUE(RecordedRuns::write(inf, QStringLiteral("100000a_2.wav"), {{0.25, -1}}));
        return folder;
    }

    RunResult run()
    {
        const RunResult result = runProcessor({"/SILENT", kListKey}, 240000);
        EXPECT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode, 0) << result.stderrText.constData();
        return result;
    }

    QString m_root;
    QString m_log;
    CLog m_naming;
};

}  // namespace

// Standardised, archived and deleted, each segment's second recording goes the way of its own file:
// converted to its output's format of the period under its own name (the note of its runs still
// names it), deleted with its hour, and the emptied day folder goes.
TEST_F(LaterRecordings, GoThroughEveryPeriodWithTheirHour)
{
    const qint32 dayStandard = today() - 1, dayArchive = today() - 2, dayDelete = today() - 3;
    const QString standardHour = seedHour(dayStandard, {"past", "future", "future"});
    const QString archiveHour = seedHour(dayArchive, {"past", "past", "future"});
    const QString deleteHour = seedHour(dayDelete, {"-1", "-1", "past"});
    const QString standardInf = standardHour + "/100000.INF";
    const QString archiveInf = archiveHour + "/100000.INF";

    CaptureEndpoint capture;
    run();

    for (const Output& o : kOutputs) {
        SCOPED_TRACE(std::string(1, o.letter));
        for (const char* copy : {"", "_2"}) {
            expectAudio(standardHour + "/" + name("100000", o.letter, copy, o.standardExt), o.standardCodec);
            expectAudio(archiveHour + "/" + name("100000", o.letter, copy, o.archiveExt), o.archiveCodec);
            if (QLatin1String(o.archiveExt) != QLatin1String(o.productionExt)) {
                EXPECT_FALSE(QFileInfo::exists(archiveHour + "/" + name("100000", o.letter, copy, o.productionExt)));
            }
        }
    }
    // Nothing half made is left; the points are marked done and the runs' note is kept.
    for (const QString& folder : {standardHour, archiveHour}) {
        const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        EXPECT_TRUE(left.filter(QRegularExpression("^(std|arc)")).isEmpty()) << left.join(" ").toStdString();
    }
    EXPECT_EQ(readPoint(standardInf, "StandardAudioAt"), "-1");
    EXPECT_EQ(readPoint(archiveInf, "ArchiveAudioAt"), "-1");
    for (const QString& inf : {standardInf, archiveInf})
        EXPECT_EQ(RecordedRuns::read(inf, QStringLiteral("100000a_2.mp3")), (QList<RecordedRun>{{0.25, -1}})) << inf.toStdString();

    EXPECT_FALSE(QFileInfo::exists(deleteHour));
    EXPECT_FALSE(QFileInfo::exists(m_log + "/" + m_naming.GetDateFolder(dayDelete)));

    const QStringList lines = actionLogLines(m_log);
    EXPECT_EQ(linesWith(lines, "Archived audio file 100000a_2.wav"), 2) << lines.join("\n").toStdString();
    EXPECT_EQ(linesWith(lines, "ERROR"), 0) << lines.join("\n").toStdString();
    for (const QString& t : capture.texts)
        EXPECT_FALSE(t.startsWith("FileArchiveError") || t.startsWith("PrepareListError")) << t.toStdString();
}

// An hour an earlier processor deleted but for its second recordings, its information file gone
// with the rest: deleted once the log's delete period has passed since it, as the capture program
// notes it for an hour, and said; not before. A name of the form that is a link or a folder is left
// alone and said, here and in an hour with its information file; a link's target is not touched.
TEST_F(LaterRecordings, LeftWithoutTheirInformationFileTheyGoOnTheirDate)
{
    const QString outside = testsupport::makeTempFolder(QStringLiteral("outside")) + "/elsewhere.wav";
    writeAudio(outside, "pcm", kSeconds);
    const QByteArray outsideBytes = readAll(outside);

    // Past the log's 72 hours: the earlier processor's leftovers, one of them a link, one a folder.
    const qint32 dayGone = today() - 5;
    const QString gone = hourFolder(m_log, dayGone, 9);
    writeAudio(gone + "/090000a_2.wav", "pcm", kSeconds);
    writeAudio(gone + "/090030c_3.mp3", "mp3", kSeconds);
    ASSERT_TRUE(QFile::link(outside, gone + "/090100a_2.wav"));
    ASSERT_TRUE(QDir().mkpath(gone + "/090130a_2.wav"));
    // Another such hour the same day with nothing but audio: it goes whole, its folder too.
    const QString goneWhole = hourFolder(m_log, dayGone, 11);
    writeAudio(goneWhole + "/110000b_2.wav", "ima", kSeconds);
    // Within the log's 72 hours: kept as it is.
    const qint32 dayKept = today() - 1;
    const QString kept = hourFolder(m_log, dayKept, 9);
    writeAudio(kept + "/090000a_2.wav", "pcm", kSeconds);
    const QByteArray keptBytes = readAll(kept + "/090000a_2.wav");
    // An hour due for deletion with its information file, holding a link of the form.
    const qint32 dayDue = today() - 4;
    const QString due = hourFolder(m_log, dayDue, 10);
    writeInf(m_log, dayDue, 10, {"-1", "-1", "past"});
    writeAudio(due + "/100000a.wav", "pcm", kSeconds);
    ASSERT_TRUE(QFile::link(outside, due + "/100000a_2.wav"));

    CaptureEndpoint capture;
    run();

    EXPECT_EQ(QDir(gone).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
              (QStringList{"090100a_2.wav", "090130a_2.wav"}));
    EXPECT_TRUE(QFileInfo(gone + "/090100a_2.wav").isSymLink());
    EXPECT_TRUE(QFileInfo(gone + "/090130a_2.wav").isDir());
    EXPECT_FALSE(QFileInfo::exists(goneWhole));
    EXPECT_EQ(readAll(kept + "/090000a_2.wav"), keptBytes);
    EXPECT_EQ(QDir(due).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), QStringList{"100000a_2.wav"});
    EXPECT_EQ(readAll(outside), outsideBytes);

    const QStringList lines = actionLogLines(m_log);
    const QString text = lines.join("\n");
    CLogInfo goneHour;
    goneHour.setDaySerial(dayGone);
    goneHour.HourNumber = 9;
    EXPECT_EQ(linesWith(lines, "Deleted hour " + CHourlyInf::FormatActionPoint(&goneHour)
                                   + ", left without its information file: 090000a_2.wav, 090030c_3.mp3"), 1)
        << text.toStdString();
    EXPECT_EQ(linesWith(lines, ", left without its information file: 110000b_2.wav"), 1) << text.toStdString();
    for (const QString& path : {gone + "/090100a_2.wav", gone + "/090130a_2.wav", due + "/100000a_2.wav"})
        EXPECT_EQ(linesWith(lines, "Not a regular file, left alone: " + path), 1) << path.toStdString();
    for (const QString& t : capture.texts)
        EXPECT_FALSE(t.startsWith("PrepareListError")) << t.toStdString();
}
