// Finds the decoder classes of the plug-in libraries in one folder (from their JSON metadata,
// without running them) and makes decoder objects of them on request.
#pragma once

#include "Common/Components/SerialSource/serialinterfaces.h"

#include <QString>
#include <QVector>

#include <memory>

class CPluginManager {
public:
    CPluginManager();
    ~CPluginManager();

    // The folder beside the library holding this code, followed by "/Plugins".
    static QString DefaultPluginFolder();
    // Whether a file may be loaded: a regular file (no link), owned by root or this user, not
    // writable by group or others. reason says why not.
    static bool CheckComponentFile(const QString& path, QString* reason = nullptr);

    QString PluginPath() const { return m_pluginPath; }
    bool InitialisePlugins(const QString& sPluginPath);
    void TerminatePlugins();
    qint32 PluginCount() const { return qint32(m_rows.size()); }
    std::shared_ptr<ISerialDecoder> CreateDecoderByIndex(qint32 index);
    std::shared_ptr<ISerialDecoder> CreateDecoderByName(const QString& name);
    qint32 CnvNameToIndex(const QString& name) const;
    QString CnvIndexToName(qint32 index) const;

private:
    struct Row {
        QString progId;
        QString file;
    };
    void LoadPluginFile(const QString& file);
    static QString GetInterfaceID();

    QString m_pluginPath;
    QVector<Row> m_rows;   // row n is m_rows[n - 1]
};
