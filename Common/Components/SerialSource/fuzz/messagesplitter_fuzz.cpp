// Fuzz target: serial text arriving in pieces, split at a delimiter. The first byte gives the
// delimiter's length (0-3) and the next bytes the delimiter; 0xFF ends a piece. Nothing may be
// lost or invented: messages, delimiters and the held text add up to what arrived.
#include "Common/Components/DlsLink/fuzz/fuzzsupport.h"
#include "Common/Components/SerialSource/messagesplitter.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1 << 21))
        return 0;
    const size_t dlen = data[0] % 4;
    if (size < 1 + dlen)
        return 0;
    const QString delimiter = QString::fromLatin1(reinterpret_cast<const char*>(data + 1), qsizetype(dlen));
    const QByteArray rest(reinterpret_cast<const char*>(data + 1 + dlen), qsizetype(size - 1 - dlen));
    MessageSplitter s;
    QString arrived, rebuilt;
    bool anyOverflow = false;
    for (const QByteArray& piece : rest.split('\xFF')) {
        const QString text = QString::fromLatin1(piece);
        arrived += text;
        bool overflow = false;
        const QStringList messages = s.take(text, delimiter, overflow);
        anyOverflow = anyOverflow || overflow;
        for (const QString& m : messages)
            rebuilt += m + delimiter;
        if (s.pending().size() > MessageSplitter::kMaxPending)
            std::abort();
    }
    if (!anyOverflow && rebuilt + s.pending() != arrived)
        std::abort();
    return 0;
}
