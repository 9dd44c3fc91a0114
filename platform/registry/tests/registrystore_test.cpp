// Tests of the one-file registry hive: types, case, trees, export/import and sharing between processes.
#include "testsupport/polling.h"
#include "platform/registry/registrystore.h"

#include "platform/errors/diagnostics.h"
#include "testsupport/otheruser.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using platform::RegistryStore;

namespace {

// The hive root is left out of paths given to the store; only the text form writes it, as
// "[HKEY_LOCAL_MACHINE\" plus this path, which is why tests that build text by hand add that
// prefix themselves.
const QString kCapture = QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Capture");

// Gives a path inside a new temporary folder but does not create the file, so a test starts with
// an absent store unless it writes one itself. The hint is read as Latin-1.
QString freshFile(const char* hint)
{
    return testsupport::makeTempFolder(QString::fromLatin1(hint)) + QStringLiteral("/registry.ini");
}

// Sets one value of each kind, reads them back under other spellings, then changes one through a
// second store object to show that both objects follow the file and not their own memory.
TEST(RegistryStore, ValuesKeepTheirType)
{
    RegistryStore store(freshFile("types"));
    // The file does not exist yet: a look then gives an empty optional, not an error and not an
    // empty value.
    EXPECT_FALSE(store.value(kCapture, QStringLiteral("Any")).has_value());
    ASSERT_TRUE(store.setValue(kCapture, QStringLiteral("Folder"), QStringLiteral("/srv/logs")));
    ASSERT_TRUE(store.setValue(kCapture, QStringLiteral("Count"), 42));
    // Only the 32 bits are stored, and they are read back as a signed number: 0xFFFFFFFF comes
    // back as -1. A caller that wants the unsigned value has to cast it back.
    ASSERT_TRUE(store.setValue(kCapture, QStringLiteral("Big"), quint32(0xFFFFFFFFu)));
    // Text made of digits has to stay text; a store that guessed the type from the content would
    // hand back the number 17.
    ASSERT_TRUE(store.setValue(kCapture, QStringLiteral("Digits"), QStringLiteral("17")));

    // Each part of the key and the value name are spelled in another case than when they were
    // written.
    const auto folder = store.value(QStringLiteral("software\\BRINDLE\\arvo V4\\capture"), QStringLiteral("FOLDER"));
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(folder->typeId(), QMetaType::QString);
    EXPECT_EQ(folder->toString(), QStringLiteral("/srv/logs"));
    EXPECT_EQ(store.value(kCapture, QStringLiteral("Count"))->typeId(), QMetaType::Int);
    EXPECT_EQ(store.value(kCapture, QStringLiteral("Count"))->toInt(), 42);
    EXPECT_EQ(store.value(kCapture, QStringLiteral("Big"))->toInt(), -1);   // 32 bits, kept as stored
    EXPECT_EQ(store.value(kCapture, QStringLiteral("Digits"))->typeId(), QMetaType::QString);

    // Writing an existing value under another spelling replaces its content and its type, here a
    // number by text, and adds no second value.
    ASSERT_TRUE(store.setValue(kCapture, QStringLiteral("count"), QStringLiteral("now text")));
    EXPECT_EQ(store.value(kCapture, QStringLiteral("Count"))->typeId(), QMetaType::QString);
    // The names come back in the order they were first set, and "Count" keeps both its second
    // place and its first spelling although it was last written as "count".
    EXPECT_EQ(store.valueNames(kCapture),
              (QStringList{QStringLiteral("Folder"), QStringLiteral("Count"), QStringLiteral("Big"), QStringLiteral("Digits")}));

    // A second store object on the same file sees the change.
    RegistryStore other(store.fileName());
    EXPECT_EQ(other.value(kCapture, QStringLiteral("count"))->toString(), QStringLiteral("now text"));
    // The first object has already read the file, so the look that follows passes only if it
    // notices the other object's write and does not answer from its older copy.
    ASSERT_TRUE(other.setValue(kCapture, QStringLiteral("Folder"), QStringLiteral("/srv/other")));
    EXPECT_EQ(store.value(kCapture, QStringLiteral("Folder"))->toString(), QStringLiteral("/srv/other"));
}

// Builds a small tree through mixed spellings, then removes a value, a subtree and a key whose
// name is the beginning of another's, checking after each step what has to remain.
TEST(RegistryStore, KeysTreesAndEnumeration)
{
    RegistryStore store(freshFile("tree"));
    ASSERT_TRUE(store.setValue(kCapture + QStringLiteral("\\Logger1"), QStringLiteral("Name"), QStringLiteral("One")));
    // The parents exist already under other spellings, so this joins them. Only the last part is
    // new, and it fixes the spelling "logger2" that the enumeration below expects, even after
    // "Logger2\Lines" is written.
    ASSERT_TRUE(store.setValue(QStringLiteral("software\\brindle\\ARVO V4\\capture\\logger2"), QStringLiteral("Name"), QStringLiteral("Two")));
    ASSERT_TRUE(store.setValue(kCapture + QStringLiteral("\\Logger2\\Lines"), QStringLiteral("Count"), 4));
    ASSERT_TRUE(store.setValue(QStringLiteral("SOFTWARE\\Brindle"), QStringLiteral("DebugPath"), QStringLiteral("/var/log/arvo")));
    ASSERT_TRUE(store.setValue(QStringLiteral("SOFTWARE\\Other"), QStringLiteral("X"), 1));

    EXPECT_EQ(store.subKeys(kCapture), (QStringList{QStringLiteral("Logger1"), QStringLiteral("logger2")}));   // case first given
    EXPECT_EQ(store.subKeys(QStringLiteral("software")), (QStringList{QStringLiteral("Brindle"), QStringLiteral("Other")}));
    // The empty key stands for the root of the hive, so its subkeys are the top-level keys.
    EXPECT_EQ(store.subKeys(QString()), QStringList{QStringLiteral("SOFTWARE")});
    EXPECT_TRUE(store.keyExists(QStringLiteral("SOFTWARE\\Brindle\\Arvo v4")));   // made on the way
    EXPECT_TRUE(store.valueNames(QStringLiteral("SOFTWARE\\Brindle\\Arvo v4")).isEmpty());
    EXPECT_FALSE(store.keyExists(kCapture + QStringLiteral("\\Logger3")));
    // Enumerating a missing key gives an empty list, the same as a key without children; only
    // keyExists tells the two apart.
    EXPECT_TRUE(store.subKeys(kCapture + QStringLiteral("\\Logger3")).isEmpty());

    EXPECT_TRUE(store.deleteValue(kCapture + QStringLiteral("\\logger1"), QStringLiteral("NAME")));
    // The result says whether something was deleted, so a second delete of the same value returns
    // false.
    EXPECT_FALSE(store.deleteValue(kCapture + QStringLiteral("\\logger1"), QStringLiteral("NAME")));
    EXPECT_TRUE(store.keyExists(kCapture + QStringLiteral("\\Logger1")));   // the key stays

    // The subkey "Lines" has to go with its parent; the looks below ask for the key and for its
    // value separately.
    EXPECT_TRUE(store.deleteKey(kCapture + QStringLiteral("\\LOGGER2")));
    EXPECT_FALSE(store.keyExists(kCapture + QStringLiteral("\\Logger2\\Lines")));
    EXPECT_FALSE(store.value(kCapture + QStringLiteral("\\Logger2\\Lines"), QStringLiteral("Count")).has_value());
    EXPECT_EQ(store.subKeys(kCapture), QStringList{QStringLiteral("Logger1")});
    // Deleting a key that is already gone returns false, as it does for a value.
    EXPECT_FALSE(store.deleteKey(kCapture + QStringLiteral("\\Logger2")));
    // "Capture\Logger1" is not inside a key named "Capture\Logger"
    ASSERT_TRUE(store.setValue(kCapture + QStringLiteral("\\Logger"), QStringLiteral("A"), 1));
    EXPECT_TRUE(store.deleteKey(kCapture + QStringLiteral("\\Logger")));
    EXPECT_TRUE(store.keyExists(kCapture + QStringLiteral("\\Logger1")));
    // A value in a key above the deleted ones is untouched.
    EXPECT_EQ(store.value(QStringLiteral("SOFTWARE\\Brindle"), QStringLiteral("debugpath"))->toString(), QStringLiteral("/var/log/arvo"));
}

// Carries awkward names and values through the text form into a second store, then compares names,
// types and contents, the exported text itself, and what a newly opened store reads from the file.
TEST(RegistryStore, ExportImportRoundTrip)
{
    RegistryStore store(freshFile("export"));
    const QString key = kCapture + QStringLiteral("\\Logger1");
    // Most entries hold something that means something in the text form: an equals sign, quotes,
    // line breaks, a bracketed header, a backslash. "three\\n" is a real backslash followed by the
    // letter n and must not come back as a line break. The entry with an empty name is the key's
    // default value, and the one after "Empty" in the list.
    const QList<QPair<QString, QVariant>> values = {
        {QStringLiteral("Equals"), QStringLiteral("a=b==c")},
        {QStringLiteral("Quotes"), QStringLiteral("say \"hi\" 'there'")},
        {QStringLiteral("Lines"), QStringLiteral("one\r\ntwo\nthree\\n")},
        {QStringLiteral("Unicode"), QStringLiteral("Caf\u00e9 \u20ac \u65e5\u672c \U0001F600")},
        {QStringLiteral("Brackets"), QStringLiteral("[Section]\n[HKEY_LOCAL_MACHINE\\Evil]")},
        {QStringLiteral("Spaces"), QStringLiteral("  padded  ")},
        {QStringLiteral("Empty"), QString()},
        {QString(), QStringLiteral("the default value")},
        {QStringLiteral("Name with \"quote\" = and \\"), 7},
        {QStringLiteral("Negative"), -5},
        {QStringLiteral("Tab"), QStringLiteral("a\tb")},
    };
    for (const auto& [name, v] : values)
        ASSERT_TRUE(store.setValue(key, name, v)) << name.toStdString();
    ASSERT_TRUE(store.setValue(key + QStringLiteral("\\Sub"), QStringLiteral("Deep"), 1));
    // Lies beside the exported tree, to show that exportKey writes nothing from outside the key it
    // is given.
    ASSERT_TRUE(store.setValue(QStringLiteral("SOFTWARE\\Outside"), QStringLiteral("No"), 1));

    const QString text = store.exportKey(key);
    EXPECT_FALSE(text.contains(QStringLiteral("Outside")));

    RegistryStore fresh(freshFile("import"));
    ASSERT_TRUE(fresh.importText(text));
    // Compares lists, so the order of the values has to survive as well as their names.
    EXPECT_EQ(fresh.valueNames(key), store.valueNames(key));
    for (const auto& [name, v] : values) {
        const auto got = fresh.value(key, name);
        ASSERT_TRUE(got.has_value()) << name.toStdString();
        // Numbers have to come back as Int and the rest as QString, including the value that was
        // set from a null QString.
        EXPECT_EQ(got->typeId(), v.typeId() == QMetaType::Int ? QMetaType::Int : QMetaType::QString) << name.toStdString();
        EXPECT_EQ(*got, v) << name.toStdString();
    }
    EXPECT_EQ(fresh.value(key + QStringLiteral("\\Sub"), QStringLiteral("Deep"))->toInt(), 1);
    EXPECT_FALSE(fresh.keyExists(QStringLiteral("SOFTWARE\\Outside")));
    EXPECT_FALSE(fresh.keyExists(QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Capture\\Logger1\\Evil")));
    // Exporting what was imported gives the same text again, so neither spelling, order nor
    // escaping drifts from one round to the next.
    EXPECT_EQ(fresh.exportKey(key), text);

    // A reopened store reads back the same from its file.
    RegistryStore reopened(fresh.fileName());
    // The empty key exports the whole hive, which compares the two stores completely, beyond the
    // one key tested above.
    EXPECT_EQ(reopened.exportKey(QString()), fresh.exportKey(QString()));
}

// Saves a tree as text, changes it in three ways, and puts the text back: the tree has to match
// the text exactly, while the key above it stays as it was.
TEST(RegistryStore, ReplaceTreePutsTheTextInPlaceOfTheWholeTree)
{
    RegistryStore store(freshFile("replace"));
    ASSERT_TRUE(store.setValue(kCapture, QStringLiteral("Version"), 4));
    ASSERT_TRUE(store.setValue(kCapture + QStringLiteral("\\Logger1"), QStringLiteral("Name"), QStringLiteral("Old")));
    ASSERT_TRUE(store.setValue(QStringLiteral("SOFTWARE\\Brindle"), QStringLiteral("DebugPath"), QStringLiteral("/d")));
    const QString saved = store.exportKey(kCapture);

    // The three changes differ in kind: a value altered, a whole subtree added, and a value added
    // to the key itself. Merely writing the saved values over the tree would undo the first and
    // leave the other two behind.
    ASSERT_TRUE(store.setValue(kCapture + QStringLiteral("\\Logger1"), QStringLiteral("Name"), QStringLiteral("New")));
    ASSERT_TRUE(store.setValue(kCapture + QStringLiteral("\\Logger2\\Deep"), QStringLiteral("X"), 1));
    ASSERT_TRUE(store.setValue(kCapture, QStringLiteral("Added"), QStringLiteral("a")));

    ASSERT_TRUE(store.replaceTree(kCapture, saved));
    // Comparing the exported text checks keys, values, types and order at once.
    EXPECT_EQ(store.exportKey(kCapture), saved);
    EXPECT_FALSE(store.keyExists(kCapture + QStringLiteral("\\Logger2")));
    EXPECT_FALSE(store.value(kCapture, QStringLiteral("Added")).has_value());
    // DebugPath sits in the parent of the replaced key, so the replacement may not reach it.
    EXPECT_EQ(store.value(QStringLiteral("SOFTWARE\\Brindle"), QStringLiteral("DebugPath"))->toString(), QStringLiteral("/d"));
    RegistryStore reopened(store.fileName());
    EXPECT_EQ(reopened.exportKey(kCapture), saved);
}

// Tries texts that break one condition of replaceTree each, and compares the file's bytes after
// each try, since a refusal has to leave the file exactly as it was.
TEST(RegistryStore, ReplaceTreeRefusesTextOutsideOrWithoutTheKey)
{
    RegistryStore store(freshFile("replace-refused"));
    ASSERT_TRUE(store.setValue(kCapture, QStringLiteral("Version"), 4));
    ASSERT_TRUE(store.setValue(kCapture + QStringLiteral("\\Logger1"), QStringLiteral("Name"), QStringLiteral("Kept")));
    QFile file(store.fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    // The common beginning names the key itself and gives it one well-formed value, so in the
    // cases built on it the refusal comes from the line added after it.
    const QString head = QStringLiteral("Arvo registry 1\n\n[HKEY_LOCAL_MACHINE\\") + kCapture + QStringLiteral("]\n\"V\"=dword:00000001\n");
    // "A key named like it" gives "...\CaptureX", which begins with the same characters but is not
    // inside the tree; a plain prefix comparison would let it in. The binary case gives its length
    // of 10 because the bytes include zeros, where a C string would end, and splits the literal
    // after \x7f because the E of "ELF" would otherwise be read as another hex digit.
    const struct { const char* what; QString text; } cases[] = {
        {"a key beside the tree", head + QStringLiteral("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\n\"X\"=\"1\"\n")},
        {"a parent with values", head + QStringLiteral("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brindle]\n\"DebugPath\"=\"/x\"\n")},
        {"a key named like it", QStringLiteral("[HKEY_LOCAL_MACHINE\\") + kCapture + QStringLiteral("X]\n\"V\"=\"1\"\n")},
        {"only a subkey", QStringLiteral("[HKEY_LOCAL_MACHINE\\") + kCapture + QStringLiteral("\\Logger1]\n\"V\"=\"1\"\n")},
        {"empty text", QString()},
        {"a malformed value", head + QStringLiteral("\"Broken\"=word:1\n")},
        {"binary bytes", QString::fromLatin1(QByteArray("\x7f""ELF\x02\x01\x01\0\0\0", 10))},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(store.replaceTree(kCapture, c.text)) << c.what;
        // The file is opened anew in each round, so that the bytes compared are those now found
        // under the store's path.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before) << c.what;
        file.close();
    }
    // The empty key, the whole hive, is refused as well with this text.
    EXPECT_FALSE(store.replaceTree(QString(), head));
}

// Contrasts the two ways damage can arrive: imported text is refused whole, while a damaged file
// still answers looks for the parts that parse but refuses every change until it is mended.
TEST(RegistryStore, DamagedTextIsRefusedAndADamagedFileIsReadButNeverWrittenOver)
{
    RegistryStore store(freshFile("damaged"));
    // A value line before the first key line belongs to no key.
    EXPECT_FALSE(store.importText(QStringLiteral("\"Orphan\"=\"no key\"\n")));
    // The name's closing quote comes after the equals sign, so the name reads as "Unterminated="
    // and is followed by an x where an equals sign is needed.
    EXPECT_FALSE(store.importText(QStringLiteral("[HKEY_LOCAL_MACHINE\\A]\n\"Unterminated=\"x\n")));
    // The line naming the key A was well formed, yet it is not kept: an import takes the whole
    // text or nothing.
    EXPECT_FALSE(store.keyExists(QStringLiteral("A")));

    QFile f(store.fileName());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Arvo registry 1\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Good]\n\"A\"=dword:0000000a\ngarbage line\n\"B\"=\"ok\"\n\"C\"=dword:zz\n");
    f.close();
    // The digits after "dword:" are hexadecimal, so 0000000a is 10.
    EXPECT_EQ(store.value(QStringLiteral("SOFTWARE\\Good"), QStringLiteral("A"))->toInt(), 10);
    // B stands after the garbage line, so parsing goes on past a bad line and does not stop there.
    EXPECT_EQ(store.value(QStringLiteral("SOFTWARE\\Good"), QStringLiteral("B"))->toString(), QStringLiteral("ok"));
    // A number that does not parse leaves the value absent; it does not turn into 0.
    EXPECT_FALSE(store.value(QStringLiteral("SOFTWARE\\Good"), QStringLiteral("C")).has_value());

    // What the damaged lines hold would be lost by a rewrite: the file is never written over, and
    // says why.
    EXPECT_EQ(store.readProblem(), QStringLiteral("line 4 does not parse"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray damaged = f.readAll();
    f.close();
    // Setting and deleting are both refused, even though the key named here was read without
    // trouble.
    EXPECT_FALSE(store.setValue(QStringLiteral("SOFTWARE\\Good"), QStringLiteral("D"), 1));
    EXPECT_FALSE(store.deleteKey(QStringLiteral("SOFTWARE\\Good")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), damaged);
    f.close();

    // Bytes that are no UTF-8 text would come back changed.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The byte E9 is an accented e in Latin-1 but cannot stand alone before a quote in UTF-8.
    // Decoding it would put a replacement character in its place, and a rewrite would then store
    // that.
    f.write("Arvo registry 1\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Good]\n\"A\"=\"caf\xe9\"\n");
    f.close();
    EXPECT_EQ(store.readProblem(), QStringLiteral("it is not UTF-8 text"));
    EXPECT_FALSE(store.setValue(QStringLiteral("SOFTWARE\\Good"), QStringLiteral("D"), 1));

    // Mended, the store is written again.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Arvo registry 1\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Good]\n\"A\"=dword:0000000a\n");
    f.close();
    // The same store object is used throughout: the problem is judged from the file as it is now,
    // so mending the file is enough and no reopening is needed.
    EXPECT_TRUE(store.readProblem().isEmpty());
    EXPECT_TRUE(store.setValue(QStringLiteral("SOFTWARE\\Good"), QStringLiteral("D"), 1));
}

// A key named twice, or a value given twice in one key (names compared without case, as every look
// compares them), is damage: which one holds cannot be told, so the store says so, is never
// written over, and a text holding either is not imported. The store's own writer never makes one,
// however the names are spelled.
TEST(RegistryStore, AKeyOrValueGivenTwiceIsDamageAndTheWriterNeverMakesOne)
{
    const QByteArray key = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brindle\\Arvo v4\\Capture\\Logger1]\n";
    // Each problem gives the line of the repetition, counted from 1 with the heading and blank
    // lines included. In the first case that is heading 1, key 2, LogPath 3, Enabled 4, LogPath
    // again 5. The name or key is quoted as the repetition spells it, as "logpath" and "LOGGER1"
    // show.
    const struct {
        const char* what;
        QByteArray text;
        QString problem;
    } cases[] = {
        {"a value twice", "Arvo registry 1\n" + key + "\"LogPath\"=\"/a\"\n\"Enabled\"=dword:00000001\n\"LogPath\"=\"/b\"\n",
         QStringLiteral("line 5 gives the value \"LogPath\" of [HKEY_LOCAL_MACHINE\\SOFTWARE\\Brindle\\Arvo v4\\Capture\\Logger1] a second time")},
        {"a value twice in another case", "Arvo registry 1\n" + key + "\"LogPath\"=\"/a\"\n\"logpath\"=\"/b\"\n",
         QStringLiteral("line 4 gives the value \"logpath\" of [HKEY_LOCAL_MACHINE\\SOFTWARE\\Brindle\\Arvo v4\\Capture\\Logger1] a second time")},
        {"a key twice", "Arvo registry 1\n" + key + "\"LogPath\"=\"/a\"\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brindle\\Arvo v4\\Capture\\LOGGER1]\n\"LogPath\"=\"/b\"\n",
         QStringLiteral("line 5 names the key [HKEY_LOCAL_MACHINE\\SOFTWARE\\Brindle\\Arvo v4\\Capture\\LOGGER1] a second time")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RegistryStore store(freshFile("twice"));
        // The same text is tried first as an import and then as the store's file, because the two
        // are treated differently: the import leaves nothing behind, the file is kept and
        // reported.
        EXPECT_FALSE(store.importText(QString::fromUtf8(c.text)));
        EXPECT_FALSE(store.keyExists(kCapture));
        QFile f(store.fileName());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.text);
        f.close();
        EXPECT_EQ(store.readProblem(), c.problem);
        // Even a write to the doubled value itself is refused; it would otherwise settle silently
        // which of the two counts.
        EXPECT_FALSE(store.setValue(kCapture + QStringLiteral("\\Logger1"), QStringLiteral("LogPath"), QStringLiteral("/c")));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), c.text);
    }
    // The parent made on the way to a key is no second naming of it.
    RegistryStore store(freshFile("written once"));
    // Naming A\B first creates A on the way. The later line for A is the first that names it, so
    // the text has to be accepted.
    ASSERT_TRUE(store.importText(QStringLiteral("[HKEY_LOCAL_MACHINE\\A\\B]\n\"X\"=\"1\"\n[HKEY_LOCAL_MACHINE\\A]\n\"Y\"=\"2\"\n")));
    // Written under every spelling, each key and value stands once in the file, and it reads back sound.
    ASSERT_TRUE(store.setValue(kCapture + QStringLiteral("\\Logger1"), QStringLiteral("LogPath"), QStringLiteral("/a")));
    // Upper case, lower case and an import with mixed spelling all aim at the value set just
    // above, and each has to replace it. The last one, "/d", is what the look further down finds.
    ASSERT_TRUE(store.setValue(kCapture.toUpper() + QStringLiteral("\\LOGGER1"), QStringLiteral("logpath"), QStringLiteral("/b")));
    ASSERT_TRUE(store.setValue(kCapture.toLower() + QStringLiteral("\\logger1"), QStringLiteral("LOGPATH"), 7));
    ASSERT_TRUE(store.importText(QStringLiteral("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brindle\\Arvo v4\\capture\\Logger1]\n\"LogPath\"=\"/d\"\n")));
    QFile f(store.fileName());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // Counted without case, so a second entry under another spelling would show. No value written
    // here contains the word, so one hit means one value line.
    EXPECT_EQ(text.count(QStringLiteral("logpath"), Qt::CaseInsensitive), 1) << text.toStdString();
    // The closing bracket limits the count to the line that names Logger1 itself.
    EXPECT_EQ(text.count(QStringLiteral("\\logger1]"), Qt::CaseInsensitive), 1) << text.toStdString();
    EXPECT_TRUE(store.readProblem().isEmpty());
    EXPECT_EQ(store.value(kCapture + QStringLiteral("\\Logger1"), QStringLiteral("LogPath"))->toString(), QStringLiteral("/d"));
    RegistryStore again(store.fileName());
    EXPECT_TRUE(again.readProblem().isEmpty());
    // Importing a store's own export meets keys and values that are all there already. That is no
    // repetition: the rule applies within one text, not between a text and the store.
    EXPECT_TRUE(again.importText(store.exportKey(QStringLiteral("SOFTWARE"))));
}

// Another program rewriting the file in place at the same size, and putting its modification
// time back to the nanosecond, must still be seen by a store that has read the file before.
TEST(RegistryStore, InPlaceChangeWithTheSameSizeAndTimeIsSeen)
{
    RegistryStore store(freshFile("inplace"));
    ASSERT_TRUE(store.setValue(kCapture, QStringLiteral("Name"), QStringLiteral("one")));
    // The store must hold the file's contents as a copy it trusts before the file is changed
    // behind its back; a file written a moment ago is read afresh until it has aged by a tick.
    QString read;
    // Each round makes a look and checks whether the count of looks answered from memory rose
    // during it. Only then does the store rely on its copy; without this wait the look at the end
    // could pass just because the file was still being read afresh. Gives up after 10 seconds.
    ASSERT_TRUE(testsupport::pollUntil([&] {
        const quint64 before = store.cachedReads();
        read = store.value(kCapture, QStringLiteral("Name"))->toString();
        return store.cachedReads() > before;
    }, 10000)) << "the store never kept its copy of the file";
    ASSERT_EQ(read, QStringLiteral("one"));

    const QByteArray path = QFile::encodeName(store.fileName());
    // Taken before the change, to put the times back afterwards and to compare inode and size.
    struct stat before {};
    ASSERT_EQ(::stat(path.constData(), &before), 0);
    QFile f(store.fileName());
    // ReadWrite does not truncate and keeps the same inode, unlike a replacement by a new file.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    ASSERT_TRUE(bytes.contains("\"one\""));
    // Both words have three letters, so the size stays the same. The quotes are part of the
    // pattern so that only the stored value matches.
    bytes.replace("\"one\"", "\"two\"");
    // Reading left the position at the end of the file; without going back, the new bytes would be
    // appended and the size would change.
    ASSERT_TRUE(f.seek(0));
    ASSERT_EQ(f.write(bytes), bytes.size());
    // Closing writes out what QFile still buffers. It has to come before the times are put back,
    // or that write would move the modification time again.
    f.close();
    // utimensat takes the access time first and the modification time second. It cannot set the
    // status change time, which the system moves to the present with this very call.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
    struct stat after {};
    ASSERT_EQ(::stat(path.constData(), &after), 0);
    // These two checks guard the setup: with another inode or size the change would be easy to
    // notice and the test would prove little.
    ASSERT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(after.st_size, before.st_size);

    EXPECT_EQ(store.value(kCapture, QStringLiteral("Name"))->toString(), QStringLiteral("two"));
}

// The shared instance has to take its path from the environment, and that path has to lie in the
// test sandbox.
TEST(RegistryStore, InstanceUsesTheEnvironmentFile)
{
    const QString expected = QFile::decodeName(qgetenv("ARVO_REGISTRY_FILE"));
    // Stops the test before instance() is used: without the variable the store would fall back to
    // the registry file in the user's configuration folder, and the write below would land there.
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(RegistryStore::instance().fileName(), expected);
    ASSERT_TRUE(RegistryStore::instance().setValue(QStringLiteral("SOFTWARE\\Brindle"), QStringLiteral("Probe"), 1));
    EXPECT_TRUE(QFile::exists(expected));
    EXPECT_TRUE(expected.startsWith(testsupport::sandboxRoot()));
}

// Two helper processes write into the same key at the same time. If one wrote the file back from a
// copy read before the other's change, that change would be missing at the end.
TEST(RegistryStoreConcurrency, TwoProcessesLoseNothing)
{
    const QString file = freshFile("two");
    const QString key = kCapture + QStringLiteral("\\Shared");
    QProcess a, b;
    // The arguments are file, name prefix, number of values and key. The prefixes A and B keep the
    // names apart, so neither process replaces a value of the other and a missing name can only be
    // a lost one.
    a.start(QStringLiteral(REGISTRY_HELPER), {file, QStringLiteral("A"), QStringLiteral("200"), key});
    b.start(QStringLiteral(REGISTRY_HELPER), {file, QStringLiteral("B"), QStringLiteral("200"), key});
    // Both are started before either is waited for, so that their writes overlap.
    ASSERT_TRUE(a.waitForFinished(120000));
    ASSERT_TRUE(b.waitForFinished(120000));
    // The helper ends with 1 when arguments are missing and with 2 when the store refuses a write,
    // so 0 means it saw each of its writes succeed.
    EXPECT_EQ(a.exitCode(), 0);
    EXPECT_EQ(b.exitCode(), 0);
    RegistryStore store(file);
    EXPECT_EQ(store.valueNames(key).size(), 400);
    for (const QString& p : {QStringLiteral("A"), QStringLiteral("B")}) {
        for (int i = 0; i < 200; ++i) {
            const auto v = store.value(key, p + QString::number(i));
            ASSERT_TRUE(v.has_value()) << p.toStdString() << i;
            // Mirrors the helper: odd numbers are stored as 32-bit numbers, even ones as text, so
            // A3 holds 3 and A4 holds "text 4".
            if (i % 2)
                EXPECT_EQ(*v, QVariant(qint32(i)));
            else
                EXPECT_EQ(*v, QVariant(QStringLiteral("text %1").arg(i)));
        }
    }
}

// A store file that exists but cannot be read (another owner's private file, or one its owner
// made unreadable) is never replaced by a file holding only the new value.
TEST(RegistryStore, AFileThatCannotBeReadIsNeverWrittenOver)
{
    // Root can read a file whatever its mode, so the refusal only shows in a process of another
    // user, and only root can start one.
    if (!testsupport::canRunAsNobody()) {
        GTEST_SKIP() << "needs root to run a helper as another user";
    }
    const QByteArray kept = "Arvo registry 1\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kept]\n\"A\"=\"root's\"\n";
    struct Case {
        const char* what;
        bool ownedByNobody;
        mode_t mode;
    } cases[] = {{"another owner's 0600 file", false, 0600}, {"its owner's file made unreadable", true, 0200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = testsupport::makeTempFolder(QStringLiteral("regunreadable"));
        // The other user has to be able to create files in this folder; otherwise the write could
        // fail because of the folder and not because of the unreadable file.
        testsupport::openFolderToEveryone(folder);
        const QString file = folder + QStringLiteral("/registry.ini");
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(kept);
        }
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), c.mode), 0);
        if (c.ownedByNobody) {
            ASSERT_TRUE(testsupport::giveToNobody(file));
        }
        // A control run: the same helper, user and folder with a file of its own has to succeed.
        // Only then does the failure of the next run point to the unreadable file.
        const auto control = testsupport::runAsNobody(
            QStringLiteral(REGISTRY_HELPER), {folder + QStringLiteral("/own.ini"), QStringLiteral("V"), QStringLiteral("1"), kCapture});
        ASSERT_TRUE(control.has_value());
        ASSERT_EQ(*control, 0);
        const auto result = testsupport::runAsNobody(QStringLiteral(REGISTRY_HELPER),
                                                     {file, QStringLiteral("V"), QStringLiteral("1"), kCapture});
        ASSERT_TRUE(result.has_value());
        // 2 is what the helper returns when setValue gives false, here at its first and only
        // value.
        EXPECT_EQ(*result, 2);
        QFile f(file);
        // The test itself runs as root, so it can read the file back even with mode 0200.
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), kept);
    }
}

