// The support package: what goes in, what stays out, passwords emptied, saving and stopping.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>

#include "capture/shell/periphery/core/supportfilegenerator.h"
#include "platform/widgetry/registryaccess.h"
#include "shared/general/settingskeys.h"
#include "testsupport/otheruser.h"
#include "testsupport/qtprinters.h"
#include "testsupport/testsandbox.h"

namespace {

// Returns void because ASSERT_TRUE needs that. A failed assertion leaves only this helper, and the
// calling test goes on. The bytes are on disk by the time it returns, since the file is closed
// with f.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Every entry of a zip and its bytes.
QMap<QString, QByteArray> unpack(const QString& path)
{
    // A package that cannot be opened gives an empty map, which the callers notice as missing
    // entries.
    QMap<QString, QByteArray> out;
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!z)
        return out;
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_index(z, zip_uint64_t(i), 0, &st);
        // The size in the entry's record is the unpacked one, so the buffer takes the whole
        // content in one read.
        QByteArray bytes(qsizetype(st.size), '\0');
        zip_file_t* f = zip_fopen_index(z, zip_uint64_t(i), 0);
        zip_fread(f, bytes.data(), st.size);
        zip_fclose(f);
        out.insert(QString::fromUtf8(st.name), bytes);
    }
    zip_close(z);
    return out;
}

// Each test gets its own temporary tree and its own generator. SetUp lays out a small log, the
// settings-store keys and the generator's paths; fill and setDetails then add the package's inputs
// and the sender, kept apart so that a test can leave the sender out.
struct Generator : ::testing::Test {
    QString root, log, hour, work;
    SupportFileGenerator g;
    void SetUp() override
    {
        root = testsupport::makeTempFolder(QStringLiteral("support"));
        log = root + QStringLiteral("/Log One");
        hour = log + QStringLiteral("/20250115/1000");
        work = root + QStringLiteral("/work");
        // Holds two passwords beside two keys that merely contain "Pass", so both blanking too
        // little and blanking too much would show.
        writeFile(log + QStringLiteral("/Arvo.ini"),
                  "[General]\r\nName=Log One\r\n[ZIR]\r\nLogServicePassword=s3cret\r\nPassServicePass=other\r\n"
                  "PassServiceName=svc\r\nPassThru=1\r\n");
        writeFile(hour + QStringLiteral("/100000.inf"), "inf");
        writeFile(hour + QStringLiteral("/100000.mrk"), "marks");
        writeFile(hour + QStringLiteral("/100000A.wav"), "audio a");
        writeFile(hour + QStringLiteral("/101500a.WAV"), "audio b");
        // No pattern added in fill matches this file or notes.txt; both must stay out although
        // their folder is searched.
        writeFile(hour + QStringLiteral("/103000A.wav"), "not in the span");
        writeFile(hour + QStringLiteral("/notes.txt"), "unrelated");
        writeFile(root + QStringLiteral("/outside.txt"), "outside");
        // The link's name matches the pattern 100000?.* but its target lies outside the log, so
        // the package must not follow it.
        QFile::link(root + QStringLiteral("/outside.txt"), hour + QStringLiteral("/100000B.wav"));
        // The store is not part of the temporary tree; clearing the key first keeps values from an
        // earlier run out of the export.
        RegistryAccess::DeleteKey(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Brindle"));
        RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Brindle\\Arvo v4"), QStringLiteral("LockPass"),
                                    QStringLiteral("hash-of-lock"));
        RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Brindle\\Arvo v4"),
                                    QStringLiteral("RemotePassword"), QStringLiteral("remote-secret"));
        // This value and the next lie in subkeys of the one key that fill adds, so the export has
        // to go down the tree to find them.
        RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Capture\\EmailAlertSettings"),
                                    QStringLiteral("EmailPassword"), QStringLiteral("mail-secret"));
        RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Capture"),
                                  QStringLiteral("LogCount"), 3);
        // The settings file and section are set before any test calls setDetails, whose Save
        // stores the personal details.
        g.setSettingsFile(root + QStringLiteral("/SupportFile.ini"));
        g.setcfgfilesection(QStringLiteral("Arvov4"));
        // The folder does not exist yet; the build has to make it.
        g.setWorkFolder(work);
    }
    // Gives the generator a complete set of inputs except the sender's details. The lists are
    // cleared first, so a second call would not add the patterns and the key twice.
    void fill()
    {
        g.setLineSeparator(QStringLiteral("\r\n"));
        g.ClearFiles();
        g.ClearRegistryKeys();
        g.setSupportReference(QStringLiteral("[BRN 123 ]"));
        g.setTitle(QStringLiteral("Arvo Capture v4.0.34 Support File"));
        g.setReason(QStringLiteral("Gaps in the audio"));
        g.AddRegistryKey(SupportFileGenerator::HKEY_LOCAL_MACHINE_HIVE, QStringLiteral("SOFTWARE\\Brindle"));
        g.AddFile(log + QStringLiteral("/ARVO.INI"));                  // any case
        // This pattern takes 100000.inf and 100000.mrk but not 100000A.wav, since the dot must
        // follow the digits directly. The next one, whose ? stands for one character, brings in
        // the audio.
        g.AddFile(hour + QStringLiteral("/100000.*"));
        g.AddFile(hour + QStringLiteral("/100000?.*"));
        g.AddFile(hour + QStringLiteral("/101500?.*"));
        g.AddFile(log + QStringLiteral("/20250116/0000/000000.*"));   // a folder that is not there
    }
    // Besides filling in the fields it saves them, so the settings file has to be chosen before
    // this is called.
    void setDetails(const QString& email)
    {
        g.personalDetails().Name = QStringLiteral("Pat Engineer");
        g.personalDetails().EmailAddress = email;
        g.personalDetails().Save();
    }
};

}  // namespace

