// A segment's output files on its log's writer thread.
#include "capture/engine/segmentfiles.h"

#include "capture/engine/audiofilelength.h"
#include "capture/engine/heldrecording.h"
#include "capture/engine/writerguard.h"
#include "platform/errors/raisederror.h"
#include "platform/profile/inifile.h"
#include "platform/widgetry/datetimeutilities.h"
#include "shared/audiofiles/audioformattable.h"
#include "shared/audiofiles/avaudio.h"
#include "shared/audiofiles/caudioacm.h"
#include "shared/audiofiles/continuableaudiofile.h"
#include "shared/audiofiles/deferredaudiowrites.h"
#include "shared/audiofiles/convcore/wavheader.h"
#include "shared/audiofiles/multimediaapi.h"
#include "shared/audiofiles/partfile.h"
#include "shared/general/bdgeneral.h"
#include "shared/logmodel/segmentfilename.h"
#include "shared/logtypes/logtypesenums.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdio>


SegmentFiles::SegmentFiles(Reports reports) : m_reports(std::move(reports)) {}

SegmentFiles::~SegmentFiles()
{
    for (const Output& out : m_outputs)
        if (out.file && out.file->Parent() == this)
            out.file->setParent(nullptr);
}

void SegmentFiles::NonFatalError(const CBDErr& oWarning)
{
    m_lastWarning = oWarning.description;
    if (m_reports.warning)
        m_reports.warning(oWarning);
}

void SegmentFiles::warn(qint32 number, const QString& description)
{
    CBDErr err;
    err.LoadInfo(number, QString(), description, QString(), 0);
    if (m_reports.warning)
        m_reports.warning(err);
}

// ---- opening ----

PrepareOutcome SegmentFiles::Prepare(const SegmentPlan& plan)
{
    m_memFormat = plan.memFormat;
    m_bufLenSecs = plan.bufLenSecs;
    m_silenceBytes = std::max<qint32>(1, plan.silenceBytes);
    m_segmentSeconds = plan.segmentSeconds;
    m_startsRecording = plan.startsRecording;
    m_segmentStartSeconds = plan.segmentStartSeconds;
    m_daySerial = plan.daySerial;
    m_hourInfoFile = plan.hourInfoFile;
    if (m_outputs.size() < plan.outputs.size())
        m_outputs.resize(plan.outputs.size());
    PrepareOutcome outcome;
    outcome.ready = true;
    for (size_t n = 0; n < plan.outputs.size(); ++n) {
        if (!QDir(plan.hourFolder).exists() && !QDir().mkpath(plan.hourFolder))
            warn(76, QStringLiteral("Path not found: ") + plan.hourFolder +
                         QStringLiteral("\r\nIt is possible that the disk is full!"));
        prepareOutput(n, plan.outputs[n], &outcome.ready);
    }
    for (const Output& out : m_outputs) {
        outcome.names.push_back(out.name);
        outcome.opened += out.file && out.file->AudioOpen() ? 1 : 0;
    }
    return outcome;
}

