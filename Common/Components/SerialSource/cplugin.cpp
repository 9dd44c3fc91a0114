// The decoder wrapper.
#include "Common/Components/SerialSource/cplugin.h"

#include "shared/general/bdgeneral.h"

namespace {

void note(const char* member)
{
    WriteDebugLog(QStringLiteral("CPlugin.%1: the decoder failed").arg(QLatin1String(member)), dlProcedure);
}

}  // namespace

CPlugin::CPlugin(std::unique_ptr<ISerialDecoder> decoder) : m_decoder(std::move(decoder)) {}

CPlugin::~CPlugin()
{
    try {
        m_decoder.reset();
    } catch (...) {
        note("Release");
    }
}

void CPlugin::DecodeMessage(const QDateTime& Date, MessageGuid& MsgID, const QString& Msg)
{
    try {
        if (m_decoder)
            m_decoder->DecodeMessage(Date, MsgID, Msg);
    } catch (...) {
        note("DecodeMessage");
    }
}

QString CPlugin::Name()
{
    try {
        return m_decoder ? m_decoder->Name() : QString();
    } catch (...) {
        note("Name");
        return QString();
    }
}

ISerialSource* CPlugin::SerialSource()
{
    try {
        return m_decoder ? m_decoder->SerialSource() : nullptr;
    } catch (...) {
        note("SerialSource");
        return nullptr;
    }
}

void CPlugin::setSerialSource(ISerialSource* source)
{
    try {
        if (m_decoder)
            m_decoder->setSerialSource(source);
    } catch (...) {
        note("SerialSource");
    }
}

QString CPlugin::MessageDelimiter()
{
    try {
        return m_decoder ? m_decoder->MessageDelimiter() : QString();
    } catch (...) {
        note("MessageDelimiter");
        return QString();
    }
}
