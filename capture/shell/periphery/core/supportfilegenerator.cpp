// The support package: collected files, settings exports and a manifest in one zip.
#include "capture/shell/periphery/core/supportfilegenerator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QPromise>
#include <QSet>
#include <QTimer>
#include <QUuid>

#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

#include <sys/stat.h>
#include <zip.h>

#include "capture/engine/cemailsettings.h"
#include "capture/options/core/programsettings.h"
#include "platform/clock/clock.h"
#include "platform/errors/guard.h"
#include "platform/widgetry/childprocess.h"
#include "platform/widgetry/loopwait.h"
#include "platform/widgetry/offloop.h"
#include "platform/profile/ansi.h"
#include "platform/registry/registrystore.h"
#include "shared/general/settingskeys.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/capturefolders.h"

namespace {

// Gathers files and registry exports into one zip, emptying the values of password-named settings,
// then mails the zip or copies it to a chosen place. CreateSupportFile snapshots its input on the
// event loop and hands it to buildPackage on a worker. The two threads meet in BuildShare, where
// the worker halts at each new percent until the loop replies. SendSupportFile and SaveSupportFile
// both work from m_package, which a successful build sets and Cleanup clears, so a package must be
// created first. The save-location hook is one static shared by all generator objects.
SupportFileGenerator::SaveLocationHook& saveHook()
{
    static SupportFileGenerator::SaveLocationHook hook;
    return hook;
}

// Decides how collectFiles compares names: through patternExpression when this is true, else by a
// plain comparison that ignores case.
bool hasWildcard(const QString& name)
{
    return name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'));
}

// A file name pattern ('*' any run, '?' one character; a closing ".*" also takes a name without
// an extension), matched without regard to case.
QRegularExpression patternExpression(const QString& name)
{
    QString stem = name;
    bool anyExtension = false;
    // The closing ".*" is cut off here and put back as an optional group, so "scan?.*" becomes
    // ^scan.(\..*)?$ and takes "scan1" as well as "SCAN1.log".
    if (stem.endsWith(QStringLiteral(".*"))) {
        stem.chop(2);
        anyExtension = true;
    }
    QString rx;
    for (const QChar c : stem) {
        if (c == QLatin1Char('*'))
            rx += QStringLiteral(".*");
        else if (c == QLatin1Char('?'))
            rx += QLatin1Char('.');
        else
            rx += QRegularExpression::escape(QString(c));
    }
    if (anyExtension)
        rx += QStringLiteral("(\\..*)?");
    return QRegularExpression(QStringLiteral("^") + rx + QStringLiteral("$"),
                              QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
}

// Turns the key's backslashes into folders of the zip: "Software\Example" becomes
// "Registry/HKEY_LOCAL_MACHINE/Software/Example.reg". The hive is fixed in the text because
// CreateSupportFile passes on keys of that hive alone.
QString registryKeyName(const QString& key)
{
    QString name = key;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QStringLiteral("Registry/HKEY_LOCAL_MACHINE/") + name + QStringLiteral(".reg");
}

// MIME allows at most 76 characters on a base64 line. 100 bytes encode to 136 characters, which
// gives lines of 76 and 60, each closed by CR LF. Empty input gives empty output.
QByteArray base64Lines(const QByteArray& data)
{
    const QByteArray encoded = data.toBase64();
    QByteArray out;
    out.reserve(encoded.size() + encoded.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        out += encoded.mid(i, 76) + "\r\n";
    return out;
}

// Packs the text as a MIME encoded word, so characters outside ASCII and line breaks in it reach
// the header as base64 letters.
QByteArray encodedHeader(const QString& text)
{
    return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?=";
}


// One file accepted by collectFiles. blankSecrets decides whether buildPackage packs an edited
// copy from memory or gives libzip the path.
struct Entry {
    QString source;      // the file on disk
    QString name;        // its name in the package
    bool blankSecrets;   // INI text whose passwords are emptied
};

// What a build takes from the loop: nothing of it is read from a log's folder there.
struct BuildInput {
    QStringList patterns;
    QString workFolder;
    QList<QPair<QString, QByteArray>> registry;   // name in the package, the export
    QStringList keys;                             // the keys exported
    QStringList missing;                          // what was not found so far
    QStringList heading;                          // the manifest's lines before its lists
    QString lineSeparator;
};

// Starts as NotBuilt, so a build that ends in an exception still reports failure without setting a
// result.
struct BuildOutcome {
    qint32 result = SupportFileGenerator::NotBuilt;
    QString package;   // Built: the package's path
    QString error;     // else why not
};

// What a build off the loop shares with the loop that waits for it.
struct BuildShare {
    // Held while either thread uses the handshake's flags. The wait in progress releases it, which
    // lets question, reply and giveUp in.
    std::mutex mutex;
    std::condition_variable answered;
    int asked = -1;            // the percent the build waits to have answered
    bool answer = true;        // the last percent asked is answered
    bool cancel = false;       // the operator stopped it, or the loop gave up on it
    int reports = 0;
    std::function<void()> ask;   // tells the loop a percent waits; the loop's, set while it waits
    QPromise<BuildOutcome> promise;

    // The build's: shows percent on the loop and waits for its answer; true to go on.
    bool progress(int percent)
    {
        // After giveUp there is no ask and nobody left to reply, so waiting here would block the
        // worker for good.
        std::unique_lock lock(mutex);
        if (cancel || !ask)
            return false;
        asked = percent;
        answer = false;
        // Called with the mutex held, so ask must only queue its work; answering directly would
        // lock the same mutex again.
        ask();
        // QPromise ignores a progress value that does not rise. A separate count starting at 1
        // registers every report, including one for 0 percent.
        promise.setProgressValue(++reports);   // the wait's bound counts from here
        // The condition is tested again on each wake, so a spurious wake does not pass for an
        // answer. cancel is part of it so that giveUp also ends the wait.
        answered.wait(lock, [this] { return answer || cancel; });
        return !cancel;
    }
    bool cancelled()
    {
        const std::lock_guard lock(mutex);
        return cancel;
    }
    // The loop's: the percent waiting for an answer (-1 for none) ...
    int question()
    {
        const std::lock_guard lock(mutex);
        return answer ? -1 : asked;
    }
    // ... and its answer.
    void reply(bool stop)
    {
        {
            const std::lock_guard lock(mutex);
            answer = true;
            // Once set, cancel stays set: a later reply without a stop cannot revive the build.
            cancel = cancel || stop;
        }
        answered.notify_all();
    }
    // The loop waits no more: a build still under way stops and keeps no package.
    void giveUp()
    {
        {
            const std::lock_guard lock(mutex);
            cancel = true;
            // ask holds a pointer to the generator. Dropping it under the lock means the worker
            // can queue no further calls to an object that may be gone.
            ask = nullptr;
        }
        answered.notify_all();
    }
};

// The files the patterns name, each once; what is not there or cannot be read goes to missing.
QList<Entry> collectFiles(const QStringList& patterns, QStringList& missing)
{
    QList<Entry> files;
    QSet<QString> taken;
    // Each folder is listed once, however many patterns point into it.
    QHash<QString, QFileInfoList> listings;
    for (const QString& given : patterns) {
        // Without this check an empty pattern would be looked up as a nameless file in the current
        // folder.
        if (given.trimmed().isEmpty()) {
            missing << QStringLiteral("(an empty file name)");
            continue;
        }
        QString pattern = given;
        pattern.replace(QLatin1Char('\\'), QLatin1Char('/'));
        // "Logs\scan*.log" splits into the folder "Logs" and the name "scan*.log". A bare "x.ini"
        // has no slash and is looked for in ".", while "/x.ini" leaves an empty folder part, which
        // stands for the root.
        const qsizetype slash = pattern.lastIndexOf(QLatin1Char('/'));
        const QString folderGiven = slash >= 0 ? pattern.left(slash) : QStringLiteral(".");
        const QString name = pattern.mid(slash + 1);
        const QString folder = platform::findPathNoCase(folderGiven.isEmpty() ? QStringLiteral("/") : folderGiven);
        const QFileInfo folderInfo(folder);
        if (!folderInfo.isDir()) {
            missing << given + QStringLiteral(" (no such folder)");
            continue;
        }
        // On a folder, read permission allows listing the names and execute permission allows
        // reaching the files, so both are required.
        if (!folderInfo.isReadable() || !folderInfo.isExecutable()) {
            missing << given + QStringLiteral(" (the folder cannot be read)");
            continue;
        }
        auto it = listings.find(folder);
        if (it == listings.end())
            it = listings.insert(folder, QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name));
        int matched = 0;
        const bool wild = hasWildcard(name);
        const QRegularExpression rx = wild ? patternExpression(name) : QRegularExpression();
        // as_const keeps the loop from detaching, and so copying, the listing that stays in the
        // cache for later patterns.
        for (const QFileInfo& info : std::as_const(*it)) {
            const bool hit = wild ? rx.match(info.fileName()).hasMatch()
                                  : info.fileName().compare(name, Qt::CaseInsensitive) == 0;
            if (!hit)
                continue;
            // Counted before the checks below, so a pattern whose hits were already taken or
            // cannot be read is not reported as matching nothing.
            ++matched;
            // Regular files only: a link could lead anywhere on the machine.
            if (info.isSymLink() || !info.isFile())
                continue;
            const QString source = info.absoluteFilePath();
            // Patterns may overlap: with "a.*" and "*.log" the file a.log is hit twice but packed
            // once. The absolute path is the identity.
            if (taken.contains(source))
                continue;
            if (!info.isReadable()) {
                missing << source + QStringLiteral(" (cannot be read)");
                continue;
            }
            taken.insert(source);
            // The absolute path begins with a slash, so /data/x.ini is stored as Files/data/x.ini.
            // Keeping the whole path stops files of the same name in different folders from
            // colliding.
            QString inPackage = QStringLiteral("Files") + source;
            files.append({source, inPackage, info.suffix().compare(QStringLiteral("ini"), Qt::CaseInsensitive) == 0});
        }
        if (matched == 0)
            missing << given;
    }
    return files;
}

// Must be given the final lists: files that were really added and everything that was not, since
// the text is fixed once it is in the archive.
QByteArray manifest(const BuildInput& in, const QList<Entry>& files, const QStringList& missing)
{
    QStringList lines = in.heading;
    lines << QString() << QStringLiteral("Settings keys (passwords emptied):");
    lines << in.keys;
    lines << QString() << QStringLiteral("Files:");
    for (const Entry& e : files)
        lines << e.source + (e.blankSecrets ? QStringLiteral(" (passwords emptied)") : QString());
    lines << QString() << QStringLiteral("Not found:");
    lines << missing;
    return (lines.join(in.lineSeparator) + in.lineSeparator).toUtf8();
}

// Called by libzip on the worker while zip_close writes. 0.346 becomes 35 percent, and equal
// percents in a row are dropped so that the loop is not asked twice. asked can be read without the
// lock because progress, on this same thread, is its only writer. A stop is not returned from here
// but picked up by cancelCallback.
void progressCallback(zip_t*, double progress, void* state)
{
    auto* share = static_cast<BuildShare*>(state);
    const int percent = qBound(0, int(progress * 100 + 0.5), 100);
    if (percent != share->asked)
        share->progress(percent);
}

// A nonzero return makes zip_close abandon the archive and fail, which is how the operator's stop
// reaches libzip.
int cancelCallback(zip_t*, void* state)
{
    return static_cast<BuildShare*>(state)->cancelled() ? 1 : 0;
}

// The package built in the work folder, on a worker: every file is listed and read here.
BuildOutcome buildPackage(const BuildInput& in, BuildShare& share)
{
    BuildOutcome out;
    // A copy that starts with the registry keys not found on the loop; the file steps below add to
    // it before the manifest is written.
    QStringList missing = in.missing;
    const QList<Entry> files = collectFiles(in.patterns, missing);

    QDir().mkpath(in.workFolder);
    // Restricted to the owner before a package is placed in it.
    QFile::setPermissions(in.workFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString stamp = platform::Clock::now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString path;
    // Tries the time stamp alone first, then the stamp with -1, -2 and so on up to -999, for
    // packages made within the same second.
    for (int n = 0; n < 1000 && path.isEmpty(); ++n) {
        const QString candidate = QDir(in.workFolder).filePath(QStringLiteral("Arvo Support %1%2.zip")
                                                                   .arg(stamp, n ? QStringLiteral("-%1").arg(n) : QString()));
        if (!QFileInfo::exists(candidate))
            path = candidate;
    }
    if (path.isEmpty()) {
        out.error = QStringLiteral("No package name is free in ") + in.workFolder;
        return out;
    }

    int error = 0;
    // ZIP_EXCL makes the open fail if a file of this name has appeared since the check above,
    // rather than opening it as an archive.
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_EXCL, &error);
    if (!zip) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, error);
        out.error = QStringLiteral("The package cannot be made: ") + QString::fromLocal8Bit(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        return out;
    }
    // libzip gets a bare pointer into each array and reads it when the archive is closed. These
    // must therefore outlive zip_close, and a list does not move its earlier elements as it grows.
    std::list<QByteArray> buffers;   // kept until the archive is written
    auto addBuffer = [&](const QString& name, const QByteArray& bytes) -> bool {
        buffers.push_back(bytes);
        zip_source_t* src = zip_source_buffer(zip, buffers.back().constData(), zip_uint64_t(buffers.back().size()), 0);
        if (!src)
            return false;
        // On success the archive owns the source; on failure it is still ours to free.
        // ZIP_FL_OVERWRITE lets a key that was added twice replace its first entry instead of
        // failing.
        if (zip_file_add(zip, name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(src);
            return false;
        }
        return true;
    };

    bool ok = true;
    // The && skips every further addition after the first failure, so the libzip error reported
    // below is that of the call that failed.
    for (const auto& [name, bytes] : in.registry)
        ok = ok && addBuffer(name, bytes);
    QList<Entry> packaged;
    for (const Entry& e : files) {
        // An INI file is read now, because its text has to be edited first. Other files are handed
        // over by path and read by libzip during zip_close, which keeps large logs out of memory.
        if (e.blankSecrets) {
            QFile f(e.source);
            if (!f.open(QIODevice::ReadOnly)) {
                missing << e.source + QStringLiteral(" (cannot be read)");
                continue;
            }
            ok = ok && addBuffer(e.name, SupportFileGenerator::BlankIniSecrets(f.readAll()));
        } else {
            zip_source_t* src = zip_source_file(zip, QFile::encodeName(e.source).constData(), 0, 0);
            if (!src || zip_file_add(zip, e.name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
                if (src)
                    zip_source_free(src);
                // A file that cannot be added costs only its own entry: it is listed as missing
                // and the build goes on. A failed addBuffer, in contrast, ends the whole build.
                missing << e.source + QStringLiteral(" (cannot be read)");
                continue;
            }
        }
        packaged << e;
    }
    // Added last, because the loop above still moves files to the missing list.
    ok = ok && addBuffer(QStringLiteral("Manifest.txt"), manifest(in, packaged, missing));
    if (!ok) {
        // The message belongs to the archive, so it is copied out before zip_discard frees it.
        out.error = QStringLiteral("The package cannot be made: ") + QString::fromLocal8Bit(zip_strerror(zip));
        zip_discard(zip);
        QFile::remove(path);
        return out;
    }

    // The 0.01 step asks for a call about once per percent. No function to free the state is
    // given, since the worker's lambda keeps the share alive past zip_close.
    zip_register_progress_callback_with_state(zip, 0.01, progressCallback, nullptr, &share);
    zip_register_cancel_callback_with_state(zip, cancelCallback, nullptr, &share);
    // The real writing happens here, along with the callbacks. A failed zip_close leaves the
    // archive allocated, hence the zip_discard below.
    if (zip_close(zip) != 0) {
        // A stop and a write error both surface as a failed close; the flag tells which of the two
        // it was.
        const bool stopped = share.cancelled();
        out.result = stopped ? SupportFileGenerator::Cancelled : SupportFileGenerator::NotBuilt;
        out.error = stopped ? QStringLiteral("Stopped by the user") : QString::fromLocal8Bit(zip_strerror(zip));
        zip_discard(zip);
        QFile::remove(path);
        return out;
    }
    // The package holds the station's settings: for its owner only.
    ::chmod(QFile::encodeName(path).constData(), 0600);
    if (share.cancelled()) {
        // Given up by the loop meanwhile: nobody takes it.
        QFile::remove(path);
        out.result = SupportFileGenerator::Cancelled;
        out.error = QStringLiteral("Stopped by the user");
        return out;
    }
    out.result = SupportFileGenerator::Built;
    out.package = path;
    return out;
}

}  // namespace

SupportFileGenerator::SupportFileGenerator(QObject* parent) : QObject(parent)
{
    setSettingsFile(QDir(CaptureFolders::DataFolder()).filePath(QStringLiteral("SupportFile.ini")));
}

SupportFileGenerator::~SupportFileGenerator()
{
    // The package lives no longer than its generator; a user who wants to keep it needs
    // SaveSupportFile first.
    Cleanup();
}

// This and setSettingsFile each pass both the file and the section and then reload, so they can be
// called in either order.
void SupportFileGenerator::setcfgfilesection(const QString& section)
{
    m_section = section;
    m_details.setStore(m_settingsFile, m_section);
    m_details.Load();
}

void SupportFileGenerator::setSettingsFile(const QString& file)
{
    m_settingsFile = file;
    m_details.setStore(m_settingsFile, m_section);
    m_details.Load();
}

// Keys of any hive are accepted here; the build lists those outside the local machine hive as
// missing.
void SupportFileGenerator::AddRegistryKey(qint32 hive, const QString& key)
{
    m_keys.append({hive, key});
}

// The pattern is just stored. It is matched against the disk when a package is built, so files
// created in between are included.
void SupportFileGenerator::AddFile(const QString& pattern)
{
    m_patterns.append(pattern);
}

QString SupportFileGenerator::workFolder() const
{
    return m_workFolder.isEmpty() ? QDir(CaptureFolders::DataFolder()).filePath(QStringLiteral("Support Files")) : m_workFolder;
}

QString SupportFileGenerator::senderProgram() const
{
    if (!m_senderProgram.isEmpty())
        return m_senderProgram;
    return QDir(CaptureFolders::ProgramFolder()).filePath(QStringLiteral("postrunner"));
}

void SupportFileGenerator::SetSaveLocationHook(SaveLocationHook hook)
{
    saveHook() = std::move(hook);
}

bool SupportFileGenerator::HasSaveLocationHook()
{
    return bool(saveHook());
}

// An empty result means that no hook is set or that the hook chose nothing; SaveSupportFile then
// ends without a signal.
QString SupportFileGenerator::ChooseSaveLocation(const QString& suggestedName)
{
    return saveHook() ? saveHook()(suggestedName) : QString();
}

// "SmtpPass" and "OldPasswordHash" count as secret, "PassCount" does not. Trimming matters for INI
// lines such as "Pass = x", where the name arrives with a trailing blank.
bool SupportFileGenerator::IsSecretName(const QString& name)
{
    const QString n = name.trimmed().toLower();
    return n.contains(QStringLiteral("password")) || n.endsWith(QStringLiteral("pass"));
}

QByteArray SupportFileGenerator::BlankRegistrySecrets(const QByteArray& exportText)
{
    // Lines "name"=value: the name runs to the first quote that no backslash escapes.
    QList<QByteArray> lines = exportText.split('\n');
    for (QByteArray& line : lines) {
        if (!line.startsWith('"'))
            continue;
        qsizetype i = 1;
        QByteArray name;
        while (i < line.size() && line.at(i) != '"') {
            // Steps over the backslash so that an escaped quote is taken into the name: "a\"b"=1
            // gives the name a"b.
            if (line.at(i) == '\\' && i + 1 < line.size())
                ++i;
            name += line.at(i);
            ++i;
        }
        // i stands on the closing quote, or at the end of the line when there is none; either way
        // a line without = right after the name is left alone.
        if (i + 1 >= line.size() || line.at(i + 1) != '=')
            continue;
        if (IsSecretName(QString::fromUtf8(name))) {
            const bool cr = line.endsWith('\r');
            // Keeps the text through the = and puts an empty string after it: "MailPassword"="abc"
            // becomes "MailPassword"="". The carriage return left over from splitting at \n is
            // restored, so the line ends stay as they were.
            line = line.left(i + 2) + "\"\"" + (cr ? "\r" : "");
        }
    }
    return lines.join('\n');
}

QByteArray SupportFileGenerator::BlankIniSecrets(const QByteArray& iniText)
{
    QList<QByteArray> lines = iniText.split('\n');
    for (QByteArray& line : lines) {
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0 || line.trimmed().startsWith(';') || line.trimmed().startsWith('['))
            continue;
        // Only the name is decoded for the test. The line itself is cut as bytes, so
        // "Password=abc" becomes "Password=" and the rest of the file keeps its encoding.
        if (IsSecretName(platform::Ansi::toUnicode(line.left(eq)))) {
            const bool cr = line.endsWith('\r');
            line = line.left(eq + 1) + (cr ? "\r" : "");
        }
    }
    return lines.join('\n');
}

// Logs the failure, signals it and hands the result back, so that a caller can report and return
// in one statement.
qint32 SupportFileGenerator::fail(qint32 result, const QString& description)
{
    WriteDebugLog(QStringLiteral("Support file: ") + description, dlFailure);
    emit CreateFailed(result, description);
    return result;
}

qint32 SupportFileGenerator::CreateSupportFile(bool showProgress)
{
    Q_UNUSED(showProgress);
    m_details.Load();
    // Returned without any signal, as is the busy case below; CreateStarted has not been emitted
    // yet, so the caller learns of both from the result alone.
    if (m_details.EmailAddress.trimmed().isEmpty())
        return DetailsNeeded;
    // The wait further down keeps the event loop turning, so a slot or a click can call this
    // method again while a build is under way.
    if (m_busy)
        return NotBuilt;
    m_busy = true;
    // Resets the flag on every way out, including an exception.
    struct Clear {
        bool& b;
        ~Clear() { b = false; }
    } clear{m_busy};

    emit CreateStarted();
    // The previous package is deleted before the new build, so a failed build leaves nothing to
    // send or save.
    Cleanup();

    // Members and the registry are read here on the loop; the worker gets its own copy and does
    // not touch this object's fields.
    BuildInput in;
    in.patterns = m_patterns;
    in.workFolder = workFolder();
    in.lineSeparator = m_lineSeparator;
    for (const auto& [hive, key] : std::as_const(m_keys)) {
        if (hive != HKEY_LOCAL_MACHINE_HIVE) {
            // The hive is written as eight hex digits: 0x80000001 reads as &H80000001.
            in.missing << QStringLiteral("settings key %1 of hive &H%2").arg(key).arg(quint32(hive), 8, 16, QLatin1Char('0'));
            continue;
        }
        if (!platform::RegistryStore::instance().keyExists(key)) {
            in.missing << QStringLiteral("settings key ") + key;
            continue;
        }
        in.keys << key;
        in.registry.append({registryKeyName(key), BlankRegistrySecrets(platform::RegistryStore::instance().exportKey(key).toUtf8())});
    }
    in.heading << QStringLiteral("Title: ") + m_title;
    in.heading << QStringLiteral("Support Reference: ") + m_supportReference;
    in.heading << QStringLiteral("Created: ") + platform::Clock::now().toString(Qt::ISODate);
    in.heading << QStringLiteral("Sender: ") + m_details.Name + QStringLiteral(" <") + m_details.EmailAddress + QStringLiteral(">");
    in.heading << QStringLiteral("Company: ") + m_details.Company;
    in.heading << QStringLiteral("Telephone: ") + m_details.Telephone;
    in.heading << QStringLiteral("Reason:") << m_reason;

    // Shared ownership, because the worker may still be running when this method has given up and
    // returned.
    auto share = std::make_shared<BuildShare>();
    share->promise.start();
    // Each percent is answered on the loop (the operator's Stop) before the build goes on.
    const auto answer = [this, weak = std::weak_ptr<BuildShare>(share)] {
        const std::shared_ptr<BuildShare> asking = weak.lock();
        const int percent = asking ? asking->question() : -1;
        if (percent < 0)
            return;
        bool cancel = false;
        // Slots set cancel through the reference, which the reply carries to the worker, still
        // halted in progress.
        emit CreateProgress(percent, cancel);
        asking->reply(cancel);
    };
    // The queued call moves the question to the generator's thread and lets ask return at once, as
    // progress needs while it holds the mutex.
    share->ask = [this, answer] { QMetaObject::invokeMethod(this, answer, Qt::QueuedConnection); };
    const QString what = QStringLiteral("Making the support file");
    (void)OffLoop::Start(what, [share, in = std::move(in)] {
        BuildOutcome outcome;
        // An exception becomes the outcome's error text, and the two calls after it still run;
        // without them the loop would sit out its whole bound.
        platform::guarded([&] { outcome = buildPackage(in, *share); },
                          [&outcome](const platform::CaughtError& e) { outcome.error = e.description; });
        share->promise.addResult(outcome);
        share->promise.finish();
    });
    const LoopWait::Bound bound{kBuildStallMs, false, true};
    LoopWait::End end = LoopWait::End::Done;
    const std::optional<BuildOutcome> outcome = LoopWait::Result(share->promise.future(), what, bound, &end);
    // Needed on both ways: after a timeout it wakes and stops the worker, after a finished build
    // it just drops the pointer to this object.
    share->giveUp();
    if (!outcome)
        return fail(NotBuilt, LoopWait::NotDoneText(end, what, bound));
    if (outcome->result != Built)
        return fail(outcome->result, outcome->error);
    m_package = outcome->package;
    // The file name without its .zip ending becomes the reference.
    m_sendReference = QFileInfo(m_package).completeBaseName();
    emit CreateFinished(m_package);
    return Built;
}

// Checks the package, addresses and server first, and those failures return a code without a
// signal. After SendStarted the message is built in memory, written to a file and passed to a
// separate sending program, whose exit decides the result.
qint32 SupportFileGenerator::SendSupportFile(const QString& reference, const QString& logName)
{
    if (m_package.isEmpty() || !QFileInfo(m_package).isFile())
        return NoDestination;
    const QString address = ProgramSettings::SupportFileAddress();
    if (!PersonalDetails::IsValidAddress(address))
        return NoDestination;
    m_details.Load();
    if (!PersonalDetails::IsValidAddress(m_details.EmailAddress))
        return InvalidSender;
    CEmailSettings mail;
    mail.setRegKey(SettingsKeys::kEmailAlertSettingsKey);
    const QString server = mail.Server.trimmed();
    if (server.isEmpty())
        return NoDestination;

    const qint64 size = QFileInfo(m_package).size();
    const qint64 limitMb = ProgramSettings::SupportFileWarnMB();
    // With a limit of 10 the warning comes above 10485760 bytes; a package of exactly that size
    // goes through without it. If no slot sets cancel, sending continues.
    if (size > limitMb * 1024 * 1024) {
        bool cancel = false;
        emit SendWarning(SendWarningLarge, cancel);
        if (cancel)
            return UserStopped;
    }
    emit SendStarted();

    QFile package(m_package);
    if (!package.open(QIODevice::ReadOnly)) {
        emit SendFailed(NoConnection, QStringLiteral("The support file cannot be read"));
        return NoConnection;
    }
    const QByteArray zipBytes = package.readAll();
    package.close();

    // Both parts are base64, whose alphabet has no underscore, so the boundary cannot turn up
    // inside their data.
    const QString boundary = QStringLiteral("=_arvo_") + QUuid::createUuid().toString(QUuid::Id128);
    const QString fileName = QFileInfo(m_package).fileName();
    // Title "Scans", support reference "42" and log "Main" give "Scans 42 (Main)"; without a
    // support reference, "Scans (Main)".
    QString subject = m_title;
    if (!m_supportReference.isEmpty())
        subject += QLatin1Char(' ') + m_supportReference;
    subject += QStringLiteral(" (") + logName + QLatin1Char(')');
    QString body = m_title + QStringLiteral("\r\nReference: ") + reference + QStringLiteral("\r\nLog: ") + logName
                   + QStringLiteral("\r\nSupport ID: ") + m_supportReference + QStringLiteral("\r\nFrom: ") + m_details.Name
                   + QStringLiteral(", ") + m_details.Company + QStringLiteral(", ") + m_details.Telephone
                   + QStringLiteral("\r\n\r\n") + m_reason + QStringLiteral("\r\n");
    QByteArray message;
    message += "From: <" + m_details.EmailAddress.toUtf8() + ">\r\n";
    message += "To: <" + address.toUtf8() + ">\r\n";
    message += "Subject: " + encodedHeader(subject) + "\r\n";
    message += "Date: " + platform::Clock::now().toString(Qt::RFC2822Date).toUtf8() + "\r\n";
    message += "MIME-Version: 1.0\r\n";
    message += "Content-Type: multipart/mixed; boundary=\"" + boundary.toUtf8() + "\"\r\n\r\n";
    message += "--" + boundary.toUtf8() + "\r\n";
    message += "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    message += base64Lines(body.toUtf8());
    message += "--" + boundary.toUtf8() + "\r\n";
    message += "Content-Type: application/zip; name=\"" + fileName.toUtf8() + "\"\r\n";
    message += "Content-Disposition: attachment; filename=\"" + fileName.toUtf8() + "\"\r\n";
    message += "Content-Transfer-Encoding: base64\r\n\r\n";
    message += base64Lines(zipBytes);
    // The two closing dashes mark the end of the last part.
    message += "--" + boundary.toUtf8() + "--\r\n";

    const QString messageFolder = CaptureFolders::MessageFolder();
    const QString messageFile = messageFolder.isEmpty() ? QString() : GetTempFile(messageFolder, QStringLiteral("eml"));
    QFile out(messageFile);
    // The tests run in this order, so an empty name is never opened and a short write counts as a
    // failure. What was written is then removed.
    if (messageFile.isEmpty() || !out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(message) != message.size()) {
        QFile::remove(messageFile);
        emit SendFailed(NoConnection, QStringLiteral("The message file cannot be written"));
        return NoConnection;
    }
    // Closing flushes the buffered bytes, which must be on disk before the other program reads the
    // file.
    out.close();
    // The message holds the whole package in base64, so it is deleted on every return from here
    // on. Being declared before sender, it is destroyed after the process object.
    struct Remove {
        QString f;
        ~Remove() { QFile::remove(f); }
    } removeMessage{messageFile};

    // Waited for with the loop turning (the operator's Stop among its input), the progress shown
    // meanwhile; its end is seen however it comes, also inside a turn the progress makes.
    QPromise<void> ended;
    ended.start();
    bool notStarted = false;
    platform::ChildProcess sender;
    sender.setReadErrors(true);
    // The lambdas refer to ended and notStarted, which are declared before sender and therefore
    // outlive it.
    connect(&sender, &platform::ChildProcess::finished, this, [&ended] { ended.finish(); });
    connect(&sender, &platform::ChildProcess::failedToStart, this, [&ended, &notStarted] {
        notStarted = true;
        ended.finish();
    });
    sender.start(senderProgram(), {QStringLiteral("/server:") + server, QStringLiteral("/file:") + messageFile});
    int percent = 0;
    bool stopped = false;
    QTimer ticks;
    ticks.setInterval(50);
    connect(&ticks, &QTimer::timeout, this, [&] {
        if (stopped || sender.state() == platform::ChildProcess::State::NotRunning)
            return;
        bool cancel = false;
        // A sign of life, not a measurement: it gains one per 50 ms tick, reaches 99 after about
        // five seconds and stays there. 100 is sent after the program has ended well.
        percent = std::min(percent + 1, 99);
        emit SendProgress(percent, cancel);
        if (cancel) {
            // Remembered because killing the program can also end the wait as Done; the check
            // after the wait then still reports a user stop.
            stopped = true;
            sender.kill();
        }
    });
    ticks.start();
    const QString what = QStringLiteral("Sending the support file");
    const LoopWait::Bound bound{kSendMs, false, true};
    const LoopWait::End end = LoopWait::For(ended.future(), what, bound);
    ticks.stop();
    if (notStarted) {
        emit SendFailed(53, QStringLiteral("The e-mail sending program cannot be started: ") + senderProgram());
        return NoConnection;
    }
    if (end != LoopWait::End::Done || stopped) {
        // Its end is not waited for: the process object's end kills it.
        sender.kill();
        if (stopped)
            return UserStopped;
        emit SendFailed(NoConnection, LoopWait::NotDoneText(end, what, bound));
        return NoConnection;
    }
    // A crash or a nonzero exit code is a failed send. The program's error output, which
    // setReadErrors asked for, becomes the message unless it is blank.
    if (sender.crashed() || sender.exitCode() != 0) {
        const QString text = QString::fromLocal8Bit(sender.standardError()).trimmed();
        emit SendFailed(sender.exitCode(), text.isEmpty() ? QStringLiteral("The message could not be sent") : text);
        return NoConnection;
    }
    // The signal needs a variable to refer to, but a stop at 100 changes nothing, as the message
    // has gone.
    bool cancel = false;
    emit SendProgress(100, cancel);
    emit SendFinished();
    return Sent;
}

// Copies the package and leaves the original in place, so it can still be sent or saved again.
void SupportFileGenerator::SaveSupportFile()
{
    if (m_package.isEmpty() || !QFileInfo(m_package).isFile()) {
        emit SaveFailed(QString(), QStringLiteral("No support file has been made"));
        return;
    }
    const QString target = ChooseSaveLocation(QFileInfo(m_package).fileName());
    if (target.isEmpty())
        return;
    const QFileInfo targetInfo(target);
    // A name that does not exist yet passes, and so does a regular file, which the commit
    // replaces. Links, folders and devices are refused.
    if (targetInfo.isSymLink() || (targetInfo.exists() && !targetInfo.isFile())) {
        emit SaveFailed(target, QStringLiteral("The name is taken by something that is not a regular file"));
        return;
    }
    QFile in(m_package);
    // QSaveFile writes to a temporary file and renames it on commit, so an existing target keeps
    // its content if the copy fails.
    QSaveFile out(target);
    if (!in.open(QIODevice::ReadOnly)) {
        emit SaveFailed(target, in.errorString());
        return;
    }
    if (!out.open(QIODevice::WriteOnly)) {
        emit SaveFailed(target, out.errorString());
        return;
    }
    ::fchmod(out.handle(), 0600);
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        // An empty chunk before the end means a read error; without this test the loop would spin
        // forever. After cancelWriting the commit below returns false, so both failures end in
        // SaveFailed.
        if (chunk.isEmpty() || out.write(chunk) != chunk.size()) {
            out.cancelWriting();
            break;
        }
    }
    if (!out.commit()) {
        emit SaveFailed(target, out.errorString());
        return;
    }
    emit SaveFinished(target);
}

// Can be repeated at will: with no package it does nothing, and clearing the path makes a later
// send or save report that there is none.
void SupportFileGenerator::Cleanup()
{
    if (!m_package.isEmpty())
        QFile::remove(m_package);
    m_package.clear();
}