void SegmentFiles::prepareOutput(size_t n, const OutputPlan& plan, bool* ready)
{
    Output& out = m_outputs[n];
    // A start's segment keeps what an earlier attempt opened (its file may already hold the head
    // copied from an earlier recording), and so does one that has taken audio.
    if (out.file && out.file->AudioOpen() && (m_startsRecording || m_tookAudio)) {
        if (plan.formatType != aftNoAudio)
            out.file->setBufLenSecs(m_bufLenSecs);
        return;
    }
    if (out.file && !out.file->AudioFileName().isEmpty()) {
        // A failed preparation's file holds no audio (a WAV that did would stay for the next
        // start's recovery to convert).
        WriterError error;
        if (!writerGuarded([&] { closeUnconverted(out); }, &error))
            WriteDebugLog(QStringLiteral("ERROR: ") + error.what, dlDetail);
    }
    // Each attempt opens the plan's own fresh object: nothing of a failed one is carried over.
    if (out.file && out.file->Parent() == this)
        out.file->setParent(nullptr);
    out.file = plan.file;
    if (!out.file)
        return;
    out.file->setParent(this);
    out.formatType = plan.formatType;
    out.tolerance = plan.tolerance;
    if (plan.formatType != aftNoAudio)
        out.file->setBufLenSecs(m_bufLenSecs);
    WriterError error;
    if (!writerGuarded(
            [&] {
                WaveFormatRecord mem = m_memFormat;
                mem.cbSize = 20;   // PCM does not use it; kept as the capture format describes it
                out.file->setMemFormat(mem);
            },
            &error))
        WriteDebugLog(QStringLiteral("ERROR: ") + error.what, dlDetail);
    out.name = plan.ownName;
    out.held.clear();
    out.heldFrom.clear();
    out.headBytes = out.owedBytes = out.lostBytes = out.writtenBytes = 0;
    out.refused = false;
    out.runs.clear();
    out.deferred = nullptr;
    out.plainPcm = false;
    const auto failed = [&](qint32 number, const QString& why) {
        warn(number, QStringLiteral("Error opening file: ") + out.name +
                         (why.isEmpty() ? QString() : QStringLiteral(" (") + why + QLatin1Char(')')));
        *ready = false;
    };
    const bool opened = writerGuarded(
        [&] {
            qint32 r = 0;
            Earlier earlier = Earlier::None;
            if (m_startsRecording) {
                // A start goes on in the segment's latest recording: after a clock set back into
                // the segment, that is its "_n" file, and the earlier ones stay as they are.
                out.name = latestRecording(plan.ownName);
                earlier = continueEarlier(out, plan, &r);
            }
            if (earlier != Earlier::Continued) {
                // A file with audio that cannot be continued is never replaced: the new audio goes
                // under the next "_n" name beside it.
                if (earlier == Earlier::Aside || !m_startsRecording)
                    out.name = plannedName(plan.ownName);
                WriteDebugLog(QStringLiteral("Opening ") + out.name, dlDetail);
                r = out.file->OpenAudioFile(out.name, fmWrite);
            }
            if (r != 0) {
                failed(r, QString());
            } else {
                out.padPending = true;
                out.owedBeforeFirst = 0;
                deferWrites(out);
            }
        },
        &error);
    if (!opened)
        failed(error.number != 0 ? error.number : -1, error.what);
}

namespace {

// A recording of a segment's output under this name holds audio, or its WAV waits for its
// conversion into it (a killed run's, or one a stop closed).
bool holdsRecording(const QString& candidate)
{
    const QFileInfo info(candidate);
    const QFileInfo pending(CodecFileSupport::IndirectWavNameFor(candidate));
    return (info.exists() && (info.isSymLink() || info.size() > 0)) || pending.exists() || pending.isSymLink();
}

// The name of the segment's n-th recording of the output whose own file is own (1: own itself).
QString copyName(const QString& own, int n)
{
    if (n <= 1)
        return own;
    const qsizetype dot = own.lastIndexOf(QLatin1Char('.'));
    return own.left(dot) + QLatin1Char('_') + QString::number(n) + own.mid(dot);
}

// The number of the latest recording of the output: 1 for own, n for its "_n" file, 0 when none
// holds audio. Numbers need not follow one another (a file removed by hand).
int latestCopy(const QString& own)
{
    const QFileInfo info(own);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = name.left(dot);
    const QString extension = name.mid(dot);
    int latest = holdsRecording(own) ? 1 : 0;
    const QStringList found = QDir(info.path()).entryList(
        {stem + QStringLiteral("_*") + extension, QLatin1Char('.') + stem + QStringLiteral("_*") + extension + QStringLiteral(".wav")},
        QDir::Files | QDir::Hidden | QDir::System);
    for (QString entry : found) {
        if (entry.startsWith(QLatin1Char('.')))
            entry = entry.mid(1, entry.size() - 5);   // the WAV an indirect output converts
        const auto parsed = SegmentFileName::parse(entry);
        if (!parsed || parsed->copy <= latest || parsed->segmentBase().compare(stem, Qt::CaseInsensitive) != 0)
            continue;
        if (holdsRecording(copyName(own, parsed->copy)))
            latest = parsed->copy;
    }
    return latest;
}

}  // namespace

QString SegmentFiles::latestRecording(const QString& own)
{
    return copyName(own, latestCopy(own));
}

void SegmentFiles::deferWrites(Output& out)
{
    out.deferred = dynamic_cast<DeferredAudioWrites*>(out.file.get());
    const auto* acm = dynamic_cast<const CAudioACM*>(out.file.get());
    out.plainPcm = acm && acm->FormatTag() == platform::WAVE_FORMAT_PCM;
    if (out.deferred)
        out.deferred->DeferWrites(true);
}

