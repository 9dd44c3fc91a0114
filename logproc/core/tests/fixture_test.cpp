// The fixture writes real audio of the asked kind and length.
#include "logprocfixture.h"

#include "testsupport/testsandbox.h"

#include <gtest/gtest.h>

using namespace logprocfixture;

TEST(Fixture, WritesAudioOfEachKind)
{
    // The test's own temporary folder keeps its files apart from those of other tests.
    const QString root = testsupport::makeTempFolder(QStringLiteral("fixture"));
    struct Case {
        const char* kind;
        double seconds;
        const char* codec;
    };
    // At 2.5 seconds the last write is half a buffer, and at 60 seconds writeAudio has to loop
    // over sixty of them.
    const Case cases[] = {{"pcm", 2.5, "pcm_s16le"}, {"pcm", 60, "pcm_s16le"}, {"ima", 3, "adpcm_ima_wav"}, {"mp3", 2, "mp3"}};
    int i = 0;
    for (const auto& c : cases) {
        // The counter gives both pcm cases a file of their own, f0.wav and f1.wav.
        const QString path = root + QStringLiteral("/f%1.%2").arg(i++).arg(QLatin1String(c.kind) == "mp3" ? "mp3" : "wav");
        writeAudio(path, c.kind, c.seconds);
        const AudioFacts f = inspect(path);
        EXPECT_TRUE(f.ok) << c.kind;
        EXPECT_EQ(f.codec, c.codec);
        EXPECT_NEAR(f.seconds, c.seconds, 0.05) << c.kind;
    }
}
