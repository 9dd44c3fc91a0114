// Conversions of the capture program as built beside a share that stops answering, for its tests
// and the benchmark that measures them: two logs, each recording its minutes as a WAV and as an
// MP3 that the conversion tool makes from a temporary WAV, log 1 in a folder on the share
// (testsupport/hungshare.h), log 2 on the local disk. The tool is the real one, behind a script of
// the test's own: once armed, the next conversion of log 1's notes that it
// has begun and waits at a gate the test holds, so that the share can stop answering while that
// conversion runs; the tool then runs in the script's place (what stops it stops the tool itself).
// Each conversion of log 2's notes when its tool ended and how.
#pragma once

#include "capture/shell/app/tests/programrun.h"
#include "demo/demolog.h"
#include "shared/audiofiles/caudionct.h"
#include "testsupport/hungshare.h"
#include "testsupport/standintool.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>

#include <memory>
#include <vector>

namespace shareconversions {

// One conversion of log 2's as its script noted it.
struct Made {
    QString target;
    int exitCode = 0;
    qint64 endedMs = 0;        // when its tool ended (ms since the epoch)
    qint64 segmentEndMs = 0;   // when its minute ended
    double delaySeconds() const { return double(endedMs - segmentEndMs) / 1000.0; }
};

// When the minute of a segment file ended, from its day and hour folders and its name (the program
// runs in UTC); 0 for another name.
inline qint64 segmentEndMs(const QString& file)
{
    static const QRegularExpression name(QStringLiteral("/(\\d{8})/\\d{4}/(\\d{2})(\\d{2})(\\d{2})[a-z](_\\d+)?\\.[a-z0-9]+$"));
    const QRegularExpressionMatch m = name.match(file);
    if (!m.hasMatch())
        return 0;
    const QDateTime start(QDate::fromString(m.captured(1), QStringLiteral("yyyyMMdd")),
                          QTime(m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt()), Qt::UTC);
    return start.toMSecsSinceEpoch() + 60000;
}

class TwoLogsConverting {
public:
    // root: a folder of the test's own; share: mounted; tool: the conversion tool the script runs.
    TwoLogsConverting(const QString& root, const testsupport::HungShare& share, const QString& tool)
        : m_log1(share.mountPoint() + QStringLiteral("/Log1"))
        , m_log1Backing(share.backing() + QStringLiteral("/Log1"))
        , m_log2(root + QStringLiteral("/local/Log2"))
        , m_common(root + QStringLiteral("/common"))
        , m_notes(root + QStringLiteral("/toolnotes.txt"))
        , m_arm(root + QStringLiteral("/arm"))
    {
        QDir().mkpath(m_log1);
        QDir().mkpath(m_log2);
        const QString tools = m_common + QStringLiteral("/Brindle Shared/Reencoder");
        QDir().mkpath(tools);
        QFile script(tools + QStringLiteral("/reencode"));
        if (!script.open(QIODevice::WriteOnly))
            return;
        script.write(QStringLiteral("#!/bin/sh\n"
                                    "for a in \"$@\"; do case \"$a\" in /DSTFILE=*) dst=\"${a#/DSTFILE=}\";; esac; done\n"
                                    "case \"$dst\" in\n"
                                    "'%1'/*)\n"
                                    "  if rm '%2' 2>/dev/null; then\n"
                                    "    echo \"held $$ $dst\" >> '%3'\n"
                                    "    exec flock -F -s '%4' '%5' \"$@\"\n"
                                    "  fi\n"
                                    "  exec '%5' \"$@\";;\n"
                                    "esac\n"
                                    "'%5' \"$@\"\n"
                                    "code=$?\n"
                                    "echo \"ended $code $(date +%s%N) $dst\" >> '%3'\n"
                                    "exit $code\n")
                         .arg(m_log1, m_arm, m_notes, m_gate.path(), tool)
                         .toUtf8());
        script.close();
        m_ready = script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) && m_gate.closed();
    }

    bool ready() const { return m_ready; }
    QString log1() const { return m_log1; }                 // as the program sees it
    QString log1Backing() const { return m_log1Backing; }   // read behind the share
    QString log2() const { return m_log2; }

    // The store: both logs at rate Hz and channels, started with the program, in one-minute
    // segments of a WAV and an MP3 made by the conversion tool.
    bool seed(int rate, int channels) const
    {
        const auto formats = [&] {
            auto mp3 = DemoLog::mp3Format(rate, channels, channels == 1 ? 64 : 128);
            if (auto nct = std::dynamic_pointer_cast<CAudioNCT>(mp3))
                nct->setWriteIndirect(true);
            return std::vector<std::shared_ptr<IAudioFormat>>{DemoLog::wavFormat(rate, channels), mp3};
        };
        return programrun::seedLogs({{m_log1, QStringLiteral("On the share"), 60, formats(), {}, {}},
                                     {m_log2, QStringLiteral("Local"), 60, formats(), {}, {}}},
                                    rate, channels);
    }
    // What the program's environment needs: the tool's folder.
    void addTo(QProcessEnvironment& env) const { env.insert(QStringLiteral("ARVO_COMMON_FILES"), m_common); }

    // The next conversion of log 1's waits at the gate (heldAtGate) until release().
    void arm() const
    {
        QFile arm(m_arm);
        arm.open(QIODevice::WriteOnly);
    }
    bool heldAtGate() const { return notes().contains(QRegularExpression(QStringLiteral("^held "), QRegularExpression::MultilineOption)); }
    // The target of the conversion held at the gate, as the program named it.
    QString heldTarget() const
    {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^held \\d+ (.*)$"), QRegularExpression::MultilineOption).match(notes());
        return m.hasMatch() ? m.captured(1) : QString();
    }
    void release() { m_gate.release(); }

    // Log 2's conversions so far, as their scripts noted them.
    std::vector<Made> log2Made() const
    {
        static const QRegularExpression ended(QStringLiteral("^ended (-?\\d+) (\\d+) (.*)$"), QRegularExpression::MultilineOption);
        std::vector<Made> made;
        for (auto it = ended.globalMatch(notes()); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            // The time in nanoseconds.
            made.push_back({m.captured(3), m.captured(1).toInt(), m.captured(2).toLongLong() / 1000000, segmentEndMs(m.captured(3))});
        }
        return made;
    }

private:
    QString notes() const
    {
        QFile f(m_notes);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    QString m_log1;
    QString m_log1Backing;
    QString m_log2;
    QString m_common;
    QString m_notes;
    QString m_arm;
    testsupport::ToolGate m_gate;
    bool m_ready = false;
};

}  // namespace shareconversions