QString SegmentFiles::plannedName(const QString& own)
{
    // A file of this name that already holds audio (an earlier run of the same segment, a crash,
    // a clock set back) is never replaced: the new audio goes under the "_n" name after the
    // latest recording's. So is the WAV of an indirect output still to be converted into it (a
    // killed run's, which recovery converts while this one records).
    return copyName(own, latestCopy(own) + 1);
}

SegmentFiles::Earlier SegmentFiles::continueEarlier(Output& out, const OutputPlan& plan, qint32* result)
{
    const QString& name = out.name;
    const auto* codec = dynamic_cast<const CodecFileBase*>(out.file.get());
    auto* continuable = dynamic_cast<ContinuableAudioFile*>(out.file.get());
    if (codec && codec->WriteIndirect()) {
        // The WAV of an indirect output still waiting for its conversion (a killed run's that
        // recovery finished, or the one a stop of this program closed): it is the earlier
        // recording, and continuing it costs neither a conversion nor a second encoding. Its
        // conversion, where one was queued, has been taken back first; one that had made its
        // target meanwhile has deleted it, and then the target is the earlier recording.
        const QString wav = CodecFileSupport::IndirectWavNameFor(name);
        bool withdrawn = true;
        if (plan.withdrawal.valid() && plan.withdrawnWav == wav && !writerGuarded([&] { withdrawn = plan.withdrawal.get(); }))
            withdrawn = false;   // the queue went without an answer
        const QFileInfo waiting(wav);
        if (continuable && withdrawn && waiting.isFile() && !waiting.isSymLink() && continueInPlace(out, *continuable, result))
            return Earlier::Continued;
        if (const QFileInfo still(wav); still.exists() || still.isSymLink()) {
            const QFileInfo target(name);
            if (target.exists() || target.isSymLink())
                return Earlier::Aside;   // two recordings of the segment: both stay as they are
            if (!HeldRecording::IsOwnAndFree(wav))
                return Earlier::Aside;
            return copyEarlier(out, wav, aftWAV, result);
        }
    }
    const QFileInfo info(name);
    if (!info.exists() && !info.isSymLink())
        return Earlier::None;
    if (info.isSymLink() || !info.isFile())
        return Earlier::Aside;
    // Written on in place: the earlier audio stays as it is on the disk, and the start costs no
    // copy, whatever the earlier recording's length (an MP3 written through a WAV: a new WAV whose
    // conversion appends to it).
    if (continuable && continueInPlace(out, *continuable, result))
        return Earlier::Continued;
    return copyEarlier(out, name, plan.formatType, result);
}

bool SegmentFiles::continueInPlace(Output& out, ContinuableAudioFile& continuable, qint32* result)
{
    WriteDebugLog(QStringLiteral("Continuing ") + out.name, dlDetail);
    qint64 held = 0;
    const qint32 r = continuable.ContinueAudioFile(out.name, &held);
    if (r == 0)
        out.headBytes = held;
    if (r > 0)
        return false;   // not one it can go on writing: nothing was changed
    *result = r;
    return true;
}

