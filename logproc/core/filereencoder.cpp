// Re-encoding of one audio file, with the length check and a replacement that never loses audio.
#include "logproc/core/filereencoder.h"
#include "shared/audiofiles/audioformattable.h"

#include "logproc/core/hourfiles.h"
#include "platform/widgetry/childprocess.h"
#include "platform/widgetry/filesystem.h"
#include "platform/widgetry/registryaccess.h"
#include "shared/audiofiles/avaudio.h"
#include "shared/audiofiles/caudiowma.h"
#include "shared/audiofiles/codeckit/codecfileobject.h"
#include "shared/audiofiles/multimediaapi.h"
#include "shared/general/settingskeys.h"
#include "shared/logmodel/clogperiods.h"
#include "shared/logmodel/segmentfilename.h"
#include "shared/general/bdgeneral.h"

#include <QFileInfo>
#include <QLocale>

#include <cmath>
#include <csignal>

namespace {

// Tests end the process at a named step of the replacement, as a power cut or kill would.
void dieHereIfAsked(const char* step)
{
    // Read once, at the first call; a later change of the variable has no effect. Unset or empty,
    // it leaves the replacement to run normally.
    static const QByteArray wanted = qgetenv("ARVO_LOGPROC_KILL_AT");
    if (!wanted.isEmpty() && wanted == step)
        ::raise(SIGKILL);
}

QString joinPath(const QString& folder, const QString& name)
{
    return folder + QLatin1Char('/') + name;
}

}  // namespace

// A job enters through setUp, which either settles it at once or starts a conversion. In process,
// slice queues itself until the source ends; out of process, toolDone takes over when the child
// ends. Both paths meet in finishFile, whose queued stages close, measure and replace, and
// finishDone then reports. The flags m_converting and m_finishing tell a queued call whether its
// work is still wanted.
FileReencoder::FileReencoder(QObject* parent) : QObject(parent)
{
    m_toolLimit.setSingleShot(true);
    connect(&m_toolLimit, &QTimer::timeout, this, &FileReencoder::toolTimedOut);
}

FileReencoder::~FileReencoder()
{
    // A tool still running is killed and files still open are closed while the members they need
    // exist.
    abandon();
}

WaveFormatRecord FileReencoder::GetMemFormat()
{
    // Reader and writer are both given this format, so a block passes between them unchanged. One
    // second is 44100 x 2 channels x 2 bytes = 176400 bytes.
    return WaveFormatRecord::pcm(44100, 2, 16);
}

QString FileReencoder::toolPath()
{
    return FileSystem::SpecialFolder(FileSystem::CommonProgramFiles) + QStringLiteral("/Brindle Shared/Reencoder/reencode");
}

float FileReencoder::GetFileTolerance(const IAudioFormat* format)
{
    // Without a format the extension is empty and the setting's bare name is read.
    const QString ext = format ? GetFormatExtension(format->FormatType()).toUpper() : QString();
    const QString text = RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, SettingsKeys::kProductKey,
                                                    QStringLiteral("LogProcAccuracy") + ext, QStringLiteral("1"));
    // The leading number of the text, 0 when there is none.
    QString number;
    const QString t = text.trimmed();
    // A sign counts only as the first character. "1.5 s" gives 1.5, "abc" gives 0, and "1.2.3" is
    // collected whole, fails to convert and gives 0 too.
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (c.isDigit() || c == QLatin1Char('.') || (i == 0 && (c == QLatin1Char('-') || c == QLatin1Char('+'))))
            number += c;
        else
            break;
    }
    bool ok = false;
    const double value = QLocale::c().toDouble(number, &ok);
    return ok ? float(value) : 0.0f;
}

double FileReencoder::GetAudioFileSeconds(const QString& path)
{
    // The result -1 stands for "not measurable"; checkAndReplace refuses to replace when either
    // length is negative.
    if (!HourFiles::isPlainFile(path) || FileSystem::FileLength(path) <= 0)
        return -1;
    try {
        CodecFileObject file;
        file.OpenForReading(path);
        const double seconds = double(file.LengthMs()) / 1000.0;
        file.CloseFile();
        return seconds;
    } catch (...) {
        return -1;
    }
}

