// Wave format record bytes, the PCM-only memory format rule and the default event sink.
#include <gtest/gtest.h>

#include <QList>

#include "shared/general/cbderr.h"
#include "platform/errors/raisederror.h"
#include "shared/logtypes/iaudiofile.h"
#include "shared/logtypes/iaudioformat.h"

namespace {

// The values make byte order and field places visible: 0x01020304 must come out as 04 03 02 01,
// and 44100, which is 0xAC44, as 44 AC 00 00. The widths add up to 2 + 2 + 4 + 4 + 2 + 2 + 2 = 18
// bytes, so padding inside the record would show as a longer string.
TEST(WaveFormatRecord, EighteenLittleEndianBytes)
{
    WaveFormatRecord r;
    r.wFormatTag = 0x0011;
    r.nChannels = 2;
    r.nSamplesPerSec = 44100;
    r.nAvgBytesPerSec = 0x01020304;
    r.nBlockAlign = 0x0800;
    r.wBitsPerSample = 4;
    r.cbSize = 0x0102;
    const QByteArray expected = QByteArray::fromHex("1100" "0200" "44AC0000" "04030201" "0008" "0400" "0201");
    EXPECT_EQ(r.toBytes().toHex(), expected.toHex());
    WaveFormatRecord back;
    // Decoding starts from the hand-written bytes and not from the output of toBytes, so the same
    // mistake made in both directions cannot cancel itself out.
    ASSERT_TRUE(WaveFormatRecord::fromBytes(expected, &back));
    EXPECT_EQ(back, r);
    // One byte short of a record must be refused through the return value.
    EXPECT_FALSE(WaveFormatRecord::fromBytes(expected.left(17), &back));
}

// The derived fields follow from 16-bit samples: block align is channels * 2 and the byte rate is
// rate * block align. For 44100 Hz stereo that is 2 * 2 = 4 and 44100 * 4 = 176400; for 22050 Hz
// mono it is 2 and 44100.
TEST(WaveFormatRecord, PcmFactoryIsConsistent)
{
    const struct {
        quint32 rate;
        quint16 channels;
        quint16 align;
        quint32 avg;
    } cases[] = {{44100, 2, 4, 176400}, {22050, 1, 2, 44100}, {48000, 2, 4, 192000}};
    for (const auto& c : cases) {
        const WaveFormatRecord r = WaveFormatRecord::pcm(c.rate, c.channels);
        EXPECT_TRUE(r.isPcm());
        EXPECT_EQ(r.wBitsPerSample, 16);
        EXPECT_EQ(r.nBlockAlign, c.align);
        EXPECT_EQ(r.nAvgBytesPerSec, c.avg);
        EXPECT_EQ(r.cbSize, 0);
    }
}

// The smallest audio object implementing both interfaces in one object, as the audio classes do:
// it checks that the interfaces fit together and the memory format rule every class inherits.
class DualAudio : public IAudioFile, public IAudioFormat {
public:
    // IAudioFormat
    void SaveFormat(const QString&, const QString&) override {}
    void LoadFormat(const QString&, const QString&) override {}
    qint32 FormatType() const override { return 2; }
    // The size is seconds * frames per second * 4, the same fixed block align that GetBlockAlign
    // reports. Period is widened first so that the product is computed in double.
    double DataSize(float Period) const override { return double(Period) * m_common.SampleRate() * 4; }
    // The whole object is copied, so a copy asked for as a format also carries the wave record and
    // the parent pointer. CopyFile does the same, which is why either copy can be cast to the
    // other interface.
    std::shared_ptr<IAudioFormat> CopyFormat() const override { return std::make_shared<DualAudio>(*this); }
    QString Description() const override { return QStringLiteral("test"); }
    qint32 SampleRate() const override { return m_common.SampleRate(); }
    qint16 Channels() const override { return m_common.Channels(); }
    // dynamic_cast gives null both for a null argument and for an object of another class, so both
    // count as a different format.
    bool IsSameFormat(const IAudioFormat* o) const override
    {
        const auto* other = dynamic_cast<const DualAudio*>(o);
        return other && other->m_common == m_common;
    }
    ::CommonFormat CommonFormat() const override { return m_common; }
    // The leading :: names the type, because inside this class the plain name finds the
    // CommonFormat() method. This override also hides the base's other overloads, which the using
    // declaration below brings back for callers that hold a DualAudio.
    void setCommonFormat(const ::CommonFormat& f) override { m_common = f; }
    using IAudioFormat::setCommonFormat;
    qint32 GetBlockAlign() const override { return 4; }