SegmentFiles::Earlier SegmentFiles::copyEarlier(Output& out, const QString& earlier, qint32 formatType,
                                                qint32* result)
{
    const QString& name = out.name;
    const QFileInfo info(earlier);
    auto reader = std::dynamic_pointer_cast<IAudioFile>(ChooseAudioClass(formatType));
    if (!reader)
        return Earlier::Aside;
    WaveFormatRecord mem = m_memFormat;
    mem.cbSize = 20;
    reader->setMemFormat(mem);
    if (reader->OpenAudioFile(earlier, fmRead) != 0 || !reader->AudioOpen())
        // One that holds nothing is replaced; one that cannot be read is kept.
        return info.size() == 0 ? Earlier::None : Earlier::Aside;
    if (!(reader->AudioLength() > 0)) {
        (void)reader->CloseAudioFile();   // a reader's close loses nothing
        return Earlier::None;
    }
    // Held under a hidden name while its audio is copied in: a kill at any moment leaves it whole
    // (the next start gives it back its name when the copy did not finish).
    const QString copying = HeldRecording::CopyingName(earlier);
    const QString copied = HeldRecording::CopiedName(earlier);
    if (!PartFile::RenameNoReplace(earlier, copying)) {
        (void)reader->CloseAudioFile();   // a reader's close loses nothing
        return Earlier::Aside;
    }
    WriteDebugLog(QStringLiteral("Opening ") + name + QStringLiteral(" to continue its earlier recording ") + earlier, dlDetail);
    *result = out.file->OpenAudioFile(name, fmWrite);
    if (*result != 0) {
        (void)reader->CloseAudioFile();   // a reader's close loses nothing
        PartFile::RenameNoReplace(copying, earlier);
        return Earlier::Continued;
    }
    const qint32 align = memAlign();
    const float seconds = float(std::clamp(m_bufLenSecs, 0.05, 1.0));
    QByteArray buffer(qsizetype(double(seconds) * m_memFormat.nAvgBytesPerSec) + 4 * align + 64, '\0');
    qint64 bytes = 0;
    bool written = true;
    for (;;) {
        const qint32 got = reader->ReadAudioData(buffer.data(), seconds);
        if (got <= 0)
            break;
        const qint32 whole = got - got % align;
        if (whole > 0 && out.file->WriteAudioData(buffer.constData(), whole) < 0) {
            written = false;
            break;
        }
        bytes += whole;
    }
    (void)reader->CloseAudioFile();   // a reader's close loses nothing
    // A copy shorter than what the earlier file holds (a WAV whose header states less audio than
    // follows it) would lose the rest once the held file goes: the earlier file stays as it is and
    // the new audio goes beside it.
    const double held = AVAudio::WavHeldSeconds(copying);
    const bool shorter = held > 0 && double(bytes) / std::max<quint32>(1, m_memFormat.nAvgBytesPerSec) + 0.5 < held;
    if (!written || shorter ||
        std::rename(QFile::encodeName(copying).constData(), QFile::encodeName(copied).constData()) != 0) {
        // The earlier recording keeps its name; the new file is removed (never converted first).
        (void)closeUnconverted(out);   // its files are removed below
        const QString made = out.file->RecordedFileName();
        QFile::remove(name);
        if (!made.isEmpty() && made != name)
            QFile::remove(made);
        std::rename(QFile::encodeName(copying).constData(), QFile::encodeName(earlier).constData());
        if (shorter) {
            WriteDebugLog(QStringLiteral("The earlier recording ") + earlier +
                              QStringLiteral(" holds more than it could be copied: it is kept beside the new one"),
                          dlDetail);
            return Earlier::Aside;
        }
        // The segment is prepared again later.
        *result = -1;
        WriteDebugLog(QStringLiteral("ERROR: the earlier recording of ") + name + QStringLiteral(" could not be copied"), dlDetail);
        return Earlier::Continued;
    }
    out.held = copied;
    out.heldFrom = earlier;
    out.headBytes = bytes;
    return Earlier::Continued;
}

// ---- writing ----

void SegmentFiles::padHead(Output& out, qint64 startBytes)
{
    // Silence from the segment's boundary (or the end of the earlier recording kept as the head)
    // up to where the output's first buffer lands; a buffer without a place follows what the
    // output holds, after the silence owed for the buffers before it.
    out.padPending = false;
    const qint64 owedBefore = std::exchange(out.owedBeforeFirst, 0);
    if (startBytes < 0) {
        out.owedBytes += owedBefore;
        placeFirstRun(out, out.headBytes + out.owedBytes);
        return;
    }
    out.owedBytes += std::max<qint64>(0, startBytes - out.headBytes);
    placeFirstRun(out, startBytes);
    if (!m_startsRecording || m_startNoted)
        return;
    m_startNoted = true;
    const qint64 head = out.headBytes;
    const double rate = std::max<quint32>(1, m_memFormat.nSamplesPerSec);
    const double bytesPerSecond = std::max<quint32>(1, m_memFormat.nAvgBytesPerSec);
    // Shown to people: where the audio begins, in local time.
    const double beganSeconds = m_segmentStartSeconds + double(startBytes / memAlign()) / rate;
    const QString began = DateTimeUtilities::SDateToDate(
                              DateTimeUtilities::StoredToLocal(DateTimeUtilities::MakeSDate(m_daySerial, beganSeconds)))
                              .toString(QStringLiteral("HH:mm:ss.zzz"));
    QString note;
    if (head == 0)
        note = QStringLiteral("Recording began at %1, %2 s into its segment: the segment's files begin with "
                              "%2 s of silence")
                   .arg(began)
                   .arg(double(startBytes) / bytesPerSecond, 0, 'f', 1);
    else if (head <= startBytes)
        note = QStringLiteral("Recording began at %1, %2 s into its segment: the segment's files keep the "
                              "earlier recording of it (%3 s), then %4 s of silence")
                   .arg(began)
                   .arg(double(startBytes) / bytesPerSecond, 0, 'f', 1)
                   .arg(double(head) / bytesPerSecond, 0, 'f', 1)
                   .arg(double(startBytes - head) / bytesPerSecond, 0, 'f', 1);
    else
        note = QStringLiteral("Recording began at %1, %2 s into its segment: the earlier recording of it "
                              "runs %3 s past that, and the new audio follows it")
                   .arg(began)
                   .arg(double(startBytes) / bytesPerSecond, 0, 'f', 1)
                   .arg(double(head - startBytes) / bytesPerSecond, 0, 'f', 1);
    if (m_reports.began)
        m_reports.began(note);
}

