// The serial source control: text from a serial port, an outgoing TCP link or TCP clients is cut
// into messages, each handed to the chosen decoder plug-in, whose translations are raised as
// NewMessage signals.
#pragma once

#include "Common/Components/SerialSource/ccommsettings.h"
#include "Common/Components/SerialSource/cpluginmanager.h"
#include "Common/Components/SerialSource/messagesplitter.h"
#include "Common/Components/SerialSource/serialinterfaces.h"
#include "Common/Components/SerialTcp/wirelink.h"

#include <QObject>
#include <QVariantMap>

#include <memory>

class bdSerial : public QObject, public ISerialSource {
    Q_OBJECT
public:
    // pluginFolder: where the decoders are looked for; the host leaves it at the folder beside the
    // library.
    explicit bdSerial(QObject* parent = nullptr, const QString& pluginFolder = CPluginManager::DefaultPluginFolder());
    ~bdSerial() override;

    // A new control (no saved properties) scans nothing; loading saved properties scans the
    // plug-in folder. Saving writes nothing; the settings object stays bound.
    void InitProperties();
    void ReadProperties(const QVariantMap& bag);
    QVariantMap WriteProperties();

    QString Decoders(qint32 index);
    qint32 DecoderCount() const { return m_manager.PluginCount(); }
    qint32 CurrentDecoder() const { return m_currentDecoder; }
    void setCurrentDecoder(qint32 v);
    CCommSettings* CommSettings() { return &m_settings; }
    QString DefaultServiceID() const { return m_defaultServiceID; }
    void setDefaultServiceID(const QString& v) { m_defaultServiceID = v; }
    bool DebugMode() const { return m_link->DebugMode() != 0; }
    void setDebugMode(bool v) { m_link->setDebugMode(v ? -1 : 0); }
    qint32 NumberTCPConnections() const { return m_link->NumberTCPConnections(); }
    void OpenCommPort() { m_link->OpenCommPort(); }
    void CloseCommPort() { m_link->CloseCommPort(); }
    void Listen() { m_link->OpenTCPPort(); }
    QString GetDecoderIDFromIndex(qint32 index) const { return m_manager.CnvIndexToName(index); }
    qint32 GetDecoderIndexFromID(const QString& id) const { return m_manager.CnvNameToIndex(id); }

    // ISerialSource, for the decoder.
    void MessageTranslation(const QDateTime& Date, MessageGuid& MsgID, const QString& ServiceID, MessageLevels Level,
                            const QString& Msg) override;
    void ReplyToSource(const QString& sReply) override;

    // Beyond the documented members (tests, diagnostics).
    Wirelink* routingControl() { return m_link; }
    QString pendingText() const { return m_splitter.pending(); }
    static MessageGuid NewMessageGuid();

signals:
    void NewMessage(const QDateTime& DateTime, const QString& ServiceID, qint32 Level, MessageGuid& MsgGroup, const QString& Msg);
    void Error(const QString& sErr);

private:
    void onData(const QString& text);

    QString m_defaultServiceID;
    CPluginManager m_manager;
    qint32 m_currentDecoder = 0;
    std::shared_ptr<ISerialDecoder> m_decoder;
    MessageSplitter m_splitter;
    CCommSettings m_settings;
    Wirelink* m_link = nullptr;
    QString m_pluginFolder;
};