    // IAudioFile
    IAudioFileEventSink* Parent() const override { return m_parent; }
    void setParent(IAudioFileEventSink* p) override { m_parent = p; }
    QString AudioFileName() const override { return {}; }
    void setAudioFileName(const QString&) override {}
    double BufLenSecs() const override { return 1.0; }
    void setBufLenSecs(double) override {}
    bool AudioOpen() const override { return false; }
    QString RecordedFileName() const override { return {}; }
    WaveFormatRecord MemFormat() const override { return m_format; }
    std::shared_ptr<IAudioFile> CopyFile() const override { return std::make_shared<DualAudio>(*this); }
    qint32 WriteAudioData(const void*, qint32) override { return -1; }
    qint32 OpenAudioFile(const QString&, enFileMode) override { return -1; }
    qint32 CloseAudioFile() override { return -1; }
    void InitialiseCompression() override {}
    void TerminateCompression() override {}
    qint32 ReadAudioData(void*, float) override { return 0; }
    void SeekFraction(float) override {}
    double AudioLength() const override { return 0; }
    double CurrentPosition() const override { return -1; }
    bool HandleOutOfProcess() const override { return false; }
    QByteArray GetLeftOverBuffer() override { return {}; }
    void SetLeftOverBuffer(const void*, qint32) override {}
    // Counts the records that passed the check, so a test can tell a refusal from a record that
    // was stored and then put back.
    int stores = 0;

protected:
    // The inherited setMemFormat reaches this only with an accepted record. The class overrides
    // the storing step and leaves the check to the base, so the rule under test is the inherited
    // one.
    void storeMemFormat(const WaveFormatRecord& f) override
    {
        m_format = f;
        ++stores;
    }

private:
    WaveFormatRecord m_format;
    ::CommonFormat m_common;
    // A plain pointer that owns nothing: copies share the same sink, and the sink has to outlive
    // its use through any of them.
    IAudioFileEventSink* m_parent = nullptr;
};

TEST(MemFormat, NonPcmIsRefusedAndTheOldRecordKept)
{
    DualAudio h;
    const WaveFormatRecord pcm = WaveFormatRecord::pcm(44100, 2);
    h.setMemFormat(pcm);
    EXPECT_EQ(h.stores, 1);

    for (quint16 tag : {quint16(0), quint16(2), quint16(17), quint16(0xFFFE)}) {
        // The record is valid PCM apart from the tag set next, so the tag alone causes the
        // refusal.
        WaveFormatRecord bad = WaveFormatRecord::pcm(22050, 1);
        bad.wFormatTag = tag;
        try {
            h.setMemFormat(bad);
            ADD_FAILURE() << "tag " << tag << " accepted";
        } catch (const RaisedError& e) {
            // Number is signed and would compare as a negative value, hence the cast. The low part
            // 0x2710 is 10000, the offset checked in the Enumerations test.
            EXPECT_EQ(quint32(e.Number), 0x80042710u);
            EXPECT_EQ(e.Number, errAllocMem);
            EXPECT_EQ(e.Source, QStringLiteral("MemFormat"));
            EXPECT_EQ(e.Description, QStringLiteral("The memory format must be PCM"));
        }
        EXPECT_EQ(h.MemFormat(), pcm);
    }
    // Still the one store from the first call: the four refused tags never got as far as
    // storeMemFormat.
    EXPECT_EQ(h.stores, 1);
}

TEST(AudioInterfaces, OneObjectServesBothInterfaces)
{
    auto obj = std::make_shared<DualAudio>();
    CommonFormat cf;
    cf.setFormatType(2);
    cf.setSampleRate(22050);
    cf.setChannels(1);
    obj->setCommonFormat(cf);
    obj->setMemFormat(WaveFormatRecord::pcm(22050, 1));
    IAudioFileEventSink sink;
    obj->setParent(&sink);

    const std::shared_ptr<IAudioFormat> format = obj;
    const std::shared_ptr<IAudioFile> file = obj;
    const auto formatCopy = format->Copy();
    EXPECT_TRUE(format->IsSameFormat(formatCopy));
    EXPECT_FALSE(format->IsSameFormat(nullptr));
    const auto fileCopy = file->Copy();
    EXPECT_EQ(fileCopy->MemFormat(), obj->MemFormat());
    EXPECT_EQ(fileCopy->Parent(), &sink);
    // A copy made through one interface is usable through the other.
    EXPECT_TRUE(std::dynamic_pointer_cast<IAudioFile>(formatCopy));
    EXPECT_TRUE(std::dynamic_pointer_cast<IAudioFormat>(fileCopy));

    // The cast gives the null a type and so selects the overload that takes a pointer.
    format->setCommonFormat(static_cast<const CommonFormat*>(nullptr));   // no object: nothing changes
    EXPECT_EQ(format->SampleRate(), 22050);
    EXPECT_EQ(format->CommonFormat(), cf);
}

// A program's sink, installed as an audio object's parent, receives each warning whole through
// the interface the audio classes call; the plain sink takes the same call and drops it.
TEST(EventSink, WarningsReachTheSinkAProgramInstalls)
{
    struct RecordingSink : IAudioFileEventSink {
        QList<CBDErr> got;
        void NonFatalError(const CBDErr& w) override { got.append(w); }
    };
    RecordingSink recording;
    IAudioFileEventSink plain;
    CBDErr w;
    w.LoadInfo(lawDeleteFile, QStringLiteral("CAudioFileWMA.OpenWriteFile"), QStringLiteral("Cannot delete audio file:\nx"));
    // The cast gives both list elements the type IAudioFileEventSink*; with two different pointer
    // types the type of the braced list could not be deduced.
    for (IAudioFileEventSink* sink : {static_cast<IAudioFileEventSink*>(&recording), &plain}) {
        auto obj = std::make_shared<DualAudio>();
        obj->setParent(sink);
        const std::shared_ptr<IAudioFile> file = obj;
        ASSERT_EQ(file->Parent(), sink);
        EXPECT_NO_THROW(file->Parent()->NonFatalError(w));
    }
    // The loop sent two warnings, one to each sink, so exactly one belongs here.
    ASSERT_EQ(recording.got.size(), 1);
    EXPECT_EQ(recording.got.first().Number, qint32(lawDeleteFile));
    EXPECT_EQ(recording.got.first().Source, QStringLiteral("CAudioFileWMA.OpenWriteFile"));
    EXPECT_EQ(recording.got.first().description, QStringLiteral("Cannot delete audio file:\nx"));
}

// Written out, 10000 is 0x2710, so errFailedWrite at 0x80042714 lies at offset 10004 and
// errCyclicDirectoryLink at offset 2. Callers compare these numbers, so renumbering an enumerator
// breaks them.
TEST(Enumerations, NumbersAreTheInterfaceErrorBasePlusOffsets)
{
    EXPECT_EQ(quint32(errAllocMem), 0x80040000u + 10000);
    EXPECT_EQ(quint32(errRecordBuffer), 0x80040000u + 10006);
    EXPECT_EQ(quint32(errFailedWrite), 0x80042714u);
    EXPECT_EQ(lawFailedWrite, 6);
    EXPECT_EQ(fmWrite, 1);
    EXPECT_EQ(mltSerial, 4);
    EXPECT_EQ(ddhNeither, 2);
    EXPECT_EQ(quint32(errCyclicDirectoryLink), 0x80040002u);
}

}  // namespace