void FileReencoder::fail(const QString& debugText)
{
    // Only records the error: the caller must still end the job itself. The flag stays set until
    // the next setUp clears it.
    WriteDebugLog(debugText, dlProcedure);
    m_groupError = true;
}

FileReencoder::Setup FileReencoder::setUp(const ReencodeJob& job)
{
    // Whatever the previous job left running must end before its fields are overwritten below.
    abandon();
    m_job = job;
    m_groupError = false;
    m_toolTimedOut = false;
    m_copyIncomplete = false;
    const QString source = joinPath(job.hourPath, job.file);
    const auto finished = [this] {
        releaseFiles();
        return Setup::Finished;
    };

    // QFileInfo::exists follows links, so a dangling link would look like a missing file. The link
    // test sends it on to the check below, which reports it as an error, whereas a vanished file
    // is none.
    if (!QFileInfo(source).isSymLink() && !QFileInfo::exists(source))
        return finished();   // the file is gone
    if (!HourFiles::isPlainFile(source)) {
        fail(QStringLiteral("Not a regular file, left alone: ") + source);
        return finished();
    }

    try {
        // A segment's later recording ("103000a_2.wav") belongs to the same output as its own file.
        const auto segment = SegmentFileName::parse(job.file);
        // Output numbers in segment names count from 1, the log's formats from 0: output 2 becomes
        // index 1. With two formats, only indexes 0 and 1 pass the next check.
        const qint16 output = segment ? qint16(segment->outputNumber() - 1) : job.log->GetAudioFileOutputNum(job.file);
        if (output < 0 || output >= job.log->OutputFormatCount()) {
            // Logged directly and not through fail: a file without an output or a format is
            // skipped without marking the group as failed.
            WriteDebugLog(QStringLiteral("No output of the log for ") + source + QStringLiteral(": skipped"), dlProcedure);
            return finished();
        }
        const auto periods = job.log->AudioFormat(output);
        const auto period = periods ? periods->Period(job.action) : nullptr;
        if (!period) {
            WriteDebugLog(QStringLiteral("No format for ") + source + QStringLiteral(": skipped"), dlProcedure);
            return finished();
        }
        // The copy also becomes the output file object below, so its buffer, memory format and
        // open state are set on this job's own object and not on the log's period.
        m_target = period->Copy();
    } catch (const std::exception& e) {
        WriteDebugLog(QStringLiteral("No target format for ") + source + QStringLiteral(": ") + QString::fromUtf8(e.what()), dlProcedure);
        return finished();
    }

    if (m_target->FormatType() == aftNoAudio) {
        // "No Audio" in the new period: the audio is not kept.
        QString why;
        if (!HourFiles::removePlainFile(source, &why)) {
            emit actionLog(QStringLiteral("ERROR deleting file ") + source + QStringLiteral(".  The error description was ") + why);
            m_groupError = true;
        }
        return finished();
    }

    if (m_target->FormatType() == aftWMA) {
        // Without its profiles the WMA writer has no rate or channel count: the file stays as it is.
        if (const QString problem = CAudioWMA::ProfileFileProblem(m_prxFile); !problem.isEmpty()) {
            emit actionLog(QStringLiteral("ERROR converting file ") + source + QStringLiteral(".  ") + problem);
            fail(problem + QStringLiteral(" Left as it is: ") + source);
            return finished();
        }
    }

    // Same object as m_target, seen through its file interface; null when the format has none,
    // which the test below catches.
    m_outFile = std::dynamic_pointer_cast<IAudioFile>(m_target);
    // The prefix keeps the copy apart from its source even when both have the same extension:
    // "103000a.wav" archived to an mp3 extension is written as "arc103000a.mp3".
    m_tempFile = QString::fromLatin1(job.action == 1 ? "std" : "arc") + FileSystem::BaseName(job.file) + QLatin1Char('.')
        + GetFormatExtension(m_target->FormatType());

    m_inFormat = AVAudio::ChooseAudioClass(AVAudio::GetAudioTypeFromFile(job.file));
    if (!m_inFormat || m_inFormat->FormatType() == aftNoAudio || !m_outFile)
        return finished();   // a type no audio class reads: passed over
    m_inFile = std::dynamic_pointer_cast<IAudioFile>(m_inFormat);
    if (!m_inFile)
        return finished();
    m_inFile->setBufLenSecs(kSecondsPerRead);
    m_inFile->setMemFormat(GetMemFormat());
    const qint32 opened = m_inFile->OpenAudioFile(source, fmRead);
    if (opened != 0) {
        fail(QStringLiteral("Cannot open ") + source + QStringLiteral(" for reading (%1)").arg(opened));
        return finished();
    }
    // A file already in the target format ends here without a copy and without an error.
    if (m_inFormat->IsSameFormat(m_target.get())) {
        emit actionLog(QStringLiteral("Audio already in ") + QString::fromLatin1(job.action == 1 ? "Standard" : "Archive")
                       + QStringLiteral(" Format ") + job.file);
        return finished();
    }

    m_tolerance = GetFileTolerance(m_target.get());
    const QString temp = joinPath(job.hourPath, m_tempFile);
    if (m_outFile->HandleOutOfProcess()) {
        // The length is taken before the reader is closed because the tool's time limit is worked
        // out from it.
        const double seconds = m_inFile->AudioLength();
        (void)m_inFile->CloseAudioFile();   // a reader's close loses nothing
        m_inFile.reset();
        if (source.contains(QLatin1Char('"')) || temp.contains(QLatin1Char('"')) || m_prxFile.contains(QLatin1Char('"'))) {
            fail(QStringLiteral("A path holding a double quote is not passed to the conversion tool: ") + source);
            return finished();
        }
        QStringList args{QStringLiteral("/SRCFILE=") + source, QStringLiteral("/DSTFILE=") + temp,
                         QStringLiteral("/DSTFORMAT=") + m_target->CommonFormat().FormatText().replace(QLatin1Char('"'), QLatin1Char('\''))};
        if (!m_prxFile.isEmpty() && HourFiles::isPlainFile(m_prxFile))
            args << QStringLiteral("/PRXFILE=") + m_prxFile;
        // Started by the program's spawner, as every child is: it holds none of the program's files.
        auto* tool = new platform::ChildProcess(this);
        connect(tool, &platform::ChildProcess::finished, this, &FileReencoder::toolDone);
        connect(tool, &platform::ChildProcess::failedToStart, this, &FileReencoder::toolDone);
        m_tool = tool;
        m_converting = true;
        // Tells the later steps that m_outFile was never opened here, so neither the finishing
        // stages nor abandon try to close it.
        m_outOfProcess = true;
        // About ten times the audio's length, and never less than a few seconds for a short file.
        const double limit = std::max(10.0 * std::max(seconds, 0.0), 5.0);
        m_toolLimit.start(int(std::min(limit, 86400.0) * 1000.0));
        WriteDebugLog(QStringLiteral("Starting the conversion tool for ") + source, dlProcedure);
        tool->start(toolPath(), args);
        return Setup::Converting;
    }

    m_outFile->setMemFormat(GetMemFormat());
    m_outFile->setBufLenSecs(kSecondsPerRead);
    const qint32 created = m_outFile->OpenAudioFile(temp, fmWrite);
    if (created != 0) {
        fail(QStringLiteral("Cannot create ") + temp + QStringLiteral(" (%1)").arg(created));
        return finished();
    }
    const WaveFormatRecord mem = m_inFile->MemFormat();
    // Twice the size of one read: at 176400 bytes per second, 0.25 x 176400 x 2 = 88200 bytes. A
    // format that reports no byte rate gets the fixed 352800 below.
    const qint64 bytes = qint64(std::llround(kSecondsPerRead * double(mem.nAvgBytesPerSec) * 2.0));
    try {
        m_buffer = QByteArray(bytes > 0 ? bytes : 352800, '\0');
    } catch (const std::bad_alloc&) {
        fail(QStringLiteral("No memory for the conversion buffer of ") + source);
        return finished();
    }
    m_converting = true;
    m_outOfProcess = false;
    m_sliceQueued = true;
    // Queued, not called, so the caller has the Converting result in hand before any progress or
    // finish signal arrives.
    QMetaObject::invokeMethod(this, &FileReencoder::slice, Qt::QueuedConnection);
    return Setup::Converting;
}

