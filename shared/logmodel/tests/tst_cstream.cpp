// Stream settings: defaults, property rules, registry round trip and the stored-value failures.
#include "shared/logmodel/cstream.h"

#include "platform/errors/raisederror.h"
#include "platform/registry/registrystore.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/registryaccess.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// Counts a signal's emissions and keeps the last qint16 argument, where there is one.
struct Spy {
    int n = 0;
    qint16 last = 0;
    int count() const { return n; }
};
// Connects a signal with any argument list to a Spy. The lambda keeps the bare pointer, so the Spy
// must still exist whenever the stream emits.
template <typename... Args>
void watch(CStream* s, void (CStream::*signal)(Args...), Spy* spy)
{
    QObject::connect(s, signal, [spy](Args... args) {
        ++spy->n;
        // The type test is made at compile time: signals with no argument, several arguments or
        // another type are counted but leave last as it was. With a single argument the fold
        // simply yields that argument.
        if constexpr (sizeof...(Args) == 1 && (std::is_same_v<std::decay_t<Args>, qint16> && ...))
            spy->last = (args, ...);
    });
}

// Parent key of the stored settings. Each logger has a subkey named after its number, such as
// Logger5, which put and get append.
const QString kCapture = QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Capture");

// Gives each test four declared wave inputs and an empty Capture key. The device rules are tested
// against m_devices, the count the platform reports, and not against a fixed number.
class CStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::WaveDevices::setDeclarations(QStringLiteral("in:tone:440;in:silence;in:ramp;in:noise"));
        m_devices = platform::WaveDevices::inputCount();
        // Stored values outlive a test, so without this a Load could pick up what an earlier test
        // had saved.
        platform::RegistryStore::instance().deleteKey(kCapture);
    }
    void TearDown() override
    {
        // SetupFolders installs a handler that refers to a local list of the test. It must be
        // removed once the test body has ended, because that list is gone.
        GeneralUtilities::SetMessageBoxHandler({});
    }
    static void put(const QString& logger, const QString& name, const QVariant& value)
    {
        platform::RegistryStore::instance().setValue(kCapture + "\\" + logger, name, value);
    }
    // A value that isn't stored gives nullopt, so tests can tell it apart from a stored 0 or an
    // empty text.
    static std::optional<QVariant> get(const QString& logger, const QString& name)
    {
        return platform::RegistryStore::instance().value(kCapture + "\\" + logger, name);
    }
    int m_devices = 0;
};

}  // namespace

// A new stream isn't the same as one loaded with defaults: here the input level is 0, autostart is
// off and the paths are empty, while Load without stored values gives 50, on and the Logger0
// paths.
TEST_F(CStreamTest, ConstructionValues)
{
    CStream s;
    EXPECT_FALSE(s.Enabled());
    EXPECT_EQ(s.logNum(), 0);
    EXPECT_FALSE(s.AutoStart());
    EXPECT_EQ(s.ChannelMode(), 0);
    EXPECT_EQ(s.InputLevel(), 0);
    EXPECT_EQ(s.SoundCardDevNum(), 0);
    EXPECT_TRUE(s.LogPath().isEmpty());
    EXPECT_TRUE(s.DirLogPath.isEmpty());
    EXPECT_EQ(s.SampleRate(), 44100);
    EXPECT_EQ(s.Channels(), 2);
    EXPECT_TRUE(s.Summary().isEmpty());
}

