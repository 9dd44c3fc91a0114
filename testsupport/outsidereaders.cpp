// Runs the outside readers and reads what they say.
#include "testsupport/outsidereaders.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <array>
#include <cstdint>

namespace testsupport {

// Runs outside audio tools and turns their answers into PCM, a duration or a list of complaints.
// The decoders and checkers all go through runOutside, which tells a program that could not be run
// (ran false, problem set) from one that ran and reported failure through its exit code. The
// checkers put both kinds in their lists, so an empty list also means that the tool really ran.
// oggPageProblems alone starts no program and walks the bytes itself.
OutsideRun runOutside(const QString& program, const QStringList& arguments)
{
    OutsideRun run;
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        run.problem = program + QStringLiteral(" is not installed (scripts/install-deps installs it)");
        return run;
    }
    QProcess p;
    p.start(path, arguments);
    if (!p.waitForStarted(30000)) {
        run.problem = program + QStringLiteral(" did not start: ") + p.errorString();
        return run;
    }
    // With its input closed, a program that reads standard input meets the end of it instead of
    // waiting for more.
    p.closeWriteChannel();
    // Read as it comes: a decoder's output would fill the pipe long before it ends.
    while (p.state() != QProcess::NotRunning) {
        // The wait also returns false when the program ends without further output, so the state
        // is checked again before this counts as a timeout.
        if (!p.waitForReadyRead(120000) && p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(5000);
            run.problem = program + QStringLiteral(" did not end within two minutes");
            return run;
        }
        run.out += p.readAllStandardOutput();
        run.err += p.readAllStandardError();
    }
    // Picks up what arrived between the last read in the loop and the program's end.
    run.out += p.readAllStandardOutput();
    run.err += p.readAllStandardError();
    run.ran = p.exitStatus() == QProcess::NormalExit;
    run.exitCode = p.exitCode();
    if (!run.ran)
        run.problem = program + QStringLiteral(" crashed");
    return run;
}

OutsideRun ffmpegDecode(const QString& path)
{
    return runOutside(QStringLiteral("ffmpeg"),
                      {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-xerror"),
                       QStringLiteral("-i"), path, QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("-")});
}

std::optional<double> ffprobeDuration(const QString& path)
{
    const OutsideRun run = runOutside(QStringLiteral("ffprobe"),
                                      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                       QStringLiteral("format=duration"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    if (!run.ran || run.exitCode != 0)
        return std::nullopt;
    // Text that is not a number, or no text at all, gives nullopt rather than a duration of 0.
    bool ok = false;
    const double seconds = QString::fromUtf8(run.out).trimmed().toDouble(&ok);
    return ok ? std::optional<double>(seconds) : std::nullopt;
}

OutsideRun oggdecDecode(const QString& path)
{
    // The raw output has no header, so these options fix its layout: 16 bits, little-endian,
    // signed, as oggdecSamples copies it.
    return runOutside(QStringLiteral("oggdec"), {QStringLiteral("--quiet"), QStringLiteral("--raw"), QStringLiteral("--bits=16"),
                                                 QStringLiteral("--endianness=0"), QStringLiteral("--sign=1"),
                                                 QStringLiteral("--output=-"), path});
}

namespace {

QStringList linesWith(const QByteArray& text, const QStringList& words)
{
    QStringList found;
    for (const QString& line : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
        for (const QString& word : words) {
            if (line.contains(word, Qt::CaseInsensitive)) {
                found << line.trimmed();
                // A line that holds several of the words is listed once.
                break;
            }
        }
    }
    return found;
}

QStringList notRun(const OutsideRun& run)
{
    return run.ran ? QStringList() : QStringList{run.problem};
}

}  // namespace

QStringList ogginfoProblems(const QString& path)
{
    const OutsideRun run = runOutside(QStringLiteral("ogginfo"), {path});
    QStringList problems = notRun(run);
    if (!run.ran)
        return problems;
    // Both outputs are searched, so it does not matter which one the tool complains on.
    problems << linesWith(run.out + run.err, {QStringLiteral("warning"), QStringLiteral("error"), QStringLiteral("corrupt")});
    if (run.exitCode != 0)
        problems << QStringLiteral("ogginfo exit code %1").arg(run.exitCode);
    return problems;
}

QStringList mp3valProblems(const QString& path)
{
    const OutsideRun run = runOutside(QStringLiteral("mp3val"), {path});
    QStringList problems = notRun(run);
    if (!run.ran)
        return problems;
    // The exit code is not looked at here; the lines alone decide.
    problems << linesWith(run.out + run.err, {QStringLiteral("WARNING"), QStringLiteral("PROBLEM"), QStringLiteral("ERROR")});
    return problems;
}

QStringList oggPageProblems(const QByteArray& bytes)
{
    // CRC-32 with polynomial 0x04c11db7, no reflection, initial value 0, no final xor; the
    // checksum field counts as zero while it is computed.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            // Entry i is the remainder of byte i placed at the top of the register and shifted out
            // over eight steps, so the loop below can take a whole byte at a time.
            std::uint32_t r = i << 24;
            for (int b = 0; b < 8; ++b)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04c11db7u : (r << 1);
            t[i] = r;
        }
        return t;
    }();
    QStringList problems;
    qsizetype at = 0;
    int page = 0;
    const auto byteAt = [&](qsizetype i) { return std::uint8_t(bytes[i]); };
    while (at < bytes.size()) {
        const QString where = QStringLiteral("page %1 at byte %2: ").arg(page).arg(at);
        // 27 bytes is the fixed part of a page header, whose last byte, at 26, counts the
        // segments. Checking the length first keeps the reads below inside bytes.
        if (bytes.size() - at < 27 || bytes.mid(at, 4) != "OggS") {
            problems << where + QStringLiteral("no page header");
            break;
        }
        const int segments = byteAt(at + 26);
        if (bytes.size() - at < 27 + segments) {
            problems << where + QStringLiteral("its segment table is cut");
            break;
        }
        // The body's length is the sum of the segment table: two segments of 255 and 10 give 265,
        // and the page is 27 + 2 + 265 = 294 bytes long.
        qsizetype body = 0;
        for (int s = 0; s < segments; ++s)
            body += byteAt(at + 27 + s);
        const qsizetype length = 27 + segments + body;
        if (bytes.size() - at < length) {
            problems << where + QStringLiteral("its body is cut");
            break;
        }
        std::uint32_t crc = 0;
        for (qsizetype i = 0; i < length; ++i) {
            // Bytes 22 to 25 hold the stored checksum and go in as zero, as they did when it was
            // computed.
            const std::uint8_t b = (i >= 22 && i < 26) ? 0 : byteAt(at + i);
            crc = (crc << 8) ^ table[((crc >> 24) ^ b) & 0xff];
        }
        // Stored low byte first: 78 56 34 12 in the file is 0x12345678.
        const std::uint32_t stored = std::uint32_t(byteAt(at + 22)) | (std::uint32_t(byteAt(at + 23)) << 8) |
                                     (std::uint32_t(byteAt(at + 24)) << 16) | (std::uint32_t(byteAt(at + 25)) << 24);
        if (stored != crc)
            problems << where + QStringLiteral("checksum %1, should be %2").arg(stored, 8, 16, QLatin1Char('0')).arg(crc, 8, 16, QLatin1Char('0'));
        // A wrong checksum does not stop the walk, since the page's length still leads to the next
        // one. Broken framing does, because there is then no known place to go on from.
        at += length;
        ++page;
    }
    return problems;
}

}  // namespace testsupport
