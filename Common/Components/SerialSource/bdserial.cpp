// The serial source control.
#include "Common/Components/SerialSource/bdserial.h"

#include "platform/clock/clock.h"
#include "platform/errors/guard.h"
#include "shared/general/bdgeneral.h"

#include <QUuid>

// Turns incoming text into decoded messages. The routing control signals each piece of text to
// onData, which has the splitter cut it at the current decoder's delimiter and passes every whole
// message to the decoder. The decoder answers through MessageTranslation, which emits NewMessage,
// or sends text back through ReplyToSource. Plug-ins must be scanned by ReadProperties before a
// decoder can be chosen.
bdSerial::bdSerial(QObject* parent, const QString& pluginFolder) : QObject(parent), m_pluginFolder(pluginFolder)
{
    m_link = new Wirelink(this);
    m_link->setSilentMode(true);   // the embedded control never shows boxes of its own here
    m_settings.Bind(m_link);
    m_link->setSendTCPToApp(true);
    m_link->setSendCommToApp(true);
    connect(m_link, &Wirelink::DataRecieved, this, [this](const QString& text) {
        platform::guarded([&] { onData(text); }, [](const platform::CaughtError& e) {
            WriteDebugLog(QStringLiteral("bdSerial: a message could not be handled: ") + e.description, dlProcedure);
        });
    });
    m_link->OpenTCPPort();
}

bdSerial::~bdSerial()
{
    // The decoder was given a plain pointer to this object, so it is released first, while the
    // object is still whole.
    m_decoder.reset();
    m_manager.TerminatePlugins();
    m_settings.Bind(nullptr);
}

void bdSerial::InitProperties() {}

void bdSerial::ReadProperties(const QVariantMap&)
{
    if (!m_manager.InitialisePlugins(m_pluginFolder))
        emit Error(QStringLiteral("There are no compatible plugins installed on this system!"));
}

QVariantMap bdSerial::WriteProperties() { return {}; }

QString bdSerial::Decoders(qint32 index)
{
    if (index < 1 || index > DecoderCount())
        return QStringLiteral("INDEX OUT OF BOUNDS!");
    const std::shared_ptr<ISerialDecoder> d = m_manager.CreateDecoderByIndex(index);
    return d ? d->Name() : QString();
}

void bdSerial::setCurrentDecoder(qint32 v)
{
    // An index out of range is ignored and the present decoder stays in use. Indexes start at 1.
    if (v < 1 || v > DecoderCount())
        return;
    m_currentDecoder = v;
    m_decoder = m_manager.CreateDecoderByIndex(v);
    if (m_decoder)
        m_decoder->setSerialSource(this);
}

MessageGuid bdSerial::NewMessageGuid()
{
    // Laid out as a Windows GUID: the first three fields little-endian, then eight bytes.
    const QUuid u = QUuid::createUuid();
    MessageGuid g;
    // Lowest byte first: a first field of 0x12345678 is stored as 78 56 34 12.
    for (int i = 0; i < 4; ++i)
        g.bytes[i] = quint8(u.data1 >> (8 * i));
    for (int i = 0; i < 2; ++i) {
        g.bytes[4 + i] = quint8(u.data2 >> (8 * i));
        g.bytes[6 + i] = quint8(u.data3 >> (8 * i));
    }
    for (int i = 0; i < 8; ++i)
        g.bytes[8 + i] = u.data4[i];
    return g;
}

void bdSerial::onData(const QString& text)
{
    // Hold the decoder for the whole arrival: a host may choose another one from a NewMessage handler.
    const std::shared_ptr<ISerialDecoder> decoder = m_decoder;
    // Text that arrives with no decoder chosen is dropped before it reaches the splitter, so it
    // does not become part of a later message.
    if (!decoder)
        return;
    bool overflowed = false;
    const QStringList messages = m_splitter.take(text, decoder->MessageDelimiter(), overflowed);
    if (overflowed)
        emit Error(QStringLiteral("More than %1 characters arrived without a message delimiter; the oldest were dropped.")
                       .arg(MessageSplitter::kMaxPending));
    for (const QString& m : messages) {
        // Each message gets an identifier of its own, which the decoder can hand back with its
        // translations so that they can be grouped.
        MessageGuid id = NewMessageGuid();
        decoder->DecodeMessage(platform::Clock::now(), id, m);
    }
}

void bdSerial::MessageTranslation(const QDateTime& Date, MessageGuid& MsgID, const QString& ServiceID, MessageLevels Level,
                                  const QString& Msg)
{
    // The decoder's own service id wins; the default only fills in for an empty one.
    const QString service = ServiceID.isEmpty() ? m_defaultServiceID : ServiceID;
    emit NewMessage(Date, service, qint32(Level), MsgID, Msg);
}

void bdSerial::ReplyToSource(const QString& sReply) { m_link->SendString(sReply); }