void FileReencoder::slice()
{
    m_sliceQueued = false;
    // A slice still queued when the job was abandoned finds the flag cleared and does nothing.
    if (!m_converting || m_outOfProcess || !m_inFile)
        return;
    QElapsedTimer budget;
    budget.start();
    bool atEnd = false;
    qint64 lastPassMs = 0;   // what one pass cost: the slice stops before the next would overrun
    qint64 passStart = 0;
    try {
        do {
            const double length = m_inFile->AudioLength();
            const double position = m_inFile->CurrentPosition();
            // Clamped because the position can run past the length; a length of 0 shows as 100 and
            // avoids the division.
            emit fileProgress(length > 0 ? int(qBound(0.0, std::round(position / length * 100.0), 100.0)) : 100);
            emit activity();
            // Read until the reader gives nothing: read at another rate, or by a position that
            // counts what a decoder or rate converter still holds as read, what is left by
            // position and length ends short of the last frames.
            const qint32 got = m_inFile->ReadAudioData(m_buffer.data(), float(kSecondsPerRead));
            if (got < 0) {
                // A source that cannot be read to its end is no end: the copy, short by what was
                // not read, must not pass the length check and replace it.
                fail(QStringLiteral("Reading ") + m_job.file + QStringLiteral(" failed (%1)").arg(got));
                m_copyIncomplete = true;
            }
            if (got <= 0) {
                atEnd = true;
                break;
            }
            const qint32 written = m_outFile->WriteAudioData(m_buffer.constData(), got);
            if (written < 0) {
                fail(QStringLiteral("Writing ") + m_tempFile + QStringLiteral(" failed (%1)").arg(written));
                atEnd = true;
                break;
            }
            if (m_stopRequested && m_stopRequested())
                break;
            // With a 40 ms budget and passes of 12 ms, the test after the second pass gives 24 +
            // 12 = 36 and goes on; after the third, 36 + 12 = 48 ends the slice. One pass is made
            // even when the budget is smaller than its cost.
            lastPassMs = budget.elapsed() - passStart;
            passStart = budget.elapsed();
        } while (!atEnd && budget.elapsed() + lastPassMs < m_sliceMs);
    } catch (const std::exception& e) {
        fail(QStringLiteral("Conversion of ") + m_job.file + QStringLiteral(" failed: ") + QString::fromUtf8(e.what()));
        atEnd = true;
    }
    // Asked again after the loop, so a stop that comes with the last block still counts as a stop
    // and nothing is replaced.
    const bool stop = m_stopRequested && m_stopRequested();
    if (atEnd || stop) {
        finishFile(atEnd && !stop);
        return;
    }
    m_sliceQueued = true;
    // Going back through the event loop lets timers, signals and other work run between slices.
    QMetaObject::invokeMethod(this, &FileReencoder::slice, Qt::QueuedConnection);
}