TEST_F(CStreamTest, LoadWithoutSubkeyThenNumberGivesNumberedDefaults)
{
    CStream s;
    Spy enabled;
    watch(&s, &CStream::StreamEnabled, &enabled);
    // Load succeeds although nothing is stored for 7. The number only selects the subkey to read
    // and isn't taken as the stream's own, which is why the default paths end in Logger0.
    ASSERT_TRUE(s.Load(7, QString()));
    EXPECT_FALSE(s.Enabled());
    EXPECT_TRUE(s.AutoStart());
    EXPECT_EQ(s.InputLevel(), 50);
    EXPECT_EQ(s.SoundCardDevNum(), 0);
    EXPECT_EQ(s.SampleRate(), 44100);
    EXPECT_EQ(s.Channels(), 2);
    EXPECT_EQ(s.ChannelMode(), 0);
    EXPECT_TRUE(s.LogPath().endsWith("Logger0"));
    EXPECT_TRUE(s.DirLogPath.endsWith("Logger0"));
    EXPECT_GE(enabled.count(), 2);   // LoadDefaults and the load itself

    // The paths and the device still have their default values, so they follow the new number.
    s.setLogNum(3);
    EXPECT_EQ(s.LogPath(), CStream::BaseLogPath() + "/Logger3");
    EXPECT_EQ(s.DirLogPath, CStream::BaseNetworkPath() + "/Logger3");
    // The default device has the logger's number but never exceeds the number of inputs.
    EXPECT_EQ(s.SoundCardDevNum(), qMin(3, m_devices));
    EXPECT_TRUE(CStream::BaseLogPath().startsWith(
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)));
    EXPECT_TRUE(CStream::BaseNetworkPath().startsWith("//"));
    EXPECT_TRUE(CStream::BaseNetworkPath().endsWith("/Arvo"));
}

TEST_F(CStreamTest, OwnFolderKeepsItsFolderAndDevice)
{
    CStream s;
    s.setLogPath("D:\\Logs\\Studio");
    s.DirLogPath = "\\\\X\\Studio";
    s.setSoundCardDevNum(1);
    // Folders and a device chosen by the user stay as they are; just the number changes.
    s.setLogNum(4);
    EXPECT_EQ(s.logNum(), 4);
    EXPECT_EQ(s.LogPath(), "D:\\Logs\\Studio");
    EXPECT_EQ(s.DirLogPath, "\\\\X\\Studio");
    EXPECT_EQ(s.SoundCardDevNum(), 1);
}

TEST_F(CStreamTest, ChannelModeRule)
{
    CStream s;
    // Starts from a mode other than the initial 0, so the check after the refused values can tell
    // "kept" from "reset". It comes before the watch so that it isn't counted.
    s.setChannelMode(1);
    Spy spy;
    watch(&s, &CStream::ChannelModeChange, &spy);
    for (qint16 bad : {qint16(3), qint16(-1)}) {
        try {
            s.setChannelMode(bad);
            ADD_FAILURE() << "no error for " << bad;
        } catch (const RaisedError& e) {
            EXPECT_EQ(e.Number, -2147221503);
            EXPECT_EQ(e.Source, "StreamInfo.ChannelMode");
            EXPECT_EQ(e.Description, QString("Channel Mode %1 is not valid!").arg(bad));
        }
    }
    EXPECT_EQ(s.ChannelMode(), 1);
    EXPECT_EQ(spy.count(), 0);
    s.setChannelMode(2);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.last, 2);
}

TEST_F(CStreamTest, InputLevelAndDeviceRules)
{
    CStream s;
    // Levels are pulled into 0 to 100. The other rules differ: a bad channel mode raises an error,
    // and a bad device number is ignored.
    s.setInputLevel(-5);
    EXPECT_EQ(s.InputLevel(), 0);
    s.setInputLevel(150);
    EXPECT_EQ(s.InputLevel(), 100);

    Spy spy;
    watch(&s, &CStream::SoundCardChange, &spy);
    // The accepted devices run from -1 to m_devices. One step outside at either end changes
    // nothing, raises no event and gives no error.
    s.setSoundCardDevNum(-2);
    s.setSoundCardDevNum(qint16(m_devices + 1));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(s.SoundCardDevNum(), 0);
    s.setSoundCardDevNum(0);   // again 0: raised again
    EXPECT_EQ(spy.count(), 1);
    s.setSoundCardDevNum(2);
    EXPECT_EQ(spy.count(), 2);
    s.setSoundCardDevNum(2);   // the same positive device: nothing
    EXPECT_EQ(spy.count(), 2);
    // Like 0, a repeated -1 is announced each time, so the count goes from 2 to 4. Only a repeated
    // positive device is passed over.
    s.setSoundCardDevNum(-1);
    s.setSoundCardDevNum(-1);
    EXPECT_EQ(spy.count(), 4);
    s.setSoundCardDevNum(qint16(m_devices));   // the count itself is accepted
    EXPECT_EQ(s.SoundCardDevNum(), m_devices);
}

