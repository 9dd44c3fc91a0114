// Wraps one decoder object so that nothing it throws reaches the serial source control.
#pragma once

#include "Common/Components/SerialSource/serialinterfaces.h"

#include <memory>

class CPlugin : public ISerialDecoder {
public:
    explicit CPlugin(std::unique_ptr<ISerialDecoder> decoder);
    ~CPlugin() override;

    void DecodeMessage(const QDateTime& Date, MessageGuid& MsgID, const QString& Msg) override;   // failures ignored
    QString Name() override;               // "" on failure
    ISerialSource* SerialSource() override;   // nullptr on failure
    void setSerialSource(ISerialSource* source) override;   // failures ignored
    QString MessageDelimiter() override;   // "" on failure

private:
    std::unique_ptr<ISerialDecoder> m_decoder;
};
