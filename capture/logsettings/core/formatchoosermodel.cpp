// The audio format chooser's logic.
#include "capture/logsettings/core/formatchoosermodel.h"

#include <QLocale>

#include "capture/logsettings/core/encodersupport.h"
#include "capture/logsettings/core/logsettingsstrings.h"
#include "platform/widgetry/filesystem.h"
#include "shared/audiofiles/audioformattable.h"
#include "shared/audiofiles/caudionct.h"
#include "shared/audiofiles/caudionull.h"
#include "shared/audiofiles/caudiowma.h"
#include "shared/audiofiles/codeckit/wmaprofilefile.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/resstrings.h"
#include "shared/logtypes/iaudioformat.h"

namespace {

// Holds the choices of an audio format dialog and turns them into a format object. load fills the
// lists and has to come first, because SetInitialFormat looks an existing format's values up in
// them. Selections are kept as list positions, with -1 for none, and changes made through
// selectType and selectWmaProfile emit changed. okEnabled tells whether the chosen type's lists
// are complete, refusal whether the MPEG encoders can write the choice, and Format builds the
// result from the same selections.
FormatChooserModel::List rateList()
{
    FormatChooserModel::List list;
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    for (int rate : FormatChooserModel::sampleRates())
        list.items.append({english.toString(rate) + QStringLiteral("Hz"), rate});
    // A position in sampleRates(), not a rate: inserting a rate ahead of 44100 there would shift
    // this default.
    list.selected = 4;   // 44,100Hz
    return list;
}

FormatChooserModel::List bitRateList()
{
    FormatChooserModel::List list;
    for (int rate : FormatChooserModel::bitRates())
        list.items.append({QString::number(rate) + QStringLiteral(" kbps"), rate});
    // Found by value, so the default survives changes to the list as long as 128 stays in it.
    list.selected = list.indexOfValue(128);
    return list;
}
}

// Gives the first match, or -1. Callers store -1 as the selection, which then counts as nothing
// chosen; 22050 in the sample rates gives 2.
int FormatChooserModel::List::indexOfValue(int value) const
{
    for (int i = 0; i < items.size(); ++i) {
        if (items.at(i).value == value)
            return i;
    }
    return -1;
}

FormatChooserModel::FormatChooserModel(QObject* parent) : QObject(parent)
{
    AddLogSettingsStrings();
}

FormatChooserModel::~FormatChooserModel() = default;

// One list serves WAV, MP2 and MP3. 33075 and 96000 are in none of the encoder tables, so
// refusal() turns them down for the MPEG types while WAV is not checked there.
const QList<int>& FormatChooserModel::sampleRates()
{
    static const QList<int> rates = {8000, 11025, 22050, 33075, 44100, 48000, 96000};
    return rates;
}

// Shared by MP2 and MP3 at whatever sample rate, so it offers pairs that refusal() rejects later;
// 350 is in none of the encoder tables.
const QList<int>& FormatChooserModel::bitRates()
{
    static const QList<int> rates = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 350};
    return rates;
}

// Capitalises the first character after each space and lowers the rest, so "Audio for FM radio"
// becomes "Fm Radio".
QString FormatChooserModel::tidyProfileName(const QString& name)
{
    QString text = name;
    text.remove(QStringLiteral("Audio for "));
    QString result;
    bool wordStart = true;
    for (const QChar c : text) {
        result += wordStart ? c.toUpper() : c.toLower();
        wordStart = c.isSpace();
    }
    return result;
}

// A file set on the model wins, then the program's own, then the installed one.
QString FormatChooserModel::resolvedProfileFile() const
{
    if (!profileFile.isEmpty())
        return profileFile;
    const QString program = CAudioWMA::ProgramProfileFile();
    return program.isEmpty() ? CAudioWMA::InstalledProfileFile() : program;
}

