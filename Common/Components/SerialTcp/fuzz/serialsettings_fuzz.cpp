// Fuzz target: any text as the serial port's Settings string. A string that is taken must read
// back the same after a round trip through its normal form.
#include "Common/Components/DlsLink/fuzz/fuzzsupport.h"
#include "Common/Components/SerialTcp/serialportsettings.h"
#include "platform/errors/raisederror.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const SerialPortSettings s = SerialPortSettings::Parse(text);
        const SerialPortSettings again = SerialPortSettings::Parse(s.text());
        if (again.text() != s.text() || s.dataBits < 5 || s.dataBits > 8 || s.baud <= 0)
            std::abort();
    } catch (const RaisedError& e) {
        if (e.Number != 380)
            std::abort();
    }
    return 0;
}