TEST_F(CStreamTest, EventsOnEveryAssignment)
{
    CStream s;
    Spy en;
    watch(&s, &CStream::StreamEnabled, &en);
    Spy au;
    watch(&s, &CStream::AutostartChange, &au);
    Spy lp;
    watch(&s, &CStream::LogPathChange, &lp);
    Spy ar;
    watch(&s, &CStream::AudioRateChanged, &ar);
    // The event is raised by the assignment, not by a change of value: Enabled is already false,
    // and both calls count.
    s.setEnabled(false);
    s.setEnabled(false);
    s.setAutoStart(false);
    s.setLogPath(QString());
    s.setSampleRate(44100);
    s.setChannels(2);
    s.setInputLevel(10);
    s.setLogNum(2);
    EXPECT_EQ(en.count(), 2);
    EXPECT_EQ(au.count(), 1);
    EXPECT_EQ(lp.count(), 1);
    // One event from setSampleRate and one from setChannels, although both stored the value
    // already held. The setLogNum call adds no LogPathChange while the path is empty.
    EXPECT_EQ(ar.count(), 2);
}

TEST_F(CStreamTest, SaveFlagsTable)
{
    // Pairs a set of save flags with the exact value names that must then exist under Logger5.
    // Bits can be combined: 127 writes the full list, while 4 and 128 write nothing.
    struct Case {
        qint32 flags;
        QStringList written;
    };
    const QStringList all{"Autostart", "Enabled", "LogPath", "DirLogPath", "AltCommentPath",
                          "InputLevel", "Soundcard", "ChannelMode", "Channels"};
    const Case cases[] = {
        {0, {}},
        {4, {}},
        {1, {"LogPath"}},
        {2, {"InputLevel", "Soundcard", "ChannelMode"}},
        {8, {"Enabled"}},
        {16, {"Autostart"}},
        {32, {"DirLogPath", "AltCommentPath"}},
        {64, {"Channels"}},
        {127, all},
        {128 | 4, {}},
    };
    for (const auto& c : cases) {
        // Names left by the previous row would otherwise be counted as written by this one.
        platform::RegistryStore::instance().deleteKey(kCapture);
        CStream s;
        s.setLogNum(5);
        s.setEnabled(true);
        s.setAutoStart(true);
        s.setSampleRate(48000);
        s.SaveToDisk(c.flags);
        QStringList names = platform::RegistryStore::instance().valueNames(kCapture + "\\Logger5");
        // Both lists are sorted the same way, so the order in which the registry returns the names
        // doesn't matter.
        names.sort(Qt::CaseInsensitive);
        QStringList expected = c.written;
        expected.sort(Qt::CaseInsensitive);
        EXPECT_EQ(names, expected) << c.flags;
        // The sample rate was set to 48000 above, yet no flag stores it.
        EXPECT_FALSE(names.contains("SampleRate"));
        if (c.flags == 127) {
            ASSERT_TRUE(get("Logger5", "Autostart").has_value());
            // True is stored as -1, not 1. Reading is wider: RoundTripAndOtherListKey loads a
            // stored 1 as true.
            EXPECT_EQ(get("Logger5", "Autostart")->toInt(), -1);
            EXPECT_EQ(get("Logger5", "Enabled")->toInt(), -1);
        }
    }
}

TEST_F(CStreamTest, LoadedOnlyStreamSavesUnderLogger0)
{
    put("Logger2", "Enabled", -1);
    CStream s;
    // Reads the Logger2 values but leaves the stream's own number at 0, so the save below goes to
    // Logger0. Call setLogNum before saving to reach another key.
    s.Load(2, QString());
    s.SaveToDisk(8);
    EXPECT_TRUE(get("Logger0", "Enabled").has_value());
}