TEST_F(Generator, NoSenderAddressAsksForDetails)
{
    fill();
    bool started = false;
    QObject::connect(&g, &SupportFileGenerator::CreateStarted, [&] { started = true; });
    // The missing address is noticed before the build begins: the result asks for the details,
    // CreateStarted is not emitted and no package is left behind.
    EXPECT_EQ(g.CreateSupportFile(true), SupportFileGenerator::DetailsNeeded);
    EXPECT_FALSE(started);
    EXPECT_TRUE(g.packagePath().isEmpty());
}

TEST_F(Generator, PackageHoldsTheMatchingFilesAndNoPasswords)
{
    setDetails(QStringLiteral("pat@station.example"));
    fill();
    QStringList events;
    QList<int> percents;
    QObject::connect(&g, &SupportFileGenerator::CreateStarted, [&] { events << QStringLiteral("started"); });
    // The answer travels back through the reference. That works because sender and receiver share
    // a thread, so the handler runs inside the emit and the generator reads cancel right after it.
    QObject::connect(&g, &SupportFileGenerator::CreateProgress, [&](qint32 p, bool& cancel) {
        percents << p;
        cancel = false;
    });
    QObject::connect(&g, &SupportFileGenerator::CreateFinished, [&](const QString&) { events << QStringLiteral("finished"); });
    ASSERT_EQ(g.CreateSupportFile(true), SupportFileGenerator::Built);
    EXPECT_EQ(events, (QStringList{QStringLiteral("started"), QStringLiteral("finished")}));
    ASSERT_FALSE(percents.isEmpty());
    EXPECT_EQ(percents.last(), 100);

    // Kept in a variable because packagePath is empty after Cleanup, and the end of the test still
    // has to look for the file.
    const QString package = g.packagePath();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(package).constData(), &st), 0);
    // Only the owner may read or write the package, as it holds the sender's details and copies of
    // settings.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(package.startsWith(work));

    const QMap<QString, QByteArray> entries = unpack(package);
    const QString f = QStringLiteral("Files");
    // An entry's name is "Files" followed by the absolute path, in the spelling on disk: the
    // pattern ARVO.INI yields Arvo.ini. Comparing the complete list also proves what is absent:
    // the 103000 segment, notes.txt and the link 100000B.wav.
    const QStringList expected{
        QStringLiteral("Files") + hour + QStringLiteral("/100000.inf"),
        QStringLiteral("Files") + hour + QStringLiteral("/100000.mrk"),
        QStringLiteral("Files") + hour + QStringLiteral("/100000A.wav"),
        QStringLiteral("Files") + hour + QStringLiteral("/101500a.WAV"),
        QStringLiteral("Files") + log + QStringLiteral("/Arvo.ini"),
        QStringLiteral("Manifest.txt"),
        QStringLiteral("Registry/HKEY_LOCAL_MACHINE/SOFTWARE/Brindle.reg"),
    };
    // Both lists are sorted, so the order in which the expected names are written above does not
    // matter.
    QStringList names = entries.keys();
    names.sort();
    QStringList sortedExpected = expected;
    sortedExpected.sort();
    EXPECT_EQ(names, sortedExpected);
    EXPECT_EQ(entries.value(f + hour + QStringLiteral("/100000A.wav")), QByteArray("audio a"));

    const QByteArray ini = entries.value(f + log + QStringLiteral("/Arvo.ini"));
    // The key and its line end stay and only the value goes, so the copy still shows that a
    // password was set up.
    EXPECT_TRUE(ini.contains("LogServicePassword=\r\n")) << ini.constData();
    EXPECT_TRUE(ini.contains("PassServicePass=\r\n"));
    EXPECT_TRUE(ini.contains("PassServiceName=svc\r\n"));
    EXPECT_TRUE(ini.contains("PassThru=1\r\n"));
    EXPECT_FALSE(ini.contains("s3cret"));

    const QByteArray reg = entries.value(QStringLiteral("Registry/HKEY_LOCAL_MACHINE/SOFTWARE/Brindle.reg"));
    // The export writes a blanked value as an empty string, while a number such as LogCount keeps
    // its type and its eight hexadecimal digits.
    EXPECT_TRUE(reg.contains("\"LockPass\"=\"\"")) << reg.constData();
    EXPECT_TRUE(reg.contains("\"RemotePassword\"=\"\""));
    EXPECT_TRUE(reg.contains("\"EmailPassword\"=\"\""));
    EXPECT_TRUE(reg.contains("\"LogCount\"=dword:00000003"));
    // The whole export is searched, so a secret that turned up under some other name would be
    // found too.
    for (const char* secret : {"hash-of-lock", "remote-secret", "mail-secret"})
        EXPECT_FALSE(reg.contains(secret)) << secret;

    const QString manifest = QString::fromUtf8(entries.value(QStringLiteral("Manifest.txt")));
    EXPECT_TRUE(manifest.startsWith(QStringLiteral("Title: Arvo Capture v4.0.34 Support File\r\n")));
    EXPECT_TRUE(manifest.contains(QStringLiteral("Support Reference: [BRN 123 ]\r\n")));
    EXPECT_TRUE(manifest.contains(QStringLiteral("Reason:\r\nGaps in the audio\r\n")));
    EXPECT_TRUE(manifest.contains(QStringLiteral("pat@station.example")));
    // A pattern that found no folder is named in the manifest with its reason, so the reader can
    // tell a gap in the log from a file left out.
    EXPECT_TRUE(manifest.contains(log + QStringLiteral("/20250116/0000/000000.* (no such folder)")));
    // Nor may the manifest name the target of the skipped link.
    EXPECT_FALSE(manifest.contains(QStringLiteral("outside")));

    g.Cleanup();
    EXPECT_FALSE(QFileInfo::exists(package));
}

