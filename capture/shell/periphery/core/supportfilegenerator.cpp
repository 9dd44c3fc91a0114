// The support package: collected files, settings exports and a manifest in one zip.
#include "capture/shell/periphery/core/supportfilegenerator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QUuid>

#include <list>

#include <sys/stat.h>
#include <zip.h>

#include "capture/engine/cemailsettings.h"
#include "capture/options/core/programsettings.h"
#include "platform/clock/clock.h"
#include "platform/profile/ansi.h"
#include "platform/registry/registrystore.h"
#include "shared/general/settingskeys.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/capturefolders.h"

namespace {

SupportFileGenerator::SaveLocationHook& saveHook()
{
    static SupportFileGenerator::SaveLocationHook hook;
    return hook;
}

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

QString registryKeyName(const QString& key)
{
    QString name = key;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QStringLiteral("Registry/HKEY_LOCAL_MACHINE/") + name + QStringLiteral(".reg");
}

QByteArray base64Lines(const QByteArray& data)
{
    const QByteArray encoded = data.toBase64();
    QByteArray out;
    out.reserve(encoded.size() + encoded.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        out += encoded.mid(i, 76) + "\r\n";
    return out;
}

QByteArray encodedHeader(const QString& text)
{
    return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?=";
}

struct BuildState {
    SupportFileGenerator* generator;
    bool cancel = false;
    int lastPercent = -1;
};

}  // namespace

namespace {
void progressCallback(zip_t*, double progress, void* state)
{
    auto* s = static_cast<BuildState*>(state);
    const int percent = qBound(0, int(progress * 100 + 0.5), 100);
    if (percent == s->lastPercent)
        return;
    s->lastPercent = percent;
    bool cancel = false;
    emit s->generator->CreateProgress(percent, cancel);
    if (cancel)
        s->cancel = true;
}
int cancelCallback(zip_t*, void* state)
{
    return static_cast<BuildState*>(state)->cancel ? 1 : 0;
}
}  // namespace

SupportFileGenerator::SupportFileGenerator(QObject* parent) : QObject(parent)
{
    setSettingsFile(QDir(CaptureFolders::DataFolder()).filePath(QStringLiteral("SupportFile.ini")));
}

SupportFileGenerator::~SupportFileGenerator()
{
    Cleanup();
}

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

void SupportFileGenerator::AddRegistryKey(qint32 hive, const QString& key)
{
    m_keys.append({hive, key});
}

void SupportFileGenerator::AddFile(const QString& pattern)
{
    m_patterns.append(pattern);
}

QString SupportFileGenerator::workFolder() const
{
    const QString folder = m_workFolder.isEmpty() ? QDir(CaptureFolders::DataFolder()).filePath(QStringLiteral("Support Files"))
                                                  : m_workFolder;
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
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

QString SupportFileGenerator::ChooseSaveLocation(const QString& suggestedName)
{
    return saveHook() ? saveHook()(suggestedName) : QString();
}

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
            if (line.at(i) == '\\' && i + 1 < line.size())
                ++i;
            name += line.at(i);
            ++i;
        }
        if (i + 1 >= line.size() || line.at(i + 1) != '=')
            continue;
        if (IsSecretName(QString::fromUtf8(name))) {
            const bool cr = line.endsWith('\r');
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
        if (IsSecretName(platform::Ansi::toUnicode(line.left(eq)))) {
            const bool cr = line.endsWith('\r');
            line = line.left(eq + 1) + (cr ? "\r" : "");
        }
    }
    return lines.join('\n');
}