void FileReencoder::toolTimedOut()
{
    if (!m_tool)
        return;
    m_toolTimedOut = true;
    WriteDebugLog(QStringLiteral("The conversion tool ran past its time limit and is stopped: ") + m_job.file, dlProcedure);
    // Finishing is not done here: the tool's end signal leads to toolDone, which sees
    // m_toolTimedOut.
    m_tool->kill();
}

void FileReencoder::toolDone()
{
    // Both the end and the failed start of the tool arrive here. finishFile clears m_converting,
    // so a second signal for the same job is ignored.
    if (!m_converting || !m_outOfProcess)
        return;
    m_toolLimit.stop();
    platform::ChildProcess* tool = m_tool;
    m_tool = nullptr;
    if (tool) {
        tool->disconnect(this);
        if (!tool->errorString().isEmpty())
            WriteDebugLog(QStringLiteral("The conversion tool did not start for %1: %2").arg(m_job.file, tool->errorString()),
                          dlProcedure);
        else if (m_toolTimedOut || tool->crashed() || tool->exitCode() != 0)
            WriteDebugLog(QStringLiteral("The conversion tool failed for %1 (%2 %3%4)")
                              .arg(m_job.file, tool->crashed() ? QStringLiteral("signal") : QStringLiteral("exit"))
                              .arg(tool->exitCode())
                              .arg(m_toolTimedOut ? QStringLiteral(", time limit") : QString()), dlProcedure);
        // This runs inside one of the tool's own signals, so the object may be destroyed only
        // after control is back in the event loop.
        tool->deleteLater();
    }
    const bool stop = m_stopRequested && m_stopRequested();
    finishFile(!stop);
}