void FormatChooserModel::load()
{
    WriteDebugLog(QStringLiteral("Start Form_Load"), dlProcedure, 1);
    WriteDebugLog(QStringLiteral("Setup Format Type combo"), dlDetail);
    // Starting from an empty list keeps a second load from doubling the entries.
    types = List();
    types.items.append({GetResString(2209), aftNoAudio});
    types.items.append({QStringLiteral("Windows WAV (WAV)"), aftWAV});
    // AllowWMA and AllowMP3 are read here only, so they must be set before load.
    if (AllowWMA)
        types.items.append({QStringLiteral("Windows Media Audio (WMA)"), aftWMA});
    types.items.append({QStringLiteral("MPEG Layer 2 (MP2)"), aftMP2});
    if (AllowMP3)
        types.items.append({QStringLiteral("MPEG Layer 3 (MP3)"), aftMP3});
    WriteDebugLog(QStringLiteral("Calling FillACMFormats(cboACMFormat)"), dlDetail);
    acmFormats = List();
    // The values 1 and 17 are the wave format tags of PCM and IMA ADPCM; SetInitialFormat matches
    // them against FormatTag, and Format hands them on.
    acmFormats.items.append({QStringLiteral("PCM (") + GetResString(2207) + QLatin1Char(')'), 1});
    acmFormats.items.append({QStringLiteral("IMA ADPCM (") + GetResString(2208) + QLatin1Char(')'), 17});
    acmFormats.selected = 1;
    WriteDebugLog(QStringLiteral("Calling FillSampleRates(cboWavSampleRate)"), dlDetail);
    wavRates = rateList();
    wavStereo = true;
    WriteDebugLog(QStringLiteral("Calling FillSampleRates(cboMP2SampleRate)"), dlDetail);
    mp2Rates = rateList();
    mp2Stereo = true;
    WriteDebugLog(QStringLiteral("Calling FillBitRates(cboMp2BitRate)"), dlDetail);
    mp2BitRates = bitRateList();
    WriteDebugLog(QStringLiteral("Calling FillSampleRates(cbomp3SampleRate)"), dlDetail);
    mp3Rates = rateList();
    mp3Stereo = true;
    WriteDebugLog(QStringLiteral("Calling FillBitRates(cbomp3BitRate)"), dlDetail);
    mp3BitRates = bitRateList();
    WriteDebugLog(QStringLiteral("Calling FillWMAProfiles(cboWMAProfile)"), dlDetail);
    fillWmaProfiles();
    // Comes last so that its changed signal finds the lists filled; fillWmaProfiles has already
    // emitted one before a type was chosen.
    selectType(0);
    WriteDebugLog(QStringLiteral("End Form_Load"), dlProcedure, 2);
}

void FormatChooserModel::fillWmaProfiles()
{
    wmaProfiles = List();
    const QString file = resolvedProfileFile();
    WriteDebugLog(QStringLiteral("Profile file: ") + file, dlDetail);
    codeckit::WmaProfileFile profiles;
    // A missing or unreadable file is not an error for the caller: the reason for a failed read
    // goes to the debug log, and the list gets whatever profiles holds.
    if (FileSystem::FileExists(file)) {
        WriteDebugLog(QStringLiteral("Load Prx file"), dlDetail);
        try {
            profiles.load(file);
        } catch (const std::exception& e) {
            WriteDebugLog(QStringLiteral("The WMA profile file cannot be read: ") + QString::fromUtf8(e.what()), dlDetail);
        }
    }
    for (const codeckit::WmaProfile& profile : profiles.profiles()) {
        if (profile.name.toLower().contains(QStringLiteral("video")))
            continue;
        // Keeps the profile's number as the value, because skipping video profiles makes list
        // positions differ from those in the file.
        wmaProfiles.items.append({tidyProfileName(profile.name), profile.number});
        // Without a break, the last 44100 Hz stereo profile wins. If there is none, the last
        // profile in the list is taken below.
        if (profile.sampleRate == 44100 && profile.channels == 2)
            wmaProfiles.selected = int(wmaProfiles.items.size()) - 1;
    }
    if (wmaProfiles.selected < 0 && !wmaProfiles.items.isEmpty())
        wmaProfiles.selected = int(wmaProfiles.items.size()) - 1;
    selectWmaProfile(wmaProfiles.selected);
}

// An index outside the list clears the selection. The description is a single space unless the
// profile is found.
void FormatChooserModel::selectWmaProfile(int index)
{
    wmaProfiles.selected = index >= 0 && index < wmaProfiles.items.size() ? index : -1;
    m_wmaDescription = QStringLiteral(" ");
    if (wmaProfiles.hasSelection()) {
        // The file is read again at each selection; if that fails, nothing is found and the
        // description stays blank.
        codeckit::WmaProfileFile profiles;
        try {
            profiles.load(resolvedProfileFile());
        } catch (const std::exception&) {
        }
        // The profile file carries no description: say what the profile records.
        if (const codeckit::WmaProfile* p = profiles.find(wmaProfiles.value())) {
            // The fixed locale gives the same digit grouping on each system. 44100 Hz, 2 channels
            // and 128000 bits per second read "44,100 Hz, stereo, 128 kbps".
            const QLocale english(QLocale::English, QLocale::UnitedStates);
            m_wmaDescription = english.toString(p->sampleRate) + QStringLiteral(" Hz, ")
                               + (p->channels == 1 ? QStringLiteral("mono") : QStringLiteral("stereo")) + QStringLiteral(", ")
                               + QString::number(p->bitRate / 1000) + QStringLiteral(" kbps");
        }
    }
    emit changed();
}