// A log folder the program may not read: the package is still built and its manifest says which
// folder was left out. Run in a child that takes "nobody"'s identity when the test runs as root,
// since root reads any folder: a fresh run of the test program, not a fork of this one (the package
// is built by the program's workers, which a fork of a running program has not).
TEST_F(Generator, UnreadableFolderIsListedAndThePackageStillBuilt)
{
    // In this style the child starts the test program afresh and runs SetUp again before it
    // reaches the statement under test, so it works on a tree of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each stage that fails returns a code of its own, 10 to 14, because the parent sees nothing
    // of the child but its exit status and error output.
    const auto run = [this]() -> int {
        // The work folder must exist and be open to everyone before the identity is given up,
        // since "nobody" could not make it in a folder owned by root.
        QDir().mkpath(work);
        testsupport::openFolderToEveryone(work);
        // The details go into the open work folder and are made readable for all while the process
        // still has its first identity; after the switch it could not change them.
        const QString details = work + QStringLiteral("/SupportFile.ini");
        g.setSettingsFile(details);
        setDetails(QStringLiteral("pat@station.example"));
        ::chmod(QFile::encodeName(details).constData(), 0644);
        if (::geteuid() == 0) {
            ::chmod(QFile::encodeName(hour).constData(), 0700);
            // The order matters: the extra groups go first, then the group and last the user,
            // because after setuid the process no longer has the right to change its groups. The
            // hour folder, closed to all but root just before, is then unreadable.
            const passwd* nobody = ::getpwnam("nobody");
            if (!nobody || ::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
                return 10;
        } else {
            ::chmod(QFile::encodeName(hour).constData(), 0);
        }
        // The patterns are added after the switch, and the build below runs entirely under the
        // lesser identity.
        fill();
        g.ClearRegistryKeys();   // the settings store stays root's
        QString failure;
        QObject::connect(&g, &SupportFileGenerator::CreateFailed, [&](qint32, const QString& d) { failure = d; });
        const auto result = g.CreateSupportFile(true);
        if (result != SupportFileGenerator::Built) {
            fprintf(stderr, "not built: %d %s\n", int(result), qPrintable(failure));
            return 11;
        }
        const QMap<QString, QByteArray> entries = unpack(g.packagePath());
        // The settings file lies above the locked folder, so it must still be packed.
        if (!entries.contains(QStringLiteral("Files") + log + QStringLiteral("/Arvo.ini")))
            return 12;
        // Not one entry may come from the locked folder, not even an empty one.
        for (const QString& name : entries.keys())
            if (name.startsWith(QStringLiteral("Files") + hour))
                return 13;
        const QString manifest = QString::fromUtf8(entries.value(QStringLiteral("Manifest.txt")));
        // Each of the three patterns in the folder gets its own line, with a reason that differs
        // from the one for a folder that does not exist.
        for (const char* pattern : {"/100000.*", "/100000?.*", "/101500?.*"})
            if (!manifest.contains(hour + QLatin1String(pattern) + QStringLiteral(" (the folder cannot be read)")))
                return 14;
        return 0;
    };
    // The child's sandbox lies in this one's temporary folder, which "nobody" must pass through.
    testsupport::openFolderToEveryone(QDir::tempPath());
    // _Exit ends the child with the code of run() and skips destructors and exit handlers, so the
    // child does not try to clear the tree as "nobody".
    EXPECT_EXIT(std::_Exit(run()), ::testing::ExitedWithCode(0), "");
    ::chmod(QFile::encodeName(hour).constData(), 0755);   // the sandbox can be cleared
}

TEST_F(Generator, StopAnswersTheNextProgressWithCancel)
{
    setDetails(QStringLiteral("pat@station.example"));
    fill();
    int failures = 0;
    QString description;
    // Every progress is answered with a stop, so the first one already ends the build.
    QObject::connect(&g, &SupportFileGenerator::CreateProgress, [&](qint32, bool& cancel) { cancel = true; });
    QObject::connect(&g, &SupportFileGenerator::CreateFailed, [&](qint32, const QString& d) {
        ++failures;
        description = d;
    });
    EXPECT_EQ(g.CreateSupportFile(true), SupportFileGenerator::Cancelled);
    // A stop is reported through CreateFailed as well as by the result, and only once.
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(description, QStringLiteral("Stopped by the user"));
    EXPECT_TRUE(g.packagePath().isEmpty());
    // Hidden files are listed too, so a half-built package under a dotted name would also be
    // caught.
    EXPECT_TRUE(QDir(work).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(Generator, SavingCopiesThePackageForItsOwnerOnly)
{
    setDetails(QStringLiteral("pat@station.example"));
    fill();
    ASSERT_EQ(g.CreateSupportFile(true), SupportFileGenerator::Built);
    const QString target = root + QStringLiteral("/saved.zip");
    const QString linkTarget = root + QStringLiteral("/link.zip");
    // The link leads to a file with known content, which the end of the test reads again: a save
    // that followed the link would have overwritten it.
    QFile::link(root + QStringLiteral("/outside.txt"), linkTarget);
    QString suggested;
    QStringList finished, failed;
    QObject::connect(&g, &SupportFileGenerator::SaveFinished, [&](const QString& f) { finished << f; });
    QObject::connect(&g, &SupportFileGenerator::SaveFailed, [&](const QString& f, const QString&) { failed << f; });

    // Each case gives the path the operator chooses and the signals that must follow. The
    // cancelled choice expects neither SaveFinished nor SaveFailed.
    const struct {
        QString answer;
        QStringList finished;
        QStringList failed;
    } cases[] = {
        {QString(), {}, {}},                   // chooser cancelled: nothing happens
        {target, {target}, {}},
        {linkTarget, {}, {linkTarget}},         // never written through a link
        {root + QStringLiteral("/no folder/x.zip"), {}, {root + QStringLiteral("/no folder/x.zip")}},
    };
    for (const auto& c : cases) {
        // The two connections last for all the cases, so the lists are emptied before each one.
        finished.clear();
        failed.clear();
        // The hook is static and refers to locals of this loop, so it is set anew for each case
        // and removed after the last.
        SupportFileGenerator::SetSaveLocationHook([&](const QString& s) {
            suggested = s;
            return c.answer;
        });
        g.SaveSupportFile();
        EXPECT_EQ(finished, c.finished) << c.answer.toStdString();
        EXPECT_EQ(failed, c.failed) << c.answer.toStdString();
    }
    SupportFileGenerator::SetSaveLocationHook({});
    // The chooser is offered the package's own file name, without its folder.
    EXPECT_EQ(suggested, QFileInfo(g.packagePath()).fileName());
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    QFile built(g.packagePath());
    ASSERT_TRUE(built.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), built.readAll());
    struct stat st {};
    ::stat(QFile::encodeName(target).constData(), &st);
    // The saved copy is as private as the package, even in a folder the operator chose.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    QFile outside(root + QStringLiteral("/outside.txt"));
    outside.open(QIODevice::ReadOnly);
    EXPECT_EQ(outside.readAll(), QByteArray("outside"));
}

TEST_F(Generator, SendingNeedsADestinationAndAValidSender)
{
    const QString key = SettingsKeys::kCaptureKey;
    const QString mailKey = key + QStringLiteral("\\EmailAlertSettings");
    // Each row spoils one of the three settings and keeps the others valid, so the result can come
    // only from the spoilt one. The address with a line break matters because the break would add
    // a header line, here a Bcc, to the mail.
    const struct {
        const char* what;
        QString supportAddress;
        QString sender;
        QString server;
        qint32 result;
    } cases[] = {
        {"no support address", QString(), QStringLiteral("pat@station.example"), QStringLiteral("127.0.0.1"),
         SupportFileGenerator::NoDestination},
        {"support address not an address", QStringLiteral("support"), QStringLiteral("pat@station.example"),
         QStringLiteral("127.0.0.1"), SupportFileGenerator::NoDestination},
        {"sender not an address", QStringLiteral("help@maker.example"), QStringLiteral("pat at station"),
         QStringLiteral("127.0.0.1"), SupportFileGenerator::InvalidSender},
        {"sender with a line break", QStringLiteral("help@maker.example"), QStringLiteral("pat@a.example\r\nBcc: x@y.z"),
         QStringLiteral("127.0.0.1"), SupportFileGenerator::InvalidSender},
        {"no mail server", QStringLiteral("help@maker.example"), QStringLiteral("pat@station.example"), QString(),
         SupportFileGenerator::NoDestination},
    };
    // The package is built with a valid sender, so that the spoilt addresses are first met by
    // SendSupportFile.
    setDetails(QStringLiteral("pat@station.example"));
    fill();
    ASSERT_EQ(g.CreateSupportFile(true), SupportFileGenerator::Built);
    for (const auto& c : cases) {
        // Both values are written in every round, the empty ones too, as the store would otherwise
        // keep those of the round before.
        RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, key, QStringLiteral("SupportFileAddress"), c.supportAddress);
        RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, mailKey, QStringLiteral("EmailServer"), c.server);
        g.personalDetails().EmailAddress = c.sender;
        g.personalDetails().Save();
        bool started = false;
        auto conn = QObject::connect(&g, &SupportFileGenerator::SendStarted, [&] { started = true; });
        EXPECT_EQ(g.SendSupportFile(g.SendReference(), QStringLiteral("ALLLOGS")), c.result) << c.what;
        // These refusals come before the sending begins, so SendStarted must not be emitted.
        EXPECT_FALSE(started) << c.what;
        // The lambda refers to this round's started, so the connection must not outlive the round.
        QObject::disconnect(conn);
    }
}

