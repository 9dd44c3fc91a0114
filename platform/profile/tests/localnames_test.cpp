// File names as bytes: every byte string comes back unchanged, and a folder of such a name is
// reached through its descriptor.
#include "platform/profile/localnames.h"

#include "testsupport/testsandbox.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::LocalNames::decode;
using platform::LocalNames::encode;
using platform::LocalNames::isPlain;
using platform::LocalNames::plainForm;

// Decoding and encoding again must give back the same bytes, valid UTF-8 or not. The table also
// checks which names count as plain and what text stands in for the rest: each byte that is not
// part of a valid character becomes one underscore, so c0 af gives two and f4 90 80 80 gives four.
TEST(LocalNames, EveryByteStringComesBack)
{
    const struct {
        const char* what;
        QByteArray bytes;
        bool plain;
        QString plainText;   // plainForm of the decoded name
    } cases[] = {
        {"ASCII", "/srv/logs/130000A.wav", true, QStringLiteral("/srv/logs/130000A.wav")},
        {"UTF-8", "/srv/caf\xc3\xa9/\xf0\x9f\x8e\xb5.wav", true, QString::fromUtf8("/srv/caf\xc3\xa9/\xf0\x9f\x8e\xb5.wav")},
        {"windows-1252", "caf\xe9.wav", false, QStringLiteral("caf_.wav")},
        {"a cut-off UTF-8 character", "a\xc3", false, QStringLiteral("a_")},
        {"an overlong form", "\xc0\xaf", false, QStringLiteral("__")},
        {"an encoded surrogate", "\xed\xb2\x80", false, QStringLiteral("___")},
        {"past U+10FFFF", "\xf4\x90\x80\x80", false, QStringLiteral("____")},
        {"mixed", "\xe9t\xc3\xa9 \xe0", false, QString::fromUtf8("_t\xc3\xa9 _")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = decode(c.bytes);
        EXPECT_EQ(encode(name), c.bytes);
        EXPECT_EQ(isPlain(name), c.plain);
        EXPECT_EQ(plainForm(name), c.plainText);
        // A plain name must equal Qt's own decoding, so it can go straight to QFile; the other
        // names have no such promise.
        if (c.plain) {
            EXPECT_EQ(name, QFile::decodeName(c.bytes));
        }
    }
    // Every single byte, and every pair, on its own.
    for (int a = 0; a < 256; ++a) {
        // b takes sixteen values, 0, 17, 34 up to 255, which makes 4096 strings with the 256
        // values of a.
        for (int b = 0; b < 256; b += 17) {
            const char raw[] = {char(a), char(b), 'x'};
            // The explicit length is needed because raw has no terminator and a or b may be zero.
            const QByteArray bytes(raw, 3);
            ASSERT_EQ(encode(decode(bytes)), bytes) << a << " " << b;
        }
    }
}

TEST(ByteNamedFolder, MadeAndReachedByItsBytes)
{
    const QByteArray base = QFile::encodeName(testsupport::makeTempFolder(QStringLiteral("bytefolder")));
    const QString name = decode(base + "/d\xe9j\xe0/sub");
    QString error;
    // Without the create flag a missing folder is an error, and the message must be filled in.
    EXPECT_FALSE(platform::ByteNamedFolder::open(name, false, &error));
    EXPECT_FALSE(error.isEmpty());
    {
        // Neither the odd-named parent nor sub exists yet, so creating has to make both levels.
        const auto folder = platform::ByteNamedFolder::open(name, true, &error);
        ASSERT_TRUE(folder) << error.toStdString();
        // This path stands for an open descriptor of this process, so it is of use only while that
        // descriptor stays open; file is declared after folder and therefore closes first.
        EXPECT_TRUE(folder->path().startsWith(QStringLiteral("/proc/self/fd/")));
        QFile file(folder->path() + QStringLiteral("/inside.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    struct stat st {};
    // Looking the file up by its raw bytes proves it landed under the real name, not under a
    // substitute.
    EXPECT_EQ(::stat((base + "/d\xe9j\xe0/sub/inside.txt").constData(), &st), 0);
    const QString plain = QFile::decodeName(base) + QStringLiteral("/plain");
    const auto folder = platform::ByteNamedFolder::open(plain, true, &error);
    ASSERT_TRUE(folder);
    // A plain name needs no descriptor path and comes back as given.
    EXPECT_EQ(folder->path(), plain);
    ASSERT_TRUE(QFile(plain + QStringLiteral("/f")).open(QIODevice::WriteOnly));
    // An existing regular file must not be opened as a folder.
    EXPECT_FALSE(platform::ByteNamedFolder::open(plain + QStringLiteral("/f"), false, &error));
    ::unlink((base + "/d\xe9j\xe0/sub/inside.txt").constData());
    ::rmdir((base + "/d\xe9j\xe0/sub").constData());
    ::rmdir((base + "/d\xe9j\xe0").constData());
}

}  // namespace