QList<SupportFileGenerator::Entry> SupportFileGenerator::collectFiles(QStringList& missing)
{
    QList<Entry> files;
    QSet<QString> taken;
    // Each folder is listed once, however many patterns point into it.
    QHash<QString, QFileInfoList> listings;
    for (const QString& given : std::as_const(m_patterns)) {
        if (given.trimmed().isEmpty()) {
            missing << QStringLiteral("(an empty file name)");
            continue;
        }
        QString pattern = given;
        pattern.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const qsizetype slash = pattern.lastIndexOf(QLatin1Char('/'));
        const QString folderGiven = slash >= 0 ? pattern.left(slash) : QStringLiteral(".");
        const QString name = pattern.mid(slash + 1);
        const QString folder = platform::findPathNoCase(folderGiven.isEmpty() ? QStringLiteral("/") : folderGiven);
        const QFileInfo folderInfo(folder);
        if (!folderInfo.isDir()) {
            missing << given + QStringLiteral(" (no such folder)");
            continue;
        }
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
        for (const QFileInfo& info : std::as_const(*it)) {
            const bool hit = wild ? rx.match(info.fileName()).hasMatch()
                                  : info.fileName().compare(name, Qt::CaseInsensitive) == 0;
            if (!hit)
                continue;
            ++matched;
            // Regular files only: a link could lead anywhere on the machine.
            if (info.isSymLink() || !info.isFile())
                continue;
            const QString source = info.absoluteFilePath();
            if (taken.contains(source))
                continue;
            if (!info.isReadable()) {
                missing << source + QStringLiteral(" (cannot be read)");
                continue;
            }
            taken.insert(source);
            QString inPackage = QStringLiteral("Files") + source;
            files.append({source, inPackage, info.suffix().compare(QStringLiteral("ini"), Qt::CaseInsensitive) == 0});
        }
        if (matched == 0)
            missing << given;
    }
    return files;
}

