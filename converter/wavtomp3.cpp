// A PCM WAV into MP3 of the same rate and channels with libmp3lame alone, written as the full
// conversion's writer writes: under a claimed "..<name>.part.part" beside the destination, synced
// to the disk and renamed over it once complete, nothing left under either name on failure. Plain C++ and POSIX: this runs at every
// segment close, and a Qt start-up cost more page faults than the encoder's own working set.
#include "converter/wavtomp3.h"
#include "shared/audiofiles/convcore/durablefile.h"
#include "shared/audiofiles/convcore/partname.h"
#include "shared/audiofiles/convcore/switchline.h"
#include "shared/audiofiles/convcore/wavheader.h"

#include <lame/lame.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static_assert(std::endian::native == std::endian::little, "WAV samples are read as they lie in the file");

namespace {

using std::string_view;

constexpr int kTypeMP3 = 4;

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool equalNoCase(string_view a, string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return asciiLower(x) == asciiLower(y);
           });
}

bool endsWithNoCase(string_view text, string_view suffix)
{
    return text.size() >= suffix.size() && equalNoCase(text.substr(text.size() - suffix.size()), suffix);
}

bool isOneOf(int value, std::initializer_list<int> values)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

std::string errnoText()
{
    return std::strerror(errno);
}

// Well-formed UTF-8: no stray or overlong sequences, no surrogates, nothing past U+10FFFF.
bool isUtf8(string_view text)
{
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const size_t length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        std::uint32_t c = length == 1 ? b : b & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (next & 0x3F);
        }
        static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < kLeast[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// A decimal number as the format text writes one; nothing else (signs other than '-', blanks,
// other digits) is taken here.
std::optional<long long> decimal(string_view text)
{
    const bool negative = !text.empty() && text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    long long n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return negative ? -n : n;
}

// A format text value as the format text escapes it: plain characters and %XX only.
bool isEscapedValue(string_view value)
{
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '%') {
            if (i + 2 >= value.size() || !std::isxdigit(static_cast<unsigned char>(value[i + 1]))
                || !std::isxdigit(static_cast<unsigned char>(value[i + 2])))
                return false;
            i += 2;
            continue;
        }
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.'
                           || c == '_' || c == '-' || c == '/' || c == ':' || c == '~' || c == '+' || c == ',';
        if (!plain)
            return false;
    }
    return true;
}

// The destination format from its text, when the text is one the program writes: "Key=value" parts
// between semicolons, known keys once each, no quotes, blanks or other bytes the full reader would
// trim, strip or fold.
bool readFormat(string_view text, WavToMp3::Request& request)
{
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= ' ' || u >= 0x7f || c == '"' || c == '\'')
            return false;
    }
    static constexpr std::array<string_view, 8> kKeys{"FormatType", "SampleRate", "Channels", "BitRate",
                                                      "BitsPerSample", "FormatTag", "ProfileNum", "ProfileFile"};
    std::array<bool, kKeys.size()> seen{};
    while (!text.empty()) {
        const size_t end = std::min(text.find(';'), text.size());
        const string_view part = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (part.empty())
            continue;
        const size_t eq = part.find('=');
        if (eq == string_view::npos || eq == 0)
            return false;
        const string_view key = part.substr(0, eq);
        const string_view value = part.substr(eq + 1);
        const auto k = std::find_if(kKeys.begin(), kKeys.end(), [&](string_view name) { return equalNoCase(key, name); });
        if (k == kKeys.end() || seen[size_t(k - kKeys.begin())])
            return false;
        seen[size_t(k - kKeys.begin())] = true;
        if (*k == "ProfileFile") {
            if (!isEscapedValue(value))
                return false;
            continue;
        }
        const std::optional<long long> n = decimal(value);
        if (!n || *n < INT_MIN || *n > INT_MAX)
            return false;
        if (*k == "FormatType")
            request.formatType = int(*n);
        else if (*k == "SampleRate")
            request.sampleRate = int(*n);
        else if (*k == "Channels") {
            if (*n < SHRT_MIN || *n > SHRT_MAX)
                return false;
            request.channels = int(*n);
        } else if (*k == "BitRate")
            request.kbps = int(*n);
    }
    return seen[0];
}

