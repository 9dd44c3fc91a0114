// Fuzz target: any text as a CommPortAddress, and GetToken from every start position.
#include "Common/Components/DlsLink/fuzz/fuzzsupport.h"
#include "Common/Components/SerialTcp/commaddress.h"

#include <cstdint>

namespace {
// Turns arbitrary Latin-1 text into an address, parses it and aborts when a port leaves 0-65535, a
// "/dev/" text is not serial, or a token outgrows its text.
QString pathOf(int n) { return QStringLiteral("/dev/ttyS%1").arg(n - 1); }
}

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
    const CommAddress::Parsed p = CommAddress::Parse(text, &pathOf);
    if (p.port < 0 || p.port > 65535)
        std::abort();
    if (!p.serial && text.startsWith(QLatin1String("/dev/")))
        std::abort();
    for (int start = -1; start <= text.size() + 1; ++start) {
        // GetToken leaves found alone when only blanks remain, so the starting value -5 is a legal
        // result; s must come back as at least 1.
        int s = start, found = -5;
        const QString t = CommAddress::GetToken(text, s, QStringLiteral(":"), found, true);
        if (s < 1 || t.size() > text.size() || found < -5 || found > text.size())
            std::abort();
    }
    return 0;
}
