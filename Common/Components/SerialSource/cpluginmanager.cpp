// The plug-in manager. A plug-in library's metadata (the JSON given to Q_PLUGIN_METADATA) reads:
//   { "Classes": [ { "ClassId": "{...}", "ProgId": "Maker.Decoder", "Name": "...",
//                    "Interfaces": [ "{852C0D45-1BE4-4FF0-AF4F-2C3945295701}" ] } ] }
// and the library's Qt interface id is the decoder interface's identifier.
#include "Common/Components/SerialSource/cpluginmanager.h"

#include "Common/Components/SerialSource/cplugin.h"
#include "Common/Components/SerialSource/errorboxes.h"
#include "Common/Components/SerialTcp/commhooks.h"
#include "platform/errors/guard.h"
#include "shared/general/bdgeneral.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Finds decoder plug-ins in a folder and creates decoders from them on request. InitialisePlugins
// checks each library file, and LoadPluginFile reads its metadata and adds a row with ProgId and
// file for each usable class. A decoder's index is its position in these rows, counted from 1. A
// library is loaded only when CreateDecoderByIndex needs it, after a second check of the file, and
// the decoder comes back wrapped in a CPlugin.
const QString kContact = QStringLiteral("\n\nPlease contact Brindle for more information.");
// The top bit is set, so as a signed 32-bit number this is negative: -2147220990.
constexpr qint32 kTypeLibraryError = qint32(0x80040202u);

}  // namespace

CPluginManager::CPluginManager() = default;

CPluginManager::~CPluginManager() { TerminatePlugins(); }

