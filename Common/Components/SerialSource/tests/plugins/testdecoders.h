// Decoders of the test plug-in libraries. A line decoder translates each message as it is; a
// message "@ID rest" carries its own service, "PING" is answered "PONG", "WHO" names the object.
#pragma once

#include "Common/Components/SerialSource/serialinterfaces.h"

#include <atomic>
#include <stdexcept>

// Supplies decoders by program ID: makeTestDecoder creates a line decoder with a fixed name and
// delimiter, or a decoder that throws from each method. A line decoder ignores messages until
// setSerialSource has given it a source, then answers through that source with a reply or a
// translation. The counter here is shared by the line decoders, which take their instance number
// from it when constructed.
inline std::atomic<int> g_testDecoderInstances{0};

class TestLineDecoder : public ISerialDecoder {
public:
    TestLineDecoder(QString name, QString delimiter) : m_name(std::move(name)), m_delimiter(std::move(delimiter)) {}
    void DecodeMessage(const QDateTime& Date, MessageGuid& MsgID, const QString& Msg) override
    {
        if (!m_source)
            return;
        if (Msg == QLatin1String("PING")) {
            m_source->ReplyToSource(QStringLiteral("PONG"));
            return;
        }
        QString service;
        QString text = Msg;
        if (text.startsWith(QLatin1Char('@'))) {
            const qsizetype blank = text.indexOf(QLatin1Char(' '));
            // "@ID rest" has its blank at index 3, so two characters from index 1 give "ID" and
            // the text becomes "rest". With no blank, "@ID" still names the service but leaves the
            // text empty.
            service = text.mid(1, blank < 0 ? -1 : blank - 1);
            text = blank < 0 ? QString() : text.mid(blank + 1);
        }
        // Tested after the prefix is cut off, so "@ID WHO" is answered as well.
        if (text == QLatin1String("WHO"))
            text = QStringLiteral("instance %1").arg(m_instance);
        m_source->MessageTranslation(Date, MsgID, service, Basic, text);
    }
    QString Name() override { return m_name; }
    ISerialSource* SerialSource() override { return m_source; }
    void setSerialSource(ISerialSource* source) override { m_source = source; }
    QString MessageDelimiter() override { return m_delimiter; }

private:
    QString m_name;
    QString m_delimiter;
    ISerialSource* m_source = nullptr;
    int m_instance = ++g_testDecoderInstances;
};

class TestThrowingDecoder : public ISerialDecoder {
public:
    void DecodeMessage(const QDateTime&, MessageGuid&, const QString&) override { throw std::runtime_error("decode"); }
    QString Name() override { throw std::runtime_error("name"); }
    ISerialSource* SerialSource() override { throw std::runtime_error("source"); }
    void setSerialSource(ISerialSource*) override { throw std::runtime_error("source"); }
    // Throws an int, which a handler for std::exception does not catch.
    QString MessageDelimiter() override { throw 42; }
};

inline ISerialDecoder* makeTestDecoder(const QString& progId)
{
    if (progId == QLatin1String("Test.CR"))
        return new TestLineDecoder(QStringLiteral("CR decoder"), QStringLiteral("\r"));
    if (progId == QLatin1String("Test.Pair"))
        return new TestLineDecoder(QStringLiteral("Pair decoder"), QStringLiteral("<>"));
    if (progId == QLatin1String("Test.Twice"))
        return new TestLineDecoder(QStringLiteral("Twice decoder"), QStringLiteral("\n"));
    if (progId == QLatin1String("Test.Throw"))
        return new TestThrowingDecoder;
    return nullptr;
}