// An absolute path with nothing for the full conversion's path handling to clean up: no empty, "."
// or ".." part, no slash at the end.
bool isPlainAbsolute(string_view path)
{
    if (path.size() < 2 || path.front() != '/' || path.back() == '/')
        return false;
    size_t at = 1;
    while (at <= path.size()) {
        const size_t end = std::min(path.find('/', at), path.size());
        const string_view part = path.substr(at, end - at);
        if (part.empty() || part == "." || part == "..")
            return false;
        at = end + 1;
    }
    return true;
}

string_view folderOf(string_view path)
{
    const size_t slash = path.rfind('/');
    return slash == 0 ? string_view("/") : path.substr(0, slash);
}

string_view nameOf(string_view path)
{
    return path.substr(path.rfind('/') + 1);
}

// Layer III's bit rates for a sample rate (MPEG-1 rates, then the lower ones of MPEG-2 and 2.5);
// 0 takes the encoder's default.
bool mp3Has(int sampleRate, int kbps)
{
    if (kbps == 0)
        return true;
    if (isOneOf(sampleRate, {32000, 44100, 48000}))
        return isOneOf(kbps, {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320});
    return isOneOf(kbps, {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160});
}

class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    // Closes now, with close()'s own result.
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd;
};

// What the source's header says, when it is 16-bit PCM whose data lies wholly in the file: the
// first "fmt " chunk of the RIFF WAVE form and the first "data" chunk after it.
struct PcmSource {
    int sampleRate = 0;
    int channels = 0;
    std::int64_t dataOffset = 0;
    std::int64_t dataBytes = 0;
};

std::optional<PcmSource> readPcmHeader(int fd, std::int64_t fileSize)
{
    unsigned char head[12];
    if (fileSize < 12 || !WavHeader::ReadAt(fd, 0, head, 12) || !WavHeader::IsRiffWave(head))
        return std::nullopt;
    // A form whose size runs past the file (a file cut short) is searched up to the file's end.
    const std::int64_t end = std::min<std::int64_t>(fileSize, 8 + std::int64_t(WavHeader::U32(head + 4)));
    std::int64_t at = 12;
    // The chunk named id from `at` on.
    const auto find = [&](const char* id, WavHeader::Chunk* chunk) {
        while (at + 8 <= end) {
            if (!WavHeader::ReadChunk(fd, at, chunk))
                return false;
            if (chunk->is(id)) {
                at = chunk->next;
                return true;
            }
            if (chunk->next > end)
                return false;
            at = chunk->next;
        }
        return false;
    };
    WavHeader::Chunk chunk;
    unsigned char f[16];
    if (!find("fmt ", &chunk) || chunk.size < 16 || !WavHeader::ReadAt(fd, chunk.body, f, 16))
        return std::nullopt;
    const WavHeader::Format format = WavHeader::ParseFormat(f);
    PcmSource s;
    s.channels = int(format.channels);
    s.sampleRate = int(std::min<std::uint32_t>(format.sampleRate, INT_MAX));
    if (format.tag != 1 || format.bitsPerSample != 16 || (s.channels != 1 && s.channels != 2)
        || int(format.blockAlign) != 2 * s.channels || s.sampleRate <= 0)
        return std::nullopt;
    if (!find("data", &chunk))
        return std::nullopt;
    s.dataOffset = chunk.body;
    s.dataBytes = std::int64_t(chunk.size);
    // Sizes left at placeholders (a writer that did not finish) are the full conversion's to repair.
    if (s.dataBytes <= 0 || s.dataBytes % (2 * s.channels) != 0 || s.dataOffset + s.dataBytes > fileSize)
        return std::nullopt;
    return s;
}

// A temporary in the folder that no living writer claims: the full conversion recovers those first.
// The names come from the folder itself; only a temporary's name form is looked at further.
bool holdsLeftovers(const std::string& folder)
{
    const Fd dirFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.get() < 0)
        return true;
    DIR* dir = ::fdopendir(::dup(dirFd.get()));
    if (!dir)
        return true;
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
    while (const dirent* entry = ::readdir(dir)) {
        if (!PartName::IsPartName(entry->d_name))
            continue;
        if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN)
            continue;
        struct stat st {};
        if (::fstatat(dirFd.get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)
            || st.st_uid != ::geteuid())
            continue;
        const Fd part(::openat(dirFd.get(), entry->d_name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (part.get() < 0)
            return true;
        if (!PartName::ClaimedByWriter(part.get()))
            return true;   // nobody holds it: a leftover (the lock goes with the descriptor)
    }
    return false;
}