void SegmentFiles::placeFirstRun(Output& out, qint64 startBytes)
{
    const QString key = RecordedRuns::keyOf(out.name);
    const bool beside = SegmentFileName::parse(QFileInfo(out.name).fileName()).value_or(SegmentFileName{}).copy > 1;
    if (out.headBytes > 0) {
        // An earlier recording continued: its runs go on, closed at its end where the new audio
        // comes after a gap.
        const auto earlier = RecordedRuns::read(m_hourInfoFile, out.name);
        if (!earlier && beside)
            // A later recording noted nowhere (an earlier build's): where its audio begins is not
            // known, and a note from the segment's start would hide the files below it. Read as it
            // is, it begins where they end, and that hides nothing.
            return;
        out.runs = earlier.value_or(QList<RecordedRun>{RecordedRun{}});
        if (startBytes <= out.headBytes)
            return;   // the new audio follows the earlier recording at once
        if (out.runs.last().open())
            out.runs.last().end = secondsOf(out.headBytes);
        out.runs << RecordedRun{secondsOf(startBytes), -1};
        noteRuns(out);
        return;
    }
    out.runs = {RecordedRun{secondsOf(std::max<qint64>(0, startBytes)), -1}};
    if (startBytes > 0 || beside) {
        // Its audio begins after the segment's start (a start inside it, a clock set), or it is a
        // later recording of the segment, which must not be read as running from the start.
        noteRuns(out);
        return;
    }
    // The whole file from the segment's start needs no note; one left by an earlier recording of
    // the name that is gone (its file held no audio) must not tell of this one.
    if (RecordedRuns::read(m_hourInfoFile, out.name) &&
        !platform::IniFile::deleteKey(m_hourInfoFile, QString::fromLatin1(RecordedRuns::kSection), key))
        WriteDebugLog(QStringLiteral("ERROR: the stale note of where %1's audio lies was not removed from %2")
                          .arg(key, m_hourInfoFile),
                      dlDetail);
}

void SegmentFiles::noteRuns(const Output& out)
{
    // Before the audio it tells of: a kill after the note leaves a note of audio that never came,
    // which hides nothing.
    if (m_hourInfoFile.isEmpty())
        return;
    if (!RecordedRuns::write(m_hourInfoFile, out.name, out.runs))
        WriteDebugLog(QStringLiteral("ERROR: the note of where %1's audio lies (%2) was not written to %3")
                          .arg(RecordedRuns::keyOf(out.name), RecordedRuns::format(out.runs), m_hourInfoFile),
                      dlDetail);
}

void SegmentFiles::SkipTime(qint64 bytes)
{
    if (bytes <= 0)
        return;
    for (Output& out : m_outputs) {
        if (!out.file || !out.file->AudioOpen())
            continue;
        if (out.padPending) {
            // Nothing of it recorded yet: its first buffer's landing places it.
            out.owedBeforeFirst += bytes;
            continue;
        }
        if (!out.runs.isEmpty()) {
            const qint64 at = out.headBytes + out.writtenBytes + out.owedBytes;
            if (out.runs.last().open())
                out.runs.last().end = secondsOf(at);
            out.runs << RecordedRun{secondsOf(at + bytes), -1};
            noteRuns(out);
        }
        out.owedBytes += bytes;
    }
}

void SegmentFiles::OweSilence(qint64 bytes)
{
    for (Output& out : m_outputs) {
        if (!out.file || !out.file->AudioOpen())
            continue;
        if (out.padPending)
            out.owedBeforeFirst += bytes;
        else
            out.owedBytes += bytes;
    }
}

