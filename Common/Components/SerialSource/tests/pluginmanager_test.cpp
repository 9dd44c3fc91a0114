// The plug-in scan over a table of small test libraries, and the decoder wrapper.
#include "Common/Components/SerialSource/cplugin.h"
#include "Common/Components/SerialSource/cpluginmanager.h"
#include "Common/Components/SerialTcp/commhooks.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Scans folders of small test libraries with CPluginManager and checks the rows found, the boxes
// shown and the decoders made. Each case folder holds one kind of library, good or faulty, while
// the file check test builds its own folder and changes one property of the file at a time. Boxes
// come from the shared CommHooks record, which is cleared before a scan whose boxes are checked.
QString caseDir(const char* name) { return QStringLiteral(ARVO_PLUGIN_CASES "/") + QLatin1String(name); }

// Reads the rows through the public index, which runs from 1 to PluginCount, so the list also
// shows their order.
QStringList rows(CPluginManager& m)
{
    QStringList r;
    for (int i = 1; i <= m.PluginCount(); ++i)
        r << m.CnvIndexToName(i);
    return r;
}

// The boxes shown, each cut to its first line.
QStringList boxes()
{
    QStringList r;
    for (const QString& b : CommHooks::RecordedBoxes())
        r << b.section('|', 1).section('\n', 0, 0);
    return r;
}

}  // namespace

TEST(CPluginManager, ScanTable)
{
    // A library that yields no decoder gives two boxes: first the particular reason, then this
    // general one with the file's path.
    const QString notContain = " does not contain a Serial Decoder plugin!";
    struct Case { const char* folder; QStringList rows; QStringList boxes; };
    const QList<Case> cases = {
        {"good", {"Test.CR", "Test.Pair"}, {}},
        {"twice", {"Test.Twice"}, {}},
        {"throwing", {"Test.Throw"}, {}},
        {"empty", {}, {}},
        {"nometa", {}, {"There was a problem loading the 'Type Library' " + caseDir("nometa") + "/nometa.so",
                        caseDir("nometa") + "/nometa.so" + notContain}},
        {"wrongiid", {}, {"There was a problem finding a compatible interface in the 'wrongiid' Plugin.",
                          caseDir("wrongiid") + "/wrongiid.so" + notContain}},
        {"noprogid", {}, {"There was a problem registering the GUID {AE5D40627F814293CEDF4A5B6C7D8E9F} for the 'noprogid' plugin.",
                          caseDir("noprogid") + "/noprogid.so" + notContain}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        CommHooks::ClearRecorded();
        CPluginManager m;
        // The scan reports success exactly when the case expects at least one row. An empty folder
        // therefore returns false, though it shows no box.
        EXPECT_EQ(m.InitialisePlugins(caseDir(c.folder)), !c.rows.isEmpty());
        EXPECT_EQ(rows(m), c.rows);
        EXPECT_EQ(boxes(), c.boxes);
        // The folder is passed without a final slash and is kept with one.
        EXPECT_EQ(m.PluginPath(), caseDir(c.folder) + "/");
    }
    // A missing folder: no boxes, nothing found.
    CommHooks::ClearRecorded();
    CPluginManager m;
    EXPECT_FALSE(m.InitialisePlugins(caseDir("no-such-folder")));
    EXPECT_TRUE(boxes().isEmpty());
}

TEST(CPluginManager, RowsGrowAcrossScansAndNamesIgnoreCase)
{
    CPluginManager m;
    m.InitialisePlugins(caseDir("good"));
    m.InitialisePlugins(caseDir("good"));
    // A second scan adds to the rows instead of replacing them, so the same classes are listed
    // twice. A name lookup then gives the first match: 2 for Test.Pair, not 4.
    EXPECT_EQ(rows(m), (QStringList{"Test.CR", "Test.Pair", "Test.CR", "Test.Pair"}));
    EXPECT_EQ(m.CnvNameToIndex("TEST.PAIR"), 2);
    EXPECT_EQ(m.CnvNameToIndex("Test.None"), 0);
    EXPECT_EQ(m.CnvIndexToName(0), "");
    EXPECT_EQ(m.CnvIndexToName(5), "");
    auto a = m.CreateDecoderByName("test.cr");
    auto b = m.CreateDecoderByIndex(1);
    ASSERT_TRUE(a && b);
    // Each request makes a new decoder, even for the same class, so two users never share one
    // object's state.
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->Name(), "CR decoder");
    EXPECT_EQ(a->MessageDelimiter(), "\r");
    // Row 0 and a row past the end give a null pointer, as does an unknown name, so callers must
    // test the result.
    EXPECT_EQ(m.CreateDecoderByIndex(0), nullptr);
    EXPECT_EQ(m.CreateDecoderByIndex(9), nullptr);
    EXPECT_EQ(m.CreateDecoderByName("nothing"), nullptr);
    m.TerminatePlugins();
    EXPECT_EQ(m.PluginCount(), 0);
}