bool writeAll(int fd, const unsigned char* data, size_t bytes)
{
    while (bytes > 0) {
        const ssize_t n = ::write(fd, data, bytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        bytes -= size_t(n);
    }
    return true;
}

struct LameDeleter {
    void operator()(lame_global_flags* gf) const { lame_close(gf); }
};

// Frames read and encoded at a time: two of the encoder's granules. The encoder sizes its own
// input buffers to the largest call, and every page of a fresh process's buffers is a page fault:
// 8192 frames a call cost some 20 more faults per conversion than this, for the same instructions,
// while the extra reads from the page cache cost nothing beside the encoding.
constexpr int kFramesPerRead = 2304;
constexpr size_t kMp3Bytes = kFramesPerRead * 5 / 4 + 7200;   // the encoder's bound for a call's output

// Encodes the source's data into the open part file; an empty text on success. *noInfoFrame: the
// encoder writes no Info frame at this rate and bit rate (its frames are too small to hold one),
// which the full conversion's muxer makes in a frame of its own.
std::string encode(const WavToMp3::Plan& pcm, int in, int out, bool* noInfoFrame)
{
    std::unique_ptr<lame_global_flags, LameDeleter> gf(lame_init());
    if (!gf)
        return "The MP3 encoder could not be made";
    const std::unique_ptr<short[]> pcmIn(new short[size_t(kFramesPerRead) * 2]);
    const std::unique_ptr<unsigned char[]> mp3Out(new unsigned char[kMp3Bytes]);
    // As the codec library sets the encoder up: constant bit rate, joint stereo, its own quality.
    lame_set_in_samplerate(gf.get(), pcm.sampleRate);
    lame_set_out_samplerate(gf.get(), pcm.sampleRate);
    lame_set_num_channels(gf.get(), pcm.channels);
    lame_set_mode(gf.get(), pcm.channels == 2 ? JOINT_STEREO : MONO);
    lame_set_VBR(gf.get(), vbr_off);
    lame_set_brate(gf.get(), pcm.kbps);
    // The Info frame with the encoder's delay and padding: readers cut exactly the frames written.
    lame_set_bWriteVbrTag(gf.get(), 1);
    if (lame_init_params(gf.get()) < 0)
        return "The MP3 encoder refused " + std::to_string(pcm.sampleRate) + " Hz, " + std::to_string(pcm.channels)
               + " channel(s), " + std::to_string(pcm.kbps) + " kbit/s";

    // One pass from start to end: the page cache may read ahead and drop behind.
    ::posix_fadvise(in, off_t(pcm.dataOffset), off_t(pcm.dataBytes), POSIX_FADV_SEQUENTIAL);
    const int frameBytes = 2 * pcm.channels;
    std::int64_t done = 0;
    while (done < pcm.dataBytes) {
        const size_t want = size_t(std::min<std::int64_t>(pcm.dataBytes - done, std::int64_t(kFramesPerRead) * frameBytes));
        if (!WavHeader::ReadAt(in, pcm.dataOffset + done, pcmIn.get(), want))
            return "Reading the source failed at byte " + std::to_string(done) + " of " + std::to_string(pcm.dataBytes);
        done += std::int64_t(want);
        const int frames = int(want / size_t(frameBytes));
        const int n = pcm.channels == 2
            ? lame_encode_buffer_interleaved(gf.get(), pcmIn.get(), frames, mp3Out.get(), int(kMp3Bytes))
            : lame_encode_buffer(gf.get(), pcmIn.get(), pcmIn.get(), frames, mp3Out.get(), int(kMp3Bytes));
        if (n < 0)
            return "The MP3 encoder failed (code " + std::to_string(n) + ")";
        if (!writeAll(out, mp3Out.get(), size_t(n)))
            return "Writing the destination failed: " + errnoText();
    }
    const int n = lame_encode_flush(gf.get(), mp3Out.get(), int(kMp3Bytes));
    if (n < 0)
        return "The MP3 encoder failed at the end (code " + std::to_string(n) + ")";
    if (!writeAll(out, mp3Out.get(), size_t(n)))
        return "Writing the destination failed: " + errnoText();
    // The encoder left room for its Info frame at the start; now that the length is known, fill it.
    const size_t tagBytes = lame_get_lametag_frame(gf.get(), mp3Out.get(), kMp3Bytes);
    if (tagBytes == 0 || tagBytes > kMp3Bytes) {
        *noInfoFrame = true;
        return "The MP3 encoder gave no Info frame";
    }
    if (::pwrite(out, mp3Out.get(), tagBytes, 0) != ssize_t(tagBytes))
        return "Writing the destination failed: " + errnoText();
    return {};
}

}  // namespace