void SegmentFiles::Write(const char* data, qint32 bytes, qint64 landing)
{
    m_tookAudio = true;
    // Every output encodes the buffer first; then it goes to the system in all of them, one right
    // after the other, the PCM outputs last: a kill while an encoder works leaves no output with a
    // buffer another lacks, and whatever moment it comes, a PCM output holds nothing the others lack.
    for (size_t n = 0; n < m_outputs.size(); ++n) {
        Output& out = m_outputs[n];
        if (!out.file || !out.file->AudioOpen())
            continue;
        WriteDebugLog(QStringLiteral("Call WriteAudioData for output ") + QString::number(n), dlProcedure);
        if (out.padPending)
            padHead(out, landing);
        WriterError error;
        if (!writerGuarded([&] { writeBuffer(out, data, bytes); }, &error))
            noteRefused(out, bytes, error.what);   // owed as silence, as a buffer the disk refused
    }
    for (const bool pcm : {false, true})
        for (Output& out : m_outputs)
            if (out.deferred && out.plainPcm == pcm && out.file->AudioOpen())
                // What the disk refuses waits, and the next write takes it first or is refused.
                writerGuarded([&] { (void)out.deferred->ReleaseWrites(); });
}

bool SegmentFiles::writeOwed(Output& out)
{
    if (out.owedBytes <= 0)
        return true;
    // Where the format allows, silence is made without encoding it sample by sample: a WMA output
    // written through a WAV makes it as that WAV does.
    qint32 r = ContinuableAudioFile::resSilenceNotCheap;
    if (auto* continuable = dynamic_cast<ContinuableAudioFile*>(out.file.get()))
        r = continuable->WriteSilence(out.owedBytes);
    else if (auto* codec = dynamic_cast<CodecFileBase*>(out.file.get()))
        r = codec->WriteIndirectSilence(out.owedBytes);
    if (r == 0) {
        out.writtenBytes += std::exchange(out.owedBytes, 0);
        return true;
    }
    if (r < 0)
        return false;
    if (m_zeros.size() < m_silenceBytes)
        m_zeros = QByteArray(m_silenceBytes, '\0');
    while (out.owedBytes > 0) {
        const qint32 chunk = qint32(std::min<qint64>(out.owedBytes, m_silenceBytes));
        if (out.file->WriteAudioData(m_zeros.constData(), chunk) < 0)
            return false;
        out.owedBytes -= chunk;
        out.writtenBytes += chunk;
    }
    return true;
}

void SegmentFiles::writeBuffer(Output& out, const char* data, qint32 bytes)
{
    if (!writeOwed(out) || out.file->WriteAudioData(data, bytes) < 0) {
        // The audio class said why (its last warning); its last line is the system's reason.
        noteRefused(out, bytes, m_lastWarning.section(QLatin1Char('\n'), -1).trimmed());
        return;
    }
    out.writtenBytes += bytes;
    if (out.refused) {
        out.refused = false;
        const double seconds = double(out.lostBytes) / std::max<quint32>(1, m_memFormat.nAvgBytesPerSec);
        warn(0, QFileInfo(out.name).fileName() +
                    QStringLiteral(" takes audio again: the %1 s the disk refused are silence in it.").arg(seconds, 0, 'f', 1));
        out.lostBytes = 0;
    }
}

void SegmentFiles::noteRefused(Output& out, qint32 bytes, const QString& reason)
{
    // The buffer is owed as silence, so what the disk takes later stays at its place in time.
    out.owedBytes += bytes;
    out.lostBytes += bytes;
    if (out.refused)
        return;
    out.refused = true;
    warn(0, QStringLiteral("Cannot write ") + QFileInfo(out.name).fileName() +
                (reason.isEmpty() ? QString() : QStringLiteral(" (") + reason + QLatin1Char(')')) +
                QStringLiteral(": the audio is missing from it until the disk takes data again."));
}

// ---- closing ----

std::optional<CodecFileSupport::ConversionOrder> SegmentFiles::closeUnconverted(Output& out)
{
    auto* indirect = dynamic_cast<CodecFileBase*>(out.file.get());
    if (!indirect || !indirect->WritingIndirect()) {
        (void)out.file->CloseAudioFile();
        return std::nullopt;
    }
    qint32 result = 0;
    return indirect->CloseAudioFileLater(&result);
}