void FileReencoder::finishFile(bool atEnd)
{
    m_converting = false;
    // Set together with clearing m_converting, so converting() stays true until finishDone and the
    // job does not look idle in between.
    m_finishing = true;
    m_finishAtEnd = atEnd;
    m_finishStep = 0;
    // Lengths start as not measurable; one that is never taken cannot pass the check.
    m_expected = m_actual = -1;
    QMetaObject::invokeMethod(this, &FileReencoder::finishStage, Qt::QueuedConnection);
}

void FileReencoder::finishStage()
{
    // Abandoning the job clears the flag, which turns a stage already queued into a no-op.
    if (!m_finishing)
        return;
    const bool stop = m_stopRequested && m_stopRequested();
    try {
        // The order matters: the writer and the reader are closed before either file is measured,
        // as a file still being written may lack its last data or a final header. The counter
        // moves on before the stage runs, so the next queued call takes the next case.
        switch (m_finishStep++) {
        case 0:
            if (m_outFile && !m_outOfProcess) {
                // A copy that could not be completed never replaces its source: it counts as one
                // of the wrong length.
                const bool open = m_outFile->AudioOpen();
                // The open state is read before the close; a close result counts as a failure only
                // for a file that was really open.
                const qint32 closed = m_outFile->CloseAudioFile();
                if (open && closed != 0) {
                    fail(QStringLiteral("Closing ") + m_tempFile + QStringLiteral(" failed (%1)").arg(closed));
                    m_copyIncomplete = true;
                }
            }
            break;
        case 1:
            if (m_inFile)
                (void)m_inFile->CloseAudioFile();   // a reader's close loses nothing
            m_buffer = QByteArray();
            if (stop || !m_finishAtEnd) {
                finishDone();   // stopped: nothing is replaced, the converted file stays for the next pass
                return;
            }
            break;
        case 2:
            m_expected = GetAudioFileSeconds(joinPath(m_job.hourPath, m_job.file));
            break;
        case 3:
            // A copy cut short can still be within the tolerance, for example 59.5 s of 60 s with
            // 1 s allowed. Forcing -1 makes the check fail whatever its length.
            m_actual = m_toolTimedOut || m_copyIncomplete ? -1 : GetAudioFileSeconds(joinPath(m_job.hourPath, m_tempFile));
            break;
        default:
            // A stop that came during the measuring also prevents the replacement; the job still
            // ends through finishDone, so the listener gets its signal.
            if (!stop)
                checkAndReplace();
            finishDone();
            return;
        }
    } catch (const std::exception& e) {
        fail(QStringLiteral("Finishing ") + m_job.file + QStringLiteral(" failed: ") + QString::fromUtf8(e.what()));
        finishDone();
        return;
    }
    QMetaObject::invokeMethod(this, &FileReencoder::finishStage, Qt::QueuedConnection);
}