TEST_F(CStreamTest, RoundTripAndOtherListKey)
{
    CStream a;
    a.setLogNum(3);
    // The values differ from what Load would fill in by itself, such as level 77 against 50 and
    // one channel against two, so a value that wasn't stored or read shows up.
    a.setLogPath("/srv/logs/Studio A");
    a.DirLogPath = "//host/logs/Studio A";
    a.AltCommentsPath = "/srv/comments";
    a.setAutoStart(false);
    a.setEnabled(true);
    a.setInputLevel(77);
    a.setSoundCardDevNum(1);
    a.setChannelMode(1);
    a.setChannels(1);
    a.SaveToDisk(127);

    CStream b;
    ASSERT_TRUE(b.Load(3, QString()));
    EXPECT_EQ(b.LogPath(), "/srv/logs/Studio A");
    EXPECT_EQ(b.DirLogPath, "//host/logs/Studio A");
    EXPECT_EQ(b.AltCommentsPath, "/srv/comments");
    EXPECT_FALSE(b.AutoStart());
    EXPECT_TRUE(b.Enabled());
    EXPECT_EQ(b.InputLevel(), 77);
    EXPECT_EQ(b.SoundCardDevNum(), 1);
    EXPECT_EQ(b.ChannelMode(), 1);
    EXPECT_EQ(b.Channels(), 1);

    // The second argument of Load replaces the parent key. This key holds Enabled alone, so the
    // path must come from the defaults and not from the "Studio A" folder saved under the usual
    // key.
    platform::RegistryStore::instance().setValue("SOFTWARE\\Other\\Logger3", "Enabled", 1);
    CStream c;
    ASSERT_TRUE(c.Load(3, "SOFTWARE\\Other"));
    EXPECT_TRUE(c.Enabled());
    EXPECT_TRUE(c.LogPath().endsWith("Logger0"));
}

