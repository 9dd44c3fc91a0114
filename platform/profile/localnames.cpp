// File names as bytes.
#include "platform/profile/localnames.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// A byte that is not part of valid UTF-8 is kept as this value plus the byte, so 0xFF becomes
// U+DCFF. Valid UTF-8 never yields a lone low surrogate, which lets encode() tell the two apart.
constexpr char16_t kCarrier = 0xDC00;

// The length of the UTF-8 character at bytes[i], or 0 when bytes[i] does not start one (overlong
// forms, surrogates and values past U+10FFFF are no characters).
int utf8Length(const QByteArray& bytes, qsizetype i, char32_t* code)
{
    const auto at = [&bytes](qsizetype k) { return uchar(bytes.at(k)); };
    const uchar b = at(i);
    int n = 0;
    char32_t c = 0;
    if (b < 0x80) {
        *code = b;
        return 1;
    }
    // 0xC0 and 0xC1 could only start overlong forms, and bytes above 0xF4 only values past
    // U+10FFFF, so the ranges leave them out.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        c = b & 0x07;
    } else {
        return 0;
    }
    if (i + n > bytes.size())
        return 0;
    for (int k = 1; k < n; ++k) {
        const uchar cont = at(i + k);
        if ((cont & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (cont & 0x3F);
    }
    // Surrogates must be refused for the round trip too: ED B3 BF would decode to U+DCFF, and
    // encode() would turn that into the single byte FF.
    if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    *code = c;
    return n;
}

// A carried byte is a low surrogate on its own; one that follows a high surrogate is half of a
// character.
bool carriesByte(const QString& name, qsizetype i)
{
    const char16_t c = name.at(i).unicode();
    // Carried values start at U+DC80 because a byte below 0x80 is a character by itself.
    return c >= kCarrier + 0x80 && c <= kCarrier + 0xFF && !(i > 0 && name.at(i - 1).isHighSurrogate());
}

}  // namespace

QString LocalNames::decode(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        char32_t code = 0;
        const int n = utf8Length(bytes, i, &code);
        if (n == 0) {
            // Just one byte is consumed, so decoding resumes at the next: 61 E9 62 becomes 'a',
            // U+DCE9, 'b'.
            out.append(QChar(char16_t(kCarrier + uchar(bytes.at(i)))));
            ++i;
            continue;
        }
        out.append(QString::fromUcs4(&code, 1));
        i += n;
    }
    return out;
}

QByteArray LocalNames::encode(const QString& name)
{
    QByteArray out;
    out.reserve(name.size());
    qsizetype plainFrom = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (!carriesByte(name, i))
            continue;
        const char16_t c = name.at(i).unicode();
        // toUtf8() cannot turn a lone surrogate back into its byte, so the text between carried
        // bytes is converted in stretches and each byte is put in by hand: U+DCE9 less 0xDC00 is
        // E9.
        out += name.mid(plainFrom, i - plainFrom).toUtf8();
        out += char(c - kCarrier);
        plainFrom = i + 1;
    }
    out += name.mid(plainFrom).toUtf8();
    return out;
}

bool LocalNames::isPlain(const QString& name)
{
    for (qsizetype i = 0; i < name.size(); ++i)
        if (carriesByte(name, i))
            return false;
    return true;
}

// Each carried byte becomes one '_', so the length stays the same, but the result no longer
// encodes to the file's real name and two names may become equal.
QString LocalNames::plainForm(const QString& name)
{
    QString out = name;
    for (qsizetype i = 0; i < name.size(); ++i)
        if (carriesByte(name, i))
            out[i] = QLatin1Char('_');
    return out;
}

QStringList LocalNames::arguments(int argc, char** argv)
{
    QStringList out;
    for (int i = 1; i < argc; ++i)
        out << decode(QByteArray(argv[i]));
    return out;
}

// A plain name is used as the path itself. One with carried bytes is opened by its bytes and
// reached through its descriptor, so that m_path is plain text in both cases.
std::unique_ptr<ByteNamedFolder> ByteNamedFolder::open(const QString& name, bool create, QString* error)
{
    const QByteArray bytes = LocalNames::encode(name);
    if (create) {
        // Each missing folder on the way, by its bytes.
        for (qsizetype slash = bytes.indexOf('/', 1); ; slash = bytes.indexOf('/', slash + 1)) {
            // The search for a slash starts at 1, so a leading one gives no empty part: "/a/b"
            // makes "/a", then "/a/b".
            const QByteArray part = slash < 0 ? bytes : bytes.left(slash);
            // EEXIST also comes back when something other than a folder has the name; the checks
            // below catch that.
            if (!part.isEmpty() && ::mkdir(part.constData(), 0777) != 0 && errno != EEXIST) {
                if (error)
                    *error = QStringLiteral("cannot create %1: %2").arg(name, QString::fromLocal8Bit(std::strerror(errno)));
                return nullptr;
            }
            if (slash < 0)
                break;
        }
    }
    std::unique_ptr<ByteNamedFolder> folder(new ByteNamedFolder);
    if (LocalNames::isPlain(name)) {
        struct stat st {};
        if (::stat(bytes.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            if (error)
                *error = QStringLiteral("%1 is not a folder").arg(name);
            return nullptr;
        }
        folder->m_path = name;
        return folder;
    }
    // O_PATH needs no read permission on the folder itself, and O_DIRECTORY makes the open fail on
    // anything else.
    folder->m_fd = ::open(bytes.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder->m_fd < 0) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(name, QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    // The kernel leads this path to the open folder. It holds only in this process and while m_fd
    // is open, so the path must not be used after the object is gone.
    folder->m_path = QStringLiteral("/proc/self/fd/%1").arg(folder->m_fd);
    return folder;
}

ByteNamedFolder::~ByteNamedFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

}  // namespace platform