// The progress shown while the sending program runs turns the event loop, which may see the
// program end before the sending does: the sending still ends, as sent.
TEST_F(Generator, ASenderThatEndsWhileTheProgressTurnsTheLoopIsSeenToEnd)
{
    // The support address, the server and the sender are all valid here, so the sending gets past
    // its checks and starts the program.
    RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, SettingsKeys::kCaptureKey, QStringLiteral("SupportFileAddress"),
                                QStringLiteral("help@maker.example"));
    RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, SettingsKeys::kCaptureKey + QStringLiteral("\\EmailAlertSettings"),
                                QStringLiteral("EmailServer"), QStringLiteral("127.0.0.1"));
    setDetails(QStringLiteral("pat@station.example"));
    fill();
    ASSERT_EQ(g.CreateSupportFile(true), SupportFileGenerator::Built);
    // A sending program that sends nothing and ends after a moment, within the first progress.
    const QString sender = root + QStringLiteral("/sender.sh");
    // The script ends with the status of sleep, which is 0, and so counts as a successful sending.
    writeFile(sender, "#!/bin/sh\nsleep 0.2\n");
    // The helper makes an ordinary file; without the owner's execute permission the program could
    // not be started.
    ASSERT_TRUE(QFile::setPermissions(sender, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    g.setSenderProgram(sender);
    int progress = 0;
    QObject::connect(&g, &SupportFileGenerator::SendProgress, [&](qint32 percent, bool& cancel) {
        // The first progress turns the loop until the program has surely ended; a sending that
        // never saw it would show progress without end: it is stopped after a few hundred.
        if (progress++ == 0) {
            // One second of turning is five times the script's 0.2 s, so its end is handled here,
            // inside the progress handler, and not in the generator's own wait.
            QElapsedTimer turning;
            turning.start();
            while (turning.elapsed() < 1000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        // The 401st progress below 100 per cent asks for a stop, so a missed end makes the test
        // fail instead of hang. A progress of 100 is never answered with a stop.
        cancel = percent < 100 && progress > 400;
    });
    // A stop by the handler would not give Sent, so this result and the count below both show that
    // the program's end was noticed.
    EXPECT_EQ(g.SendSupportFile(g.SendReference(), QStringLiteral("ALLLOGS")), SupportFileGenerator::Sent);
    EXPECT_LT(progress, 400);
}

TEST(SupportSecrets, NamesAndTexts)
{
    // The expected answers follow the end of the name, in any case: LockPass and RemotePassword
    // are secret, while PassThru, PassServiceName and Passage only begin with the word and keep
    // their values.
    const struct {
        const char* name;
        bool secret;
    } names[] = {{"LockPass", true}, {"RemotePassword", true}, {"EmailPassword", true}, {"LogServicePassword", true},
                 {"PassServicePass", true}, {"lockpass", true}, {"PassThru", false}, {"PassIPAddr", false},
                 {"PassServiceName", false}, {"EmailUsername", false}, {"Passage", false}};
    for (const auto& n : names)
        EXPECT_EQ(SupportFileGenerator::IsSecretName(QString::fromLatin1(n.name)), n.secret) << n.name;

    // An escaped quote does not end a name or a value: Lock\"Pass is read to its real end and
    // blanked, and a\"b goes as a whole. A secret stored as a number becomes an empty string. The
    // last line keeps its value, because LockPass is there the value and not the name.
    EXPECT_EQ(SupportFileGenerator::BlankRegistrySecrets("Arvo registry 1\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brindle]\n"
                                                         "\"Lock\\\"Pass\"=\"x\"\n\"LockPass\"=\"a\\\"b\"\n"
                                                         "\"EmailPassword\"=dword:00000001\n\"Name\"=\"LockPass\"\n"),
              QByteArray("Arvo registry 1\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brindle]\n\"Lock\\\"Pass\"=\"\"\n"
                         "\"LockPass\"=\"\"\n\"EmailPassword\"=\"\"\n\"Name\"=\"LockPass\"\n"));
    // The value is everything after the first equals sign, so "x=y" goes completely, along with
    // the space before it. Spaces around the name do not hide it and are kept, as is the line end.
    // A line beginning with a semicolon is a comment and stays as it is.
    EXPECT_EQ(SupportFileGenerator::BlankIniSecrets("[A]\r\n; Password=comment\r\n RemotePassword = x=y\r\nUser=LockPass\r\n"),
              QByteArray("[A]\r\n; Password=comment\r\n RemotePassword =\r\nUser=LockPass\r\n"));
}