// A log folder is taken as its text says, made clean without a look at the disk: "." and ".."
// steps and doubled separators go, where a step names nothing there and where it is a link ("link/.."
// is the folder holding the link, not the one above where it points), while a network name keeps
// the two separators it begins with; as stored, loaded or given.
TEST_F(CStreamTest, TheLogFolderIsMadeCleanAsItsTextSays)
{
    // The expected texts begin with this folder, so it must hold no links, "." steps or doubled
    // separators of its own.
    const QString root = QFileInfo(testsupport::makeTempFolder(QStringLiteral("clean"))).canonicalFilePath();
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/real/inner")));
    // Asking the disk, "link/.." would be root/real, the parent of the link's target. Going by the
    // text it is root, so the case below expects root/Log1 and not root/real/Log1.
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/real/inner"), root + QStringLiteral("/link")));
    const struct {
        QString given;
        QString clean;
    } cases[] = {
        {root + QStringLiteral("/nosuch/../Log1"), root + QStringLiteral("/Log1")},
        {root + QStringLiteral("/./Log1/"), root + QStringLiteral("/Log1")},
        {root + QStringLiteral("//Log1"), root + QStringLiteral("/Log1")},
        {root + QStringLiteral("/link/../Log1"), root + QStringLiteral("/Log1")},
        {root + QStringLiteral("/Log1"), root + QStringLiteral("/Log1")},
        {QStringLiteral("//server/share/nosuch/../Log1/"), QStringLiteral("//server/share/Log1")},
        {QStringLiteral("//server/share/Log1"), QStringLiteral("//server/share/Log1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given.toStdString());
        platform::RegistryStore::instance().deleteKey(kCapture);
        // The same text goes through three routes, which must agree: Load from the registry, the
        // static Stored lookup, and setLogPath.
        put("Logger1", "LogPath", c.given);
        CStream loaded;
        loaded.Load(1, QString());
        EXPECT_EQ(loaded.LogPath(), c.clean);
        const std::optional<CStream::StoredLogger> stored = CStream::Stored(1);
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->logPath, c.clean);
        CStream given;
        QString told;
        QObject::connect(&given, &CStream::LogPathChange, [&told](const QString& path) { told = path; });
        given.setLogPath(c.given);
        EXPECT_EQ(given.LogPath(), c.clean);
        // The event must carry the cleaned path, not the text that was passed in.
        EXPECT_EQ(told, c.clean);
    }
}

TEST_F(CStreamTest, StoredValueFailures)
{
    struct Case {
        const char* name;
        qint32 value;
        qint32 number;
    };
    // Values that fit 16 bits but break the mode rule (3 and -1) give the ChannelMode error;
    // values outside -32768 to 32767 give number 6. The case 65538 matters most: cut to 16 bits it
    // would be 2, a valid mode, and would load unnoticed.
    const Case cases[] = {
        {"ChannelMode", 3, -2147221503},
        {"ChannelMode", -1, -2147221503},
        {"ChannelMode", 65538, 6},
        {"InputLevel", 40000, 6},
        {"Soundcard", -40000, 6},
        {"Channels", 70000, 6},
    };
    for (const auto& c : cases) {
        platform::RegistryStore::instance().deleteKey(kCapture);
        put("Logger1", "Enabled", -1);
        put("Logger1", c.name, c.value);
        CStream s;
        try {
            s.Load(1, QString());
            ADD_FAILURE() << c.name << " " << c.value;
        } catch (const RaisedError& e) {
            EXPECT_EQ(e.Number, c.number) << c.name << " " << c.value;
        }
    }
    // A bad channel mode fails the load only after every other value was taken.
    platform::RegistryStore::instance().deleteKey(kCapture);
    // A good value is stored on each side of the failure, so the checks can show that the stream
    // isn't rolled back: after the error it holds the loaded Enabled and level 33.
    put("Logger1", "Enabled", -1);
    put("Logger1", "InputLevel", 33);
    put("Logger1", "ChannelMode", 9);
    CStream s;
    EXPECT_THROW(s.Load(1, QString()), RaisedError);
    EXPECT_TRUE(s.Enabled());
    EXPECT_EQ(s.InputLevel(), 33);
}

// A stored device beyond the range doesn't fail the load, unlike a bad channel mode. It is skipped
// and the device stays 0.
TEST_F(CStreamTest, StoredDeviceOutOfRangeLeavesZero)
{
    put("Logger1", "Soundcard", m_devices + 5);
    CStream s;
    s.Load(1, QString());
    EXPECT_EQ(s.SoundCardDevNum(), 0);
}

TEST_F(CStreamTest, SaveDefaultsAndDelete)
{
    CStream s;
    s.setLogNum(6);
    s.setInputLevel(90);
    // Writes the defaults for logger 6 without touching the stream itself: the stored level is 50
    // while the object still holds 90.
    s.SaveDefaults();
    EXPECT_EQ(get("Logger6", "LogPath")->toString(), CStream::DefaultLogPath(6));
    EXPECT_EQ(get("Logger6", "DirLogPath")->toString(), CStream::DefaultDirLogPath(6));
    EXPECT_EQ(get("Logger6", "AltCommentPath")->toString(), QString());
    EXPECT_EQ(get("Logger6", "Autostart")->toInt(), -1);
    EXPECT_EQ(get("Logger6", "InputLevel")->toInt(), 50);
    EXPECT_EQ(get("Logger6", "Soundcard")->toInt(), 0);
    EXPECT_EQ(get("Logger6", "Enabled")->toInt(), 0);
    // The stored default mode is 2, whereas a Load that finds nothing leaves the mode at 0, so the
    // two kinds of default aren't interchangeable.
    EXPECT_EQ(get("Logger6", "ChannelMode")->toInt(), 2);
    EXPECT_FALSE(get("Logger6", "SampleRate").has_value());
    EXPECT_FALSE(get("Logger6", "Channels").has_value());
    EXPECT_EQ(s.InputLevel(), 90);
    s.DeleteFromDisk();
    // The whole subkey must go, not just the values in it.
    EXPECT_FALSE(platform::RegistryStore::instance().keyExists(kCapture + "\\Logger6"));
}

TEST_F(CStreamTest, CopyAndMerge)
{
    CStream src;
    src.setLogNum(5);
    src.setChannels(1);
    src.setSampleRate(22050);
    src.setChannelMode(0);
    src.setEnabled(true);
    src.setAutoStart(true);
    src.setInputLevel(12);
    src.setSoundCardDevNum(2);
    src.AltCommentsPath = "/c";
    src.Running = true;
    // Copy takes the paths, level, device and the Enabled and Running states, but not the number,
    // channels or sample rate, which have their construction values 0, 2 and 44100. The path still
    // names Logger5 although the copy's number is 0.
    auto copy = src.Copy();
    EXPECT_EQ(copy->logNum(), 0);
    EXPECT_EQ(copy->Channels(), 2);
    EXPECT_EQ(copy->SampleRate(), 44100);
    EXPECT_EQ(copy->LogPath(), src.LogPath());
    EXPECT_EQ(copy->DirLogPath, src.DirLogPath);
    EXPECT_EQ(copy->InputLevel(), 12);
    EXPECT_EQ(copy->SoundCardDevNum(), 2);
    EXPECT_TRUE(copy->Enabled());
    EXPECT_TRUE(copy->Running);

    CStream dst;
    dst.setLogNum(9);
    dst.setSampleRate(8000);
    QStringList order;
    QObject::connect(&dst, &CStream::AutostartChange, [&] { order << "auto"; });
    QObject::connect(&dst, &CStream::ChannelModeChange, [&] { order << "mode"; });
    QObject::connect(&dst, &CStream::AudioRateChanged, [&] { order << "rate"; });
    QObject::connect(&dst, &CStream::SoundCardChange, [&] { order << "card"; });
    QObject::connect(&dst, &CStream::StreamEnabled, [&] { order << "enabled"; });
    QObject::connect(&dst, &CStream::LogPathChange, [&] { order << "path"; });
    dst.Merge(src);
    // Merge raises each event once and in this fixed order, so a handler for an early event may
    // still see old values of the later ones.
    EXPECT_EQ(order, (QStringList{"auto", "mode", "rate", "card", "enabled", "path"}));
    EXPECT_EQ(dst.logNum(), 9);
    // Merge keeps the target's own number and sample rate. It does take the channels, which Copy
    // leaves out.
    EXPECT_EQ(dst.SampleRate(), 8000);
    EXPECT_EQ(dst.Channels(), 1);
    EXPECT_EQ(dst.AltCommentsPath, "/c");
}

TEST_F(CStreamTest, SetupFolders)
{
    QStringList boxes;
    // Collects the prompts and answers them with "OK", so a failure can be checked and the test
    // never waits for a user.
    GeneralUtilities::SetMessageBoxHandler(
        [&](const QString& prompt, const QStringList&, const QString&, int) {
            boxes << prompt;
            return QString("OK");
        });
    const QString root = testsupport::makeTempFolder("streamfolders");
    CStream s;
    s.setLogPath(root + "/a/b");
    s.AltCommentsPath = root + "/c";
    EXPECT_TRUE(s.SetupFolders());
    EXPECT_TRUE(QDir(root + "/a/b").exists());
    EXPECT_TRUE(QDir(root + "/c").exists());
    // Folders that already exist count as success, so the call can be repeated.
    EXPECT_TRUE(s.SetupFolders());
    EXPECT_TRUE(boxes.isEmpty());

    // A regular file stands where a parent folder is needed, so creating the folder fails whatever
    // rights the test runs with.
    QFile blocker(root + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    s.setLogPath(root + "/file/sub");
    EXPECT_FALSE(s.SetupFolders());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("Could not create the LOG folder in : " + root + "/file/sub\n Error:"));

    // The log folder is valid again, so the failure comes from the comments folder alone. The list
    // of boxes isn't cleared, hence the expected size of 2.
    s.setLogPath(root + "/a/b");
    s.AltCommentsPath = root + "/file/c";
    EXPECT_FALSE(s.SetupFolders());
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_TRUE(boxes[1].startsWith("Could not create Alternate Comments folder in: " + root + "/file/c Error:"));
}