// Keeps m_page in step with the selected type, so a type should be changed through here and not by
// setting types.selected. The no-audio type has no page of its own.
void FormatChooserModel::selectType(int index)
{
    types.selected = index >= 0 && index < types.items.size() ? index : -1;
    switch (types.value()) {
    case aftWAV: m_page = PageWav; break;
    case aftWMA: m_page = PageWma; break;
    case aftMP2: m_page = PageMp2; break;
    case aftMP3: m_page = PageMp3; break;
    default: m_page = PageNone; break;
    }
    emit changed();
}

QString FormatChooserModel::tabCaption() const
{
    return types.hasSelection() ? types.items.at(types.selected).text : QString();
}

void FormatChooserModel::SetInitialFormat(const IAudioFormat* format)
{
    if (!format)
        return;
    const qint32 type = format->FormatType();
    const ::CommonFormat common = format->CommonFormat();
    switch (type) {
    case aftWAV:
        // A rate the list lacks, such as 16000, leaves no selection, and okEnabled stays false
        // until one is chosen.
        wavRates.selected = wavRates.indexOfValue(common.SampleRate());
        wavStereo = common.Channels() == 2;
        acmFormats.selected = acmFormats.indexOfValue(common.FormatTag());
        break;
    case aftWMA:
        if (const auto* wma = dynamic_cast<const CAudioWMA*>(format)) {
            const int index = wmaProfiles.indexOfValue(wma->ProfileNum());
            // Unlike the other types, an unknown profile number keeps the default that load
            // selected.
            if (index >= 0)
                selectWmaProfile(index);
        }
        break;
    case aftMP2:
        mp2Rates.selected = mp2Rates.indexOfValue(common.SampleRate());
        mp2Stereo = common.Channels() == 2;
        mp2BitRates.selected = mp2BitRates.indexOfValue(common.BitRate());
        break;
    case aftMP3:
        mp3Rates.selected = mp3Rates.indexOfValue(common.SampleRate());
        mp3Stereo = common.Channels() == 2;
        mp3BitRates.selected = mp3BitRates.indexOfValue(common.BitRate());
        break;
    default:
        break;
    }
    // The fields above are set without a signal, so this call, which emits changed, has to follow
    // them. A type that load left out, such as WMA without AllowWMA, ends with no type selected.
    selectType(types.indexOfValue(type));
}

bool FormatChooserModel::okEnabled() const
{
    if (!types.hasSelection())
        return false;
    // Only the lists of the chosen type count, so a gap on another page does not block OK. No
    // audio needs no further choice.
    switch (types.value()) {
    case aftWAV: return wavRates.hasSelection() && acmFormats.hasSelection();
    case aftWMA: return wmaProfiles.hasSelection();
    case aftMP2: return mp2Rates.hasSelection() && mp2BitRates.hasSelection();
    case aftMP3: return mp3Rates.hasSelection() && mp3BitRates.hasSelection();
    default: return true;
    }
}

// Separate from okEnabled: MP3 at 96000 Hz is a complete choice there, yet gets a refusal text
// here. Empty text means no objection.
QString FormatChooserModel::refusal() const
{
    switch (types.value()) {
    case aftMP2: return EncoderSupport::refusal(aftMP2, mp2Rates.value(), mp2BitRates.value(), mp2Stereo ? 2 : 1);
    case aftMP3: return EncoderSupport::refusal(aftMP3, mp3Rates.value(), mp3BitRates.value(), mp3Stereo ? 2 : 1);
    default: return QString();
    }
}

std::shared_ptr<IAudioFormat> FormatChooserModel::Format() const
{
    // Never build a format from a list without a selection: that choice is not complete.
    if (!okEnabled())
        return nullptr;
    switch (types.value()) {
    case aftWAV: {
        auto f = std::make_shared<CAudioNCT>();
        // WAV passes 0 as its bit rate and gives the format tag last; the MPEG types below pass
        // their bit rate and 0 as the tag.
        f->SetFileFormat(aftWAV, wavRates.value(), 0, wavStereo ? 2 : 1, acmFormats.value());
        return f;
    }
    case aftMP3: {
        auto f = std::make_shared<CAudioNCT>();
        f->SetFileFormat(aftMP3, mp3Rates.value(), mp3BitRates.value(), mp3Stereo ? 2 : 1, 0);
        return f;
    }
    case aftMP2: {
        auto f = std::make_shared<CAudioNCT>();
        f->SetFileFormat(aftMP2, mp2Rates.value(), mp2BitRates.value(), mp2Stereo ? 2 : 1, 0);
        return f;
    }
    case aftWMA: {
        auto f = std::make_shared<CAudioWMA>();
        f->setProfileNum(wmaProfiles.value());
        return f;
    }
    // Reached for the no-audio type, which gets a real object; a null pointer is kept for an
    // incomplete choice.
    default:
        return std::make_shared<CAudioNull>();
    }
}