TEST(CPluginManager, ThrowingDecoderIsContained)
{
    CPluginManager m;
    ASSERT_TRUE(m.InitialisePlugins(caseDir("throwing")));
    auto d = m.CreateDecoderByIndex(1);
    ASSERT_TRUE(d);
    MessageGuid g;
    // Exceptions from the decoder must not get past the wrapper. A call that fails gives an empty
    // string or a null pointer instead.
    EXPECT_NO_THROW(d->DecodeMessage(QDateTime::currentDateTime(), g, "x"));
    EXPECT_EQ(d->Name(), "");
    EXPECT_EQ(d->MessageDelimiter(), "");
    EXPECT_EQ(d->SerialSource(), nullptr);
    EXPECT_NO_THROW(d->setSerialSource(nullptr));
}

TEST(CPluginManager, OnlySafeFilesAreLoaded)
{
    const QString dir = testsupport::makeTempFolder("plugins");
    const QString good = caseDir("good") + "/good.so";
    // Uses a new manager each time because rows add up across scans. The count then speaks for the
    // folder's present content alone.
    auto scan = [&] {
        CommHooks::ClearRecorded();
        CPluginManager m;
        m.InitialisePlugins(dir);
        return m.PluginCount();
    };
    ASSERT_TRUE(QFile::copy(good, dir + "/a.so"));
    ::chmod(QFile::encodeName(dir + "/a.so").constData(), 0755);
    // Both classes of the copied library are found with mode 0755. This is the baseline: the zeros
    // that follow can only come from the one property changed.
    EXPECT_EQ(scan(), 2);
    ::chmod(QFile::encodeName(dir + "/a.so").constData(), 0775);   // group-writable
    EXPECT_EQ(scan(), 0);
    ::chmod(QFile::encodeName(dir + "/a.so").constData(), 0757);   // world-writable
    EXPECT_EQ(scan(), 0);
    ::chmod(QFile::encodeName(dir + "/a.so").constData(), 0755);
    // Giving a file to another user normally takes root rights, so this part is left out for other
    // users.
    if (::getuid() == 0) {   // owned by someone else
        ASSERT_EQ(::chown(QFile::encodeName(dir + "/a.so").constData(), 65534, 65534), 0);
        EXPECT_EQ(scan(), 0);
    }
    QFile::remove(dir + "/a.so");
    // The link points to a library that loads from its own folder, so the refusal is due to the
    // link itself.
    ASSERT_TRUE(QFile::link(good, dir + "/link.so"));   // a symbolic link
    EXPECT_EQ(scan(), 0);
    // A file refused by the check is passed over without a box, unlike a library that fails to
    // load.
    EXPECT_TRUE(CommHooks::RecordedBoxes().isEmpty());
    QFile::remove(dir + "/link.so");
    // Junk named like a library: a clear box, nothing loaded.
    QFile junk(dir + "/junk.so");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, '\x7f'));
    junk.close();
    ::chmod(QFile::encodeName(dir + "/junk.so").constData(), 0644);
    EXPECT_EQ(scan(), 0);
    // The junk passes the owner and mode check and fails only on loading, so it gives the same
    // pair of boxes as a library without metadata.
    EXPECT_EQ(CommHooks::RecordedBoxes().size(), 2);
}