void FileReencoder::finishDone()
{
    // The state is cleared and the files released before the signals go out, so a slot of
    // fileFinished can call setUp for the next file straight away. Nothing of this job may be
    // touched after that signal.
    m_finishing = false;
    releaseFiles();
    emit fileProgress(100);
    emit fileFinished(m_groupError);
}

bool FileReencoder::checkAndReplace()
{
    const QString source = joinPath(m_job.hourPath, m_job.file);
    const QString temp = joinPath(m_job.hourPath, m_tempFile);
    const double expected = m_expected;
    const double actual = m_actual;
    // A difference equal to the tolerance passes. With 1 s allowed, 60.0 against 59.0 is accepted
    // and 60.0 against 58.9 is refused.
    if (expected < 0 || actual < 0 || std::fabs(expected - actual) > double(m_tolerance)) {
        WriteDebugLog(QStringLiteral("File not expected size. dExpect=%1 dActual=%2").arg(expected).arg(actual), dlProcedure);
        emit sendMessage(QStringLiteral("FileArchiveError:") + source);
        // With m_saveArcs set, the refused copy stays in the hour folder beside its untouched
        // source.
        if (!m_saveArcs) {
            QString why;
            if (HourFiles::isPlainFile(temp))
                HourFiles::removePlainFile(temp, &why);
        }
        m_groupError = true;
        return false;
    }
    dieHereIfAsked("checked");
    // The new file takes its place in one step; the old one goes only once the new one is in place.
    const QString finalName = FileSystem::BaseName(m_job.file) + QLatin1Char('.') + FileSystem::Extension(m_tempFile);
    const QString finalPath = joinPath(m_job.hourPath, finalName);
    QString why;
    if (!HourFiles::replaceFile(temp, finalPath, &why)) {
        emit actionLog(QStringLiteral("Cannot rename audio archive file with archive audio ") + m_tempFile + QLatin1Char(' ') + why);
        m_groupError = true;
        return false;
    }
    dieHereIfAsked("renamed");
    // With an unchanged name the replacement has already overwritten the source, and deleting it
    // here would delete the new audio.
    if (finalName != m_job.file) {
        if (!HourFiles::removePlainFile(source, &why)) {
            emit actionLog(QStringLiteral("Cannot delete original audio file (will retry later) ") + m_job.file + QLatin1Char(' ') + why);
            // Both files exist at this point, the checked copy under its final name and the old
            // source; the error flag marks the job as unfinished.
            m_groupError = true;
            return false;
        }
    }
    emit actionLog(QStringLiteral("Archived audio file ") + m_job.file);
    return true;
}

void FileReencoder::releaseFiles()
{
    // m_inFile and m_inFormat share one object, as do m_outFile and m_target; both pointers of a
    // pair must go before this class has let go of it.
    m_inFile.reset();
    m_inFormat.reset();
    m_outFile.reset();
    m_target.reset();
    m_buffer = QByteArray();
}

void FileReencoder::abandon()
{
    m_toolLimit.stop();
    if (m_tool) {
        // Killed, its end not waited for: the copy it was writing never replaces its source.
        platform::ChildProcess* tool = m_tool;
        m_tool = nullptr;
        // Disconnected before the kill, so the end of the tool does not start the finishing stages
        // for a job that was given up.
        tool->disconnect(this);
        tool->kill();
        delete tool;
    }
    if (m_converting || m_finishing) {
        if (m_outFile && !m_outOfProcess)
            (void)m_outFile->CloseAudioFile();   // abandoned: the copy never replaces its source
        if (m_inFile)
            (void)m_inFile->CloseAudioFile();   // a reader's close loses nothing
    }
    // Cleared without emitting fileFinished: whoever abandons a job gets no signal for it.
    m_converting = false;
    m_finishing = false;
    releaseFiles();
}