QString CPluginManager::DefaultPluginFolder()
{
    Dl_info info{};
    // Asks the dynamic linker which binary holds this very function. If that is
    // /opt/app/libserial.so, the result is /opt/app/Plugins, whatever the working directory is.
    if (dladdr(reinterpret_cast<void*>(&CPluginManager::DefaultPluginFolder), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() + QStringLiteral("/Plugins");
    return QString();
}

bool CPluginManager::CheckComponentFile(const QString& path, QString* reason)
{
    auto refuse = [reason](const char* why) {
        // The reason is optional; a caller that only wants yes or no may pass a null pointer.
        if (reason)
            *reason = QString::fromLatin1(why);
        return false;
    };
    struct stat st {};
    // lstat describes the link itself. With stat the link would be followed, and the symbolic link
    // test below could not succeed.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return refuse("it cannot be read");
    if (S_ISLNK(st.st_mode))
        return refuse("it is a symbolic link");
    if (!S_ISREG(st.st_mode))
        return refuse("it is not a regular file");
    // Accepts files owned by root or by the user running this process.
    if (st.st_uid != 0 && st.st_uid != ::getuid())
        return refuse("it belongs to another user");
    // One of the two bits is enough to refuse: mode 0755 passes, while 0775 and 0757 do not.
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return refuse("it is writable by group or others");
    return true;
}

QString CPluginManager::GetInterfaceID()
{
    QString id = QStringLiteral(ISerialDecoder_iid);
    // Drops the first and last character, so a GUID of 38 characters with braces becomes one of
    // 36. LoadPluginFile puts the braces back for its comparisons.
    return id.mid(1, id.size() - 2);   // without its braces
}

bool CPluginManager::InitialisePlugins(const QString& sPluginPath)
{
    QString path = sPluginPath;
    // File names are appended directly to the path below, so it must end with a slash.
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    WriteDebugLog(QStringLiteral("Scanning the decoder plug-in folder ") + path, dlProcedure);
    // Sorting by name gives the same folder contents the same decoder indexes on every scan. The
    // System and Hidden filters also list special files, broken links and dot files, so these are
    // refused with a log entry and not passed over silently.
    const QStringList files = QDir(path).entryList({QStringLiteral("*.so")}, QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    for (const QString& name : files) {
        const QString file = path + name;
        QString why;
        if (!CheckComponentFile(file, &why)) {
            WriteDebugLog(QStringLiteral("Plug-in file %1 skipped: %2").arg(file, why), dlProcedure);
            // One refused file does not stop the scan of the others.
            continue;
        }
        LoadPluginFile(file);
    }
    m_pluginPath = path;
    return PluginCount() != 0;
}

void CPluginManager::LoadPluginFile(const QString& file)
{
    const QString iid = QLatin1Char('{') + GetInterfaceID() + QLatin1Char('}');
    const QString base = QFileInfo(file).completeBaseName();
    bool noisy = false;
    QStringList results;

    // Reading the metadata does not run the library.
    const QJsonObject meta = QPluginLoader(file).metaData();
    // Qt puts the plug-in's own JSON under the MetaData key, with the interface id beside it under
    // IID.
    const QJsonObject classesHolder = meta.value(QStringLiteral("MetaData")).toObject();
    if (meta.isEmpty() || !classesHolder.value(QStringLiteral("Classes")).isArray()) {
        SetCurrentError(kTypeLibraryError, QStringLiteral("The file holds no plug-in description"));
        ShowErrorWithCode(QStringLiteral("loading the 'Type Library' ") + file + kContact, kTypeLibraryError, noisy);
    } else {
        bool anyCompatible = false;
        // Two things must agree: the interface id of the library as a whole and the interface list
        // of the single class. A class that names the decoder interface in a library with another
        // id is left out.
        const bool libraryOffersDecoders = meta.value(QStringLiteral("IID")).toString() == iid;
        const QJsonArray classes = classesHolder.value(QStringLiteral("Classes")).toArray();
        for (const QJsonValue& v : classes) {
            const QJsonObject cls = v.toObject();
            const QJsonArray interfaces = cls.value(QStringLiteral("Interfaces")).toArray();
            if (interfaces.isEmpty())
                continue;
            bool implements = false;
            for (const QJsonValue& i : interfaces)
                implements = implements || i.toString() == iid;
            if (!implements || !libraryOffersDecoders)
                continue;
            // Set before the ProgId is looked at, so a compatible class without one is reported
            // for its missing name and not also as an incompatible plug-in.
            anyCompatible = true;
            const QString progId = cls.value(QStringLiteral("ProgId")).toString();
            if (progId.isEmpty()) {
                QString classId = cls.value(QStringLiteral("ClassId")).toString();
                classId.remove(QLatin1Char('-'));
                ShowErrorWithCode(QStringLiteral("registering the GUID ") + classId + QStringLiteral(" for the '") + base +
                                      QStringLiteral("' plugin.") + kContact,
                                  0, noisy);
                continue;
            }
            results << progId;
        }
        if (!anyCompatible)
            ShowErrorWithCode(QStringLiteral("finding a compatible interface in the '") + base + QStringLiteral("' Plugin.") + kContact, 0, noisy);
    }
    // Also reached after the errors above, so a file that gives no usable class ends with this
    // message and adds no rows.
    if (results.isEmpty()) {
        CommHooks::ShowMessageBox(QStringLiteral("Lineloom"), file + QStringLiteral(" does not contain a Serial Decoder plugin!"),
                                  CommHooks::BoxIcon::Exclamation);
        return;
    }
    for (const QString& progId : results) {
        // The order of appending fixes the index: the first row becomes decoder 1.
        m_rows.append({progId, file});
        WriteDebugLog(QStringLiteral("Decoder %1 found in %2").arg(progId, file), dlProcedure);
    }
}

void CPluginManager::TerminatePlugins() { m_rows.clear(); }

std::shared_ptr<ISerialDecoder> CPluginManager::CreateDecoderByIndex(qint32 index)
{
    // Index 0 is refused as well; it is what CnvNameToIndex returns for an unknown name.
    if (index < 1 || index > m_rows.size())
        return nullptr;
    const Row row = m_rows.at(index - 1);
    QString why;
    if (!CheckComponentFile(row.file, &why)) {   // the file may have changed since the scan
        WriteDebugLog(QStringLiteral("Plug-in %1 not loaded: %2").arg(row.file, why), dlProcedure);
        return nullptr;
    }
    // The loader is destroyed on return, but Qt keeps the library in memory unless unload() is
    // called, so the decoder's code stays available.
    QPluginLoader loader(row.file);
    QObject* instance = loader.instance();
    WriteDebugLog(QStringLiteral("Loaded plug-in %1 for %2%3").arg(row.file, row.progId,
                                                                   instance ? QString() : QStringLiteral(" (failed: ") + loader.errorString() + QLatin1Char(')')), dlProcedure);
    // The cast gives null both for a library that failed to load and for one whose root object is
    // not a decoder factory.
    auto* factory = qobject_cast<ISerialDecoderFactory*>(instance);
    if (!factory)
        return nullptr;
    std::shared_ptr<CPlugin> plugin;
    platform::guarded(
        [&] {
            // Takes ownership of the new decoder at once, so it is freed even if building the
            // wrapper throws. On failure the result stays null.
            std::unique_ptr<ISerialDecoder> decoder(factory->CreateDecoder(row.progId));
            if (decoder)
                plugin = std::make_shared<CPlugin>(std::move(decoder));
        },
        [&row](const platform::CaughtError& e) {
            WriteDebugLog(QStringLiteral("Plug-in %1 failed to make %2: %3").arg(row.file, row.progId, e.description), dlProcedure);
        });
    return plugin;
}

std::shared_ptr<ISerialDecoder> CPluginManager::CreateDecoderByName(const QString& name)
{
    const qint32 i = CnvNameToIndex(name);
    return i == 0 ? nullptr : CreateDecoderByIndex(i);
}

qint32 CPluginManager::CnvNameToIndex(const QString& name) const
{
    // Upper and lower case are treated alike, and if two rows share a ProgId the first one is
    // found.
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).progId.compare(name, Qt::CaseInsensitive) == 0)
            return i + 1;
    return 0;
}

QString CPluginManager::CnvIndexToName(qint32 index) const
{
    // An index out of range gives an empty string and no error.
    return index >= 1 && index <= m_rows.size() ? m_rows.at(index - 1).progId : QString();
}