// Points a store at a fifo and at a link to a device. Opening a fifo for reading normally waits
// for a writer, and /dev/zero never ends, so a plain open and read would hang.
TEST(RegistryStore, AFifoOrDeviceIsNoStore)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("regfifo"));
    const QString fifo = folder + QStringLiteral("/fifo.ini");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zero = folder + QStringLiteral("/zero.ini");
    // The link itself is not the obstacle; what counts is that it leads to something other than a
    // regular file.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    for (const QString& file : {fifo, zero}) {
        RegistryStore store(file);
        EXPECT_FALSE(store.value(kCapture, QStringLiteral("Any")).has_value());   // at once, without blocking
        EXPECT_FALSE(store.setValue(kCapture, QStringLiteral("Any"), 1));
        EXPECT_TRUE(store.readProblem().contains(QLatin1String("not a regular file"))) << store.readProblem().toStdString();
    }
    RegistryStore absent(folder + QStringLiteral("/absent.ini"));
    // An absent file is the normal state before the first write and is not reported as a problem.
    EXPECT_TRUE(absent.readProblem().isEmpty());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &st), 0);
    // The refused write has not put a regular file in the fifo's place.
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// The store holds passwords: a new store file is 0600 whatever the umask, and one that other users
// could read is closed to them by the next write, with a debug line. A private file keeps its mode.
// A program that writes back what it read (every start does) costs the store no write and no sync:
// the file stays the very file; a value that differs is written as ever, and so is an unchanged
// one into a file others could read, which it closes to them.
TEST(RegistryStore, AValueWrittenAsItStandsLeavesTheFileAlone)
{
    const QString file = freshFile("regsame");
    RegistryStore store(file);
    ASSERT_TRUE(store.setValue(kCapture, QStringLiteral("LogCount"), 4));
    ASSERT_TRUE(store.setValue(kCapture, QStringLiteral("ServerName"), QStringLiteral("STUDIO")));
    // A write puts a new file in place of the old one, so an unchanged inode number shows that
    // nothing was written. 0 stands for a file that cannot be examined.
    const auto inode = [&file] {
        struct stat st {};
        return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const ino_t written = inode();
    ASSERT_NE(written, ino_t(0));
    // Key and name are spelled differently here; that alone does not make the value a new one, and
    // the stored spelling stays.
    EXPECT_TRUE(store.setValue(QStringLiteral("software\\brindle\\arvo v4\\capture"), QStringLiteral("logcount"), 4));
    EXPECT_TRUE(store.setValue(kCapture, QStringLiteral("ServerName"), QStringLiteral("STUDIO")));
    EXPECT_EQ(inode(), written) << "rewritten with nothing changed";
    EXPECT_TRUE(store.setValue(kCapture, QStringLiteral("ServerName"), QStringLiteral("STUDIO2")));
    EXPECT_NE(inode(), written);
    EXPECT_EQ(RegistryStore(file).value(kCapture, QStringLiteral("ServerName"))->toString(), QStringLiteral("STUDIO2"));
    // Open to others: the same value is written again, with the owner's mode only.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    // Taken again because the write of STUDIO2 replaced the file; the chmod just above changes the
    // mode but not the inode.
    const ino_t open = inode();
    EXPECT_TRUE(store.setValue(kCapture, QStringLiteral("LogCount"), 4));
    EXPECT_NE(inode(), open);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    // The mask 07777 drops the file type bits that st_mode also carries and leaves the permissions
    // with the set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, mode_t(0600));
}

// Starts from files with different modes and checks both the mode after one write and whether a
// diagnostic line was given, which is due only when the file had been open to others.
TEST(RegistryStore, TheFileIsForItsOwnerOnly)
{
    // With this umask an ordinarily created file would get 0644 (0666 without 022), so the 0600
    // expected for a new store has to be the store's own doing.
    const mode_t oldMask = ::umask(022);
    const struct {
        const char* what;
        int before;   // -1: no file yet
        mode_t after;
        bool said;
    } cases[] = {
        {"a new store", -1, 0600, false},
        {"readable by everyone", 0644, 0600, true},
        {"readable by the group", 0640, 0600, true},
        {"writable by everyone", 0666, 0600, true},
        {"already private", 0600, 0600, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = freshFile("regmode");
        if (c.before >= 0) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("Arvo registry 1\n");
            f.close();
            // Set explicitly because the umask would otherwise turn the 0666 case into 0644.
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), mode_t(c.before)), 0);
        }
        QStringList lines;
        platform::setDiagnosticHandler([&lines](const QString& t) { lines << t; });
        RegistryStore store(file);
        const bool written = store.setValue(kCapture + QStringLiteral("\\EmailAlertSettings"), QStringLiteral("SMTPPassword"),
                                            QStringLiteral("secret"));
        // The handler refers to the list of this round, so it is removed before the list goes
        // away, and before the next check, which leaves the test when it fails.
        platform::setDiagnosticHandler(nullptr);
        ASSERT_TRUE(written);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.after);
        const QString said = lines.join(QLatin1Char('\n'));
        // Compares both ways: the line has to appear for an open file and must not appear for a
        // new or already private one.
        EXPECT_EQ(said.contains(QLatin1String("open to other users")), c.said) << said.toStdString();
        if (c.said) {
            // The mode is written in octal with three digits, so 0644 appears as "(mode 644)".
            EXPECT_TRUE(said.contains(QStringLiteral("(mode %1)").arg(c.before, 3, 8, QLatin1Char('0')))) << said.toStdString();
        }
    }
    ::umask(oldMask);
}

}  // namespace