namespace WavToMp3 {

std::optional<Request> ReadRequest(int argc, const char* const* argv)
{
    if (argc != 4 && argc != 5)
        return std::nullopt;
    // The switches read here, in the order of `values`; any other is the full conversion's.
    static constexpr std::array<SwitchLine::Switch, 4> kSwitches{SwitchLine::Switch::SrcFile, SwitchLine::Switch::DstFile,
                                                                 SwitchLine::Switch::DstFormat, SwitchLine::Switch::PrxFile};
    std::array<std::optional<string_view>, 4> values;
    for (int i = 1; i < argc; ++i) {
        const string_view argument(argv[i]);
        if (SwitchLine::IsWholeLine(argument))
            return std::nullopt;
        const auto s = std::find(kSwitches.begin(), kSwitches.end(), SwitchLine::SwitchOf(argument));
        if (s == kSwitches.end())
            return std::nullopt;
        std::optional<string_view>& value = values[size_t(s - kSwitches.begin())];
        if (value)
            return std::nullopt;
        // A value in double quotes loses them; one without its closing quote is refused by the full
        // reader, as is an empty value. Quotes inside a value are the full reader's to keep.
        value = SwitchLine::Unquoted(argument.substr(SwitchLine::NameOf(*s).size()));
        if (!value || value->empty() || value->find('"') != string_view::npos)
            return std::nullopt;
    }
    if (!values[0] || !values[1] || !values[2])
        return std::nullopt;
    Request request;
    request.source = std::string(*values[0]);
    request.destination = std::string(*values[1]);
    if (!readFormat(*values[2], request))
        return std::nullopt;
    // The WMA profile file (the log processor names its own on every line) has no part in any other
    // format, but the full reader refuses a line whose file is not there, and reads its name as
    // UTF-8.
    if (values[3]) {
        struct stat profile {};
        if (!isUtf8(*values[3]) || ::stat(std::string(*values[3]).c_str(), &profile) != 0 || !S_ISREG(profile.st_mode))
            return std::nullopt;
        request.profileFile = std::string(*values[3]);
    }
    return request;
}

std::optional<Plan> PlanFor(int argc, const char* const* argv)
{
    const std::optional<Request> request = ReadRequest(argc, argv);
    if (!request || request->formatType != kTypeMP3)
        return std::nullopt;
    const Request& r = *request;
    if (!isOneOf(r.sampleRate, {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000})
        || (r.channels != 1 && r.channels != 2) || !mp3Has(r.sampleRate, r.kbps))
        return std::nullopt;
    // Every case the full conversion refuses or treats specially stays with it.
    if (!isPlainAbsolute(r.source) || !isPlainAbsolute(r.destination) || nameOf(r.source).size() <= 4
        || !endsWithNoCase(r.source, ".wav"))
        return std::nullopt;
    struct stat source {};
    struct stat destination {};
    struct stat folder {};
    const std::string folderPath(folderOf(r.destination));
    if (::lstat(r.source.c_str(), &source) != 0 || !S_ISREG(source.st_mode) || ::stat(folderPath.c_str(), &folder) != 0
        || !S_ISDIR(folder.st_mode))
        return std::nullopt;
    if (::lstat(r.destination.c_str(), &destination) == 0) {
        if (!S_ISREG(destination.st_mode) || (destination.st_dev == source.st_dev && destination.st_ino == source.st_ino))
            return std::nullopt;
    } else if (errno != ENOENT) {
        return std::nullopt;
    }
    const Fd in(::open(r.source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened {};
    if (in.get() < 0 || ::fstat(in.get(), &opened) != 0 || opened.st_dev != source.st_dev || opened.st_ino != source.st_ino)
        return std::nullopt;
    const std::optional<PcmSource> pcm = readPcmHeader(in.get(), std::int64_t(opened.st_size));
    if (!pcm || pcm->sampleRate != r.sampleRate || pcm->channels != r.channels)
        return std::nullopt;
    if (holdsLeftovers(folderPath))
        return std::nullopt;
    Plan plan;
    plan.source = r.source;
    plan.destination = r.destination;
    plan.sampleRate = pcm->sampleRate;
    plan.channels = pcm->channels;
    plan.kbps = r.kbps > 0 ? r.kbps : 128;
    plan.dataOffset = pcm->dataOffset;
    plan.dataBytes = pcm->dataBytes;
    return plan;
}

Outcome Copy(const Plan& plan, std::string* error)
{
    error->clear();
    // The encoder writes where the full conversion's writer writes: the temporary of the copy's
    // ".<name>.part", i.e. "..<name>.part.part". Recovery gives a ".<name>.part" its name as a
    // finished copy but removes the writer's temporary of one as a copy cut short, so a copy
    // killed at its time limit is never taken for the recording. A name too long for these forms,
    // or a copy's name already taken, is the full conversion's.
    const std::string copyName = PartName::Candidate(plan.destination, 1);
    const std::string part = copyName.empty() ? std::string() : PartName::Candidate(copyName, 1);
    if (part.empty())
        return Outcome::HandOver;
    struct stat taken {};
    if (::lstat(copyName.c_str(), &taken) == 0 || errno != ENOENT)
        return Outcome::HandOver;
    Fd out(PartName::OpenNew(part));
    if (out.get() < 0) {
        if (errno == EEXIST)
            return Outcome::HandOver;
        *error = "Cannot create the destination: " + errnoText();
        return Outcome::Failed;
    }
    // The writer's claim: recovery leaves a temporary alone while a flock is held on it. A second
    // descriptor keeps it over the checked close below, until the rename is done.
    std::string why;
    bool noInfoFrame = false;
    Fd claim;
    if (::fchmod(out.get(), 0600) != 0 || !PartName::TakeClaim(out.get()))
        why = "Cannot claim the temporary " + part + ": " + errnoText();
    if (why.empty()) {
        const Fd in(::open(plan.source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (in.get() < 0 || ::fstat(in.get(), &st) != 0)
            why = "Cannot read the source " + plan.source + ": " + errnoText();
        else if (!S_ISREG(st.st_mode) || std::int64_t(st.st_size) < plan.dataOffset + plan.dataBytes)
            why = "The source " + plan.source + " changed before it was read";
        else
            why = encode(plan, in.get(), out.get(), &noInfoFrame);
    }
    if (noInfoFrame) {
        // A file whose length nothing states: the full conversion makes it with its Info frame.
        ::unlink(part.c_str());
        return Outcome::HandOver;
    }
    // A finished recording is readable by the players, as the audio classes leave theirs.
    if (why.empty() && ::fchmod(out.get(), 0644) != 0)
        why = "Cannot make the destination readable: " + errnoText();
    // On the disk before it takes the destination's name: the caller deletes the source once it has.
    if (why.empty() && !DurableFile::Sync(out.get()))
        why = "Cannot write the destination to the disk: " + errnoText();
    if (why.empty()) {
        claim.reset(::fcntl(out.get(), F_DUPFD_CLOEXEC, 0));
        if (claim.get() < 0)
            why = "Cannot keep the claim on the temporary: " + errnoText();
    }
    if (!out.close() && why.empty())
        why = "Cannot complete the destination: " + errnoText();
    // rename() replaces an earlier destination in one step: readers see the old file or the new one.
    if (why.empty() && std::rename(part.c_str(), plan.destination.c_str()) != 0)
        why = "Cannot rename the copy to " + plan.destination;
    if (!why.empty()) {
        ::unlink(part.c_str());
        *error = why;
        return Outcome::Failed;
    }
    // The new name on the disk too. The copy itself is there, complete, so it keeps its name; the
    // failure keeps the source, which its caller would otherwise delete.
    if (!DurableFile::SyncFolderOf(plan.destination)) {
        *error = "Cannot write the folder of " + plan.destination + " to the disk: " + errnoText();
        return Outcome::Failed;
    }
    return Outcome::Copied;
}

}  // namespace WavToMp3