CloseOutcome SegmentFiles::Close(CloseKind kind)
{
    CloseOutcome outcome;
    if (kind == CloseKind::Full)
        WriteDebugLog(QStringLiteral("Check Filesizes"), dlDetail);
    for (Output& out : m_outputs) {
        if (out.file && out.file->AudioOpen()) {
            if (kind == CloseKind::Full)
                closeFull(out, outcome);
            else
                closeFilesOnly(out, outcome);
        }
        outcome.names.push_back(out.name);
    }
    // Also for a segment a stop cut short: the error list hears of it only for whole segments.
    if (!outcome.shortFiles.isEmpty())
        WriteDebugLog(QStringLiteral("Some files were short"), dlDetail);
    return outcome;
}

void SegmentFiles::closeFull(Output& out, CloseOutcome& outcome)
{
    // Silence a file still owes for audio that could not wait goes in before its end (also for
    // buffers before a first one that never came).
    out.owedBytes += std::exchange(out.owedBeforeFirst, 0);
    if (out.owedBytes > 0 && !out.refused)
        (void)writeOwed(out);
    std::optional<FailedClose> failed;
    bool converted = false;
    WriterError error;
    const bool closed = writerGuarded(
        [&] {
            auto* indirect = dynamic_cast<CodecFileBase*>(out.file.get());
            if (indirect && indirect->WritingIndirect()) {
                // The temporary WAV closes now; its conversion runs beside the recording, and the
                // converted file is measured when it is there.
                qint32 result = 0;
                if (auto order = indirect->CloseAudioFileLater(&result)) {
                    // The WAV holds the earlier recording and the new audio whole.
                    settleHeld(out, order->source);
                    outcome.conversions.push_back({std::move(*order), out.tolerance});
                    converted = true;
                }
            } else {
                failed = DirectClose::Close(*out.file, out.name);
            }
        },
        &error);
    if (converted)
        return;
    if (!closed)
        failed = DirectClose::Failed(*out.file, out.name, error.number, error.what);
    if (failed)
        outcome.failures.push_back(*failed);
    settleHeld(out, out.name);
    const QString name = out.name.isEmpty() ? out.file->AudioFileName() : out.name;
    if (!writerGuarded(
            [&] {
                if (!AVAudio::CheckAudioFileLength(name, float(m_segmentSeconds), out.tolerance)) {
                    WriteDebugLog(QStringLiteral("CAUTION: ") + name + QStringLiteral(" is shorter than ") +
                                      QString::number(m_segmentSeconds),
                                  dlDetail);
                    outcome.shortFiles += name + QStringLiteral("\r\n");
                }
            },
            &error))
        WriteDebugLog(QStringLiteral("ERROR: ") + error.what, dlDetail);
}

void SegmentFiles::closeFilesOnly(Output& out, CloseOutcome& outcome)
{
    bool converted = false;
    WriterError error;
    if (!writerGuarded(
            [&] {
                // Never a conversion at the close of a segment without new audio: an indirect
                // output's WAV holds the earlier recording at most. Nothing new was recorded: an
                // earlier recording takes its name back below, and a file without audio is only
                // removed.
                auto order = closeUnconverted(out);
                if (order && (out.held.isEmpty() || out.heldFrom == order->source)) {
                    // It holds the earlier WAV again, as it was: converted as it would have been.
                    settleHeld(out, order->source);
                    outcome.conversions.push_back({std::move(*order), out.tolerance});
                    converted = true;
                } else if (order) {
                    // A copy of the converted earlier recording: the file itself takes its name back.
                    m_removals << order->source;
                }
            },
            &error))
        WriteDebugLog(QStringLiteral("ERROR: ") + error.what, dlDetail);
    if (converted)
        return;
    settleHeld(out, QString());
}

void SegmentFiles::settleHeld(Output& out, const QString& newRecording)
{
    if (out.held.isEmpty())
        return;
    if (newRecording.isEmpty()) {
        // Nothing new came: the earlier recording takes its name back, as it was.
        if (std::rename(QFile::encodeName(out.held).constData(), QFile::encodeName(out.heldFrom).constData()) == 0)
            out.held.clear();
        return;
    }
    const QFileInfo whole(newRecording);
    if (whole.isFile() && !whole.isSymLink())
        // Unlinking an hour of audio can take a second where freed blocks are discarded: the
        // writer does it once it has answered.
        m_removals << out.held;
    // Otherwise the new recording has not got its name yet: the next start settles it.
    out.held.clear();
}
