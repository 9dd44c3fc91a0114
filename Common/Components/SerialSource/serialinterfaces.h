// The decoder plug-in contract: a decoder (ISerialDecoder) turns one message into translations
// that it hands back through the source (ISerialSource). A plug-in library offers its decoder
// classes through ISerialDecoderFactory and describes them in its JSON metadata.
#pragma once

#include "shared/logtypes/messageguid.h"

#include <QDateTime>
#include <QString>
#include <QtPlugin>

enum MessageLevels : qint32 {
    Basic = 0,
    Advanced = 5,
    Engineer = 10,
};

class ISerialSource {
public:
    virtual ~ISerialSource() = default;
    virtual void MessageTranslation(const QDateTime& Date, MessageGuid& MsgID, const QString& ServiceID,
                                    MessageLevels Level, const QString& Msg) = 0;
    virtual void ReplyToSource(const QString& sReply) = 0;
};

class ISerialDecoder {
public:
    virtual ~ISerialDecoder() = default;
    // One message without its delimiter, its arrival time and a new identifier; the decoder answers,
    // at once or later, with any number of MessageTranslation calls.
    virtual void DecodeMessage(const QDateTime& Date, MessageGuid& MsgID, const QString& Msg) = 0;
    virtual QString Name() = 0;
    virtual ISerialSource* SerialSource() = 0;
    virtual void setSerialSource(ISerialSource* source) = 0;   // the source outlives the decoder
    virtual QString MessageDelimiter() = 0;   // read again for every arrival
};

// The object a plug-in library exports: it makes a decoder of one of its classes by program
// identifier (nullptr when it has none of that name). The caller owns the decoder.
class ISerialDecoderFactory {
public:
    virtual ~ISerialDecoderFactory() = default;
    virtual ISerialDecoder* CreateDecoder(const QString& progId) = 0;
};

// The decoder interface's identifier: the plug-in's Qt interface id, and the entry a class lists
// under "Interfaces" in the metadata.
#define ISerialDecoder_iid "{852C0D45-1BE4-4FF0-AF4F-2C3945295701}"
Q_DECLARE_INTERFACE(ISerialDecoderFactory, ISerialDecoder_iid)
