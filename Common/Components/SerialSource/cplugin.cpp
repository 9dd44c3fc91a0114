// The decoder wrapper.
#include "Common/Components/SerialSource/cplugin.h"

#include "platform/errors/guard.h"
#include "shared/general/bdgeneral.h"

#include <utility>

namespace {

// One call into the plug-in's decoder: whatever it throws is noted and stops here.
template <typename Body>
void call(const char* member, Body&& body)
{
    // The member name is captured as a plain pointer, so it must outlive the call; the callers in
    // this class pass string literals.
    platform::guarded(std::forward<Body>(body), [member](const platform::CaughtError& e) {
        WriteDebugLog(QStringLiteral("CPlugin.%1: the decoder failed: %2").arg(QLatin1String(member), e.description), dlProcedure);
    });
}

}  // namespace

CPlugin::CPlugin(std::unique_ptr<ISerialDecoder> decoder) : m_decoder(std::move(decoder)) {}

CPlugin::~CPlugin()
{
    // Released by hand inside the guard, because an exception that left this destructor would end
    // the program. The pointer is empty afterwards, so its own destructor has nothing left to do.
    call("Release", [this] { m_decoder.reset(); });
}

void CPlugin::DecodeMessage(const QDateTime& Date, MessageGuid& MsgID, const QString& Msg)
{
    call("DecodeMessage", [&] {
        if (m_decoder)
            m_decoder->DecodeMessage(Date, MsgID, Msg);
    });
}

QString CPlugin::Name()
{
    // Set up outside the guarded call, so a decoder that throws leaves it empty and the caller
    // still gets a valid result. The other getters work the same way.
    QString name;
    call("Name", [&] {
        if (m_decoder)
            name = m_decoder->Name();
    });
    return name;
}

ISerialSource* CPlugin::SerialSource()
{
    ISerialSource* source = nullptr;
    call("SerialSource", [&] {
        if (m_decoder)
            source = m_decoder->SerialSource();
    });
    return source;
}

void CPlugin::setSerialSource(ISerialSource* source)
{
    call("SerialSource", [&] {
        if (m_decoder)
            m_decoder->setSerialSource(source);
    });
}

QString CPlugin::MessageDelimiter()
{
    QString delimiter;
    call("MessageDelimiter", [&] {
        if (m_decoder)
            delimiter = m_decoder->MessageDelimiter();
    });
    return delimiter;
}