namespace {

// A store reached through a link that leads nowhere (its volume not mounted) is no empty store of a
// first run: looks find nothing, every change is refused and the link stays as it is; once its
// target is there again the store reads and writes as before.
TEST(RegistryStore, ALinkThatLeadsNowhereIsNoEmptyStore)
{
    const struct {
        const char* what;
        bool folderLinked;   // the link is the store's folder, not the file
    } cases[] = {{"the store is a link", false}, {"the store's folder is a link", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString base = testsupport::makeTempFolder(QStringLiteral("regdangling"));
        // Only named here, not created, so the link made below leads nowhere until the folder is
        // created further down.
        const QString volume = base + QStringLiteral("/volume");
        // With the file linked, base/registry.ini leads to volume/registry.ini. With the folder
        // linked, base/config leads to volume, and the store's path is registry.ini below that
        // link.
        const QString link = base + (c.folderLinked ? QStringLiteral("/config") : QStringLiteral("/registry.ini"));
        const QString target = c.folderLinked ? volume : volume + QStringLiteral("/registry.ini");
        const QString file = c.folderLinked ? link + QStringLiteral("/registry.ini") : link;
        ASSERT_TRUE(QFile::link(target, link));
        RegistryStore store(file);
        EXPECT_FALSE(store.value(kCapture, QStringLiteral("LogCount")).has_value());
        EXPECT_FALSE(store.setValue(kCapture, QStringLiteral("LogCount"), 1));
        // The problem names the link that is broken: the file itself in one case, its folder in
        // the other, each with the target as the link gives it.
        const QString said = c.folderLinked
            ? QStringLiteral("its folder %1 is a link to %2, which does not exist").arg(link, target)
            : QStringLiteral("it is a link to %1, which does not exist").arg(target);
        EXPECT_EQ(store.readProblem(), said);
        // A write that simply put a new file at the store's path would have replaced the link, and
        // the real store would be cut off once its volume returned.
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        // The refused write has not created the missing target folder either.
        EXPECT_FALSE(QFileInfo::exists(volume));

        ASSERT_TRUE(QDir().mkpath(volume));   // the volume is back, with the store on it
        // For the linked file its target has to be there again. For the linked folder the folder
        // is enough: the file in it is then merely absent, as on a first run, and the write below
        // creates it.
        if (!c.folderLinked) {
            QFile f(target);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("Arvo registry 1\n");
        }
        EXPECT_TRUE(store.readProblem().isEmpty()) << store.readProblem().toStdString();
        EXPECT_TRUE(store.setValue(kCapture, QStringLiteral("LogCount"), 1));
        // The write goes through the link: the link remains and the regular file is found on the
        // volume.
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_TRUE(QFileInfo(volume + QStringLiteral("/registry.ini")).isFile());
    }
}

}  // namespace