QByteArray SupportFileGenerator::manifest(const QList<Entry>& files, const QStringList& missing,
                                          const QStringList& keys) const
{
    const QString sep = m_lineSeparator;
    QStringList lines;
    lines << QStringLiteral("Title: ") + m_title;
    lines << QStringLiteral("Support Reference: ") + m_supportReference;
    lines << QStringLiteral("Created: ") + platform::Clock::now().toString(Qt::ISODate);
    lines << QStringLiteral("Sender: ") + m_details.Name + QStringLiteral(" <") + m_details.EmailAddress + QStringLiteral(">");
    lines << QStringLiteral("Company: ") + m_details.Company;
    lines << QStringLiteral("Telephone: ") + m_details.Telephone;
    lines << QStringLiteral("Reason:") << m_reason;
    lines << QString() << QStringLiteral("Settings keys (passwords emptied):");
    lines << keys;
    lines << QString() << QStringLiteral("Files:");
    for (const Entry& e : files)
        lines << e.source + (e.blankSecrets ? QStringLiteral(" (passwords emptied)") : QString());
    lines << QString() << QStringLiteral("Not found:");
    lines << missing;
    return (lines.join(sep) + sep).toUtf8();
}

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
    if (m_details.EmailAddress.trimmed().isEmpty())
        return DetailsNeeded;
    if (m_busy)
        return NotBuilt;
    m_busy = true;
    struct Clear {
        bool& b;
        ~Clear() { b = false; }
    } clear{m_busy};

    emit CreateStarted();
    Cleanup();
    QStringList missing;
    const QList<Entry> files = collectFiles(missing);

    const QString folder = workFolder();
    const QString stamp = platform::Clock::now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString path;
    for (int n = 0; n < 1000 && path.isEmpty(); ++n) {
        const QString candidate = QDir(folder).filePath(QStringLiteral("Arvo Support %1%2.zip")
                                                            .arg(stamp, n ? QStringLiteral("-%1").arg(n) : QString()));
        if (!QFileInfo::exists(candidate))
            path = candidate;
    }
    if (path.isEmpty())
        return fail(NotBuilt, QStringLiteral("No package name is free in ") + folder);

    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_EXCL, &error);
    if (!zip) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, error);
        const QString text = QString::fromLocal8Bit(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        return fail(NotBuilt, QStringLiteral("The package cannot be made: ") + text);
    }
    std::list<QByteArray> buffers;   // kept until the archive is written
    auto addBuffer = [&](const QString& name, const QByteArray& bytes) -> bool {
        buffers.push_back(bytes);
        zip_source_t* src = zip_source_buffer(zip, buffers.back().constData(), zip_uint64_t(buffers.back().size()), 0);
        if (!src)
            return false;
        if (zip_file_add(zip, name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(src);
            return false;
        }
        return true;
    };

    QStringList keys;
    bool ok = true;
    for (const auto& [hive, key] : std::as_const(m_keys)) {
        if (hive != HKEY_LOCAL_MACHINE_HIVE) {
            missing << QStringLiteral("settings key %1 of hive &H%2").arg(key).arg(quint32(hive), 8, 16, QLatin1Char('0'));
            continue;
        }
        if (!platform::RegistryStore::instance().keyExists(key)) {
            missing << QStringLiteral("settings key ") + key;
            continue;
        }
        keys << key;
        ok = ok && addBuffer(registryKeyName(key),
                             BlankRegistrySecrets(platform::RegistryStore::instance().exportKey(key).toUtf8()));
    }
    QList<Entry> packaged;
    for (const Entry& e : files) {
        if (e.blankSecrets) {
            QFile f(e.source);
            if (!f.open(QIODevice::ReadOnly)) {
                missing << e.source + QStringLiteral(" (cannot be read)");
                continue;
            }
            ok = ok && addBuffer(e.name, BlankIniSecrets(f.readAll()));
        } else {
            zip_source_t* src = zip_source_file(zip, QFile::encodeName(e.source).constData(), 0, 0);
            if (!src || zip_file_add(zip, e.name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
                if (src)
                    zip_source_free(src);
                missing << e.source + QStringLiteral(" (cannot be read)");
                continue;
            }
        }
        packaged << e;
    }
    ok = ok && addBuffer(QStringLiteral("Manifest.txt"), manifest(packaged, missing, keys));
    if (!ok) {
        const QString text = QString::fromLocal8Bit(zip_strerror(zip));
        zip_discard(zip);
        QFile::remove(path);
        return fail(NotBuilt, QStringLiteral("The package cannot be made: ") + text);
    }

    BuildState state{this};
    zip_register_progress_callback_with_state(zip, 0.01, progressCallback, nullptr, &state);
    zip_register_cancel_callback_with_state(zip, cancelCallback, nullptr, &state);
    if (zip_close(zip) != 0) {
        const QString text = state.cancel ? QStringLiteral("Stopped by the user")
                                          : QString::fromLocal8Bit(zip_strerror(zip));
        zip_discard(zip);
        QFile::remove(path);
        return fail(state.cancel ? Cancelled : NotBuilt, text);
    }
    // The package holds the station's settings: for its owner only.
    ::chmod(QFile::encodeName(path).constData(), 0600);
    m_package = path;
    m_sendReference = QFileInfo(path).completeBaseName();
    emit CreateFinished(path);
    return Built;
}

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

    const QString boundary = QStringLiteral("=_arvo_") + QUuid::createUuid().toString(QUuid::Id128);
    const QString fileName = QFileInfo(m_package).fileName();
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
    message += "--" + boundary.toUtf8() + "--\r\n";

    const QString messageFolder = CaptureFolders::MessageFolder();
    const QString messageFile = messageFolder.isEmpty() ? QString() : GetTempFile(messageFolder, QStringLiteral("eml"));
    QFile out(messageFile);
    if (messageFile.isEmpty() || !out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(message) != message.size()) {
        QFile::remove(messageFile);
        emit SendFailed(NoConnection, QStringLiteral("The message file cannot be written"));
        return NoConnection;
    }
    out.close();
    struct Remove {
        QString f;
        ~Remove() { QFile::remove(f); }
    } removeMessage{messageFile};

    QProcess sender;
    sender.setProcessChannelMode(QProcess::SeparateChannels);
    sender.start(senderProgram(), {QStringLiteral("/server:") + server, QStringLiteral("/file:") + messageFile});
    if (!sender.waitForStarted(10000)) {
        emit SendFailed(53, QStringLiteral("The e-mail sending program cannot be started: ") + senderProgram());
        return NoConnection;
    }
    int percent = 0;
    // The progress shown turns the event loop, which may see the sender's end first: a wait on a
    // process already finished never says so.
    while (sender.state() != QProcess::NotRunning && !sender.waitForFinished(50)) {
        bool cancel = false;
        percent = std::min(percent + 1, 99);
        emit SendProgress(percent, cancel);
        if (cancel) {
            sender.kill();
            sender.waitForFinished(5000);
            return UserStopped;
        }
    }
    if (sender.exitStatus() != QProcess::NormalExit || sender.exitCode() != 0) {
        const QString text = QString::fromLocal8Bit(sender.readAllStandardError()).trimmed();
        emit SendFailed(sender.exitCode(), text.isEmpty() ? QStringLiteral("The message could not be sent") : text);
        return NoConnection;
    }
    bool cancel = false;
    emit SendProgress(100, cancel);
    emit SendFinished();
    return Sent;
}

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
    if (targetInfo.isSymLink() || (targetInfo.exists() && !targetInfo.isFile())) {
        emit SaveFailed(target, QStringLiteral("The name is taken by something that is not a regular file"));
        return;
    }
    QFile in(m_package);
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

void SupportFileGenerator::Cleanup()
{
    if (!m_package.isEmpty())
        QFile::remove(m_package);
    m_package.clear();
}
