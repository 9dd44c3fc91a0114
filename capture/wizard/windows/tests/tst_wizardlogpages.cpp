// The log pages of the setup wizard (locations, details, audio source, review) in a real frame: values
// moved between the controls and the run, refusals, folders, and the pages a further log adds.
#include "Common/Components/WizardFrame/windows/wizardmanager.h"
#include "capture/wizard/windows/fralogcomplete.h"
#include "capture/wizard/windows/fralogname.h"
#include "capture/wizard/windows/fralogpaths.h"
#include "capture/wizard/windows/fralogrecord.h"
#include "capture/wizard/windows/frmwizard.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/systeminformation.h"
#include "platform/widgetry/windows/msgbox.h"
#include "platform/widgetry/windows/shelldialogs.h"
#include "platform/widgetry/windows/systemcolours.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/clogperiods.h"
#include "shared/logtypes/iaudioformat.h"
#include "testsupport/polling.h"
#include "testsupport/qtprinters.h"
#include "testsupport/screenshots.h"
#include "testsupport/testsandbox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextBlock>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <map>

namespace {

// Style keeps the raw flags of the box, so a test has to mask out the part it wants to compare.
struct ShownBox {
    QString text;
    int style = 0;
};

// A window holding a real frame, the run, its flow and the four log pages; every other page of the
// run is a blank frame. Message boxes and folder choosers are answered here.
class WizLogPagesHost : public WizardPageHost {
public:
    // These pages run without a capture program: no log is loaded.
    int GetLogCount() override { return 0; }
    // Null for any index, which agrees with the count of zero above.
    CLogRecorder* GetLogRecorder(int) override { return nullptr; }
    // FirstRun starts with one new log whose folder is derived from the base. EditLog adopts a
    // ready-made log 3 and builds the order for that log alone.
    enum Run { FirstRun, EditLog };

    // For FirstRun, base becomes the run's base folder; for EditLog it is the parent of the log's
    // own folder. The running flag has an effect in EditLog alone, where it marks the adopted log
    // as recording.
    explicit WizLogPagesHost(Run kind = FirstRun, const QString& base = QString(), bool running = false)
    {
        frame = new WizardManager(&window);
        // The flow works on this host's run and on the frame's own page order, so pages the flow
        // adds are the ones GoNext and GoBack walk through.
        flow = std::make_unique<WizardFlow>(run, frame->PageOrder());
        // The list type is spelled out because the four pointers have different types, and a plain
        // braced list would give the loop no common type to deduce.
        for (WizardPage* page : std::initializer_list<WizardPage*>{new FraLogPaths(*this, &window), new FraLogName(*this, &window),
                                                           new FraLogRecord(*this, &window),
                                                           new FraLogComplete(*this, &window)})
            pages[page->PageId()] = page;
        // The pages loaded and sized, then adopted, as the wizard window does.
        for (auto& [id, page] : pages)
            page->FormLoad();
        // Ids without a real page get an empty widget, so the frame can step through a whole run.
        // Such ids are absent from the pages map, and Page() returns null for them.
        for (qint32 id = 1; id <= 17; ++id) {
            QWidget* page = pages.count(id) ? pages[id] : new QWidget(&window);
            page->resize(frmWizard::PageSize(page, window.font()));
            frame->AddPage(id, page);
        }
        // The page is looked up through the frame's current entry at the moment of the signal. On
        // a blank page nothing is found and nothing is loaded.
        QObject::connect(frame, &WizardManager::LoadPage, [this](qint32 direction) {
            if (WizardPage* page = Page(frame->CurrentPage()->PageID()))
                page->LoadPage(direction);
        });
        // The cancel flag is passed on by reference, so a page that refuses its input can set it
        // and hold the frame where it is. Blank pages leave it untouched.
        QObject::connect(frame, &WizardManager::SavePage, [this](qint32 direction, bool& cancel) {
            if (WizardPage* page = Page(frame->CurrentPage()->PageID()))
                page->SavePage(direction, cancel);
        });
        // Each box is recorded and answered with OK at once, so no modal dialog stops a test. The
        // tests then read the boxes in the order they came.
        MessageBoxes::SetMsgBoxHandler([this](const QString& text, int style, const QString&) {
            boxes.push_back({text, style});
            return int(vbOK);
        });
        // The request is recorded before the answer is worked out, so cancelled choosers count in
        // requests as well.
        ShellDialogs::SetHook([this](const ShellDialogRequest& request) {
            requests.push_back(request);
            ShellDialogAnswer answer;
            // The test is for a null string, not an empty one: an empty but non-null answer would
            // count as an accepted choice.
            answer.accepted = !folderAnswer.isNull();
            answer.path = folderAnswer;
            return answer;
        });

        if (kind == FirstRun) {
            // The base has to be set before the automatic paths are assigned, because they are
            // built from it: log 1 gets the base plus "/Logger1".
            run.m_sBaseLogPath = base;
            flow->AddWizardLog();
            flow->AssignAutomaticLogPaths();
            flow->BuildFirstRunOrder();
        } else {
            CLog log;
            // Defaults are loaded before the number and name are set, so the values given here are
            // the ones that stand.
            log.LoadDefaults(-1);
            log.setlogNum(3);
            log.setName(QStringLiteral("Drive Time"));
            CStream stream;
            // The stream carries the same number as its log; the tests find the pair again at
            // index 3 of m_Logs.
            stream.setLogNum(3);
            stream.setLogPath(base + QStringLiteral("/Logger3"));
            stream.Running = running;
            flow->AdoptLog(log, stream);
            flow->BuildLogRunOrder();
        }
        // Starting comes after the order is built and the signals are connected, so the frame has
        // pages to walk and the first page can be loaded.
        frame->StartWizard(1);
        // The window fits the frame, as the wizard window does.
        window.setFixedSize(frame->size());
        window.show();
    }

    // Both handlers capture this host and are installed globally, so they must be removed before
    // it goes. Otherwise a later box or chooser would call into a destroyed object.
    ~WizLogPagesHost() override
    {
        MessageBoxes::SetMsgBoxHandler({});
        ShellDialogs::SetHook({});
    }

    WizardRunState& Run() override { return run; }
    WizardFlow& Flow() override { return *flow; }
    WizardManager* Frame() override { return frame; }
    // The delay lets the page change finish before the focus moves. The control is also the
    // timer's context, so the call is dropped if the control is destroyed first. Tests must
    // therefore poll for focus instead of checking it at once.
    void SetFocusLater(QWidget* control) override
    {
        QTimer::singleShot(50, control, [control] { control->setFocus(); });
    }
    // Null means a blank page. The signal handlers above test for it; control() does not.
    WizardPage* Page(qint32 pageId) override
    {
        const auto it = pages.find(pageId);
        return it == pages.end() ? nullptr : it->second;
    }

    qint32 currentId() const { return frame->CurrentPage()->PageID(); }
    // Next until the page is shown; false when the run refuses or ends before it.
    bool nextTo(qint32 id)
    {
        // A page that already has the wanted id ends the loop before any step, so a caller on log
        // 1's review page cannot use this to reach log 2's. The guard stops after 60 steps, well
        // above the 23 entries of a run with two logs.
        for (int guard = 0; guard < 60 && currentId() != id; ++guard) {
            // Entries are compared, not ids, because the same id occurs once per log. An unchanged
            // entry after GoNext means the step was refused or the run has ended.
            const auto before = frame->CurrentPage();
            frame->GoNext();
            if (frame->CurrentPage() == before)
                return false;
        }
        return currentId() == id;
    }
    // Finds a control by its object name and type. The id must be that of one of the four real
    // pages, since the page is used without a null check; an unknown name or a wrong type gives
    // null.
    template <typename T>
    T* control(qint32 pageId, const char* name)
    {
        return Page(pageId)->findChild<T*>(QString::fromLatin1(name));
    }
    // The ids in running order, repeated for each log that has its own set of pages.
    QList<qint32> order() const
    {
        QList<qint32> ids;
        for (const auto& page : frame->PageOrder()->pages())
            ids << page->PageID();
        return ids;
    }
    void shot(const QString& state) { testsupport::saveScreenshot(&window, QStringLiteral("WizardLogPages"), state); }

    // Declared first and so destroyed last: the widgets under this window are still there when the
    // flow and the run are gone, so a page's destructor must not reach for either.
    QWidget window;
    WizardManager* frame = nullptr;
    WizardRunState run;
    std::unique_ptr<WizardFlow> flow;
    // Plain pointers for lookup by id; the window's widget tree owns the pages.
    std::map<qint32, WizardPage*> pages;
    std::vector<ShownBox> boxes;
    std::vector<ShellDialogRequest> requests;
    QString folderAnswer;   // null: the chooser is cancelled
};

// Types a log name over the one a new log proposes.
void typeLogName(WizLogPagesHost& host, const QString& name)
{
    // The text arrives as key events, so the box handles it as a user's typing and not as a value
    // set by the program. The proposed name has to be cleared first, or the new one would be added
    // to it.
    auto* box = host.control<QLineEdit>(7, "txtLogName");
    box->clear();
    QTest::keyClicks(box, name);
}

// A click on a check box's or option button's indicator, where a person clicks it.
void clickIndicator(QAbstractButton* box)
{
    // Eight pixels in from the left edge at half height. The centre of a wide button with a short
    // label may lie beyond the part that reacts to a click.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

// Each test gets a temporary base folder ending in "Arvo" and two virtual capture devices, so the
// device list and the paths can be predicted on any machine.
class WizardLogPagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before a host is built, because a new log takes its default sound card while
        // the host sets up the run.
        platform::WaveDevices::setDeclarations(QStringLiteral("in:tone:440;in:ramp"));
        base = testsupport::makeTempFolder(QStringLiteral("base")) + QStringLiteral("/Arvo");
    }
    // The declarations are shared by the whole process, so they are put back for the tests that
    // follow.
    void TearDown() override { platform::WaveDevices::useDefaultDeclarations(); }
    QString base;
};

TEST_F(WizardLogPagesTest, LocationsPageChoosesTheBaseFolderOfEveryLog)
{
    WizLogPagesHost host(WizLogPagesHost::FirstRun, base);
    // A second log, to show that Next on the locations page renames more than one folder.
    host.flow->AddWizardLog();
    ASSERT_TRUE(host.nextTo(WizardPageId::LogPaths));
    auto* label = host.control<QLabel>(6, "lblBaseLogPath");
    EXPECT_EQ(label->text(), base);
    EXPECT_TRUE(host.control<QRadioButton>(6, "optAutoLogPath")->isChecked());
    host.shot(QStringLiteral("page6-automatic"));

    // A cancelled chooser changes nothing; a chosen folder replaces the label as it is.
    host.folderAnswer = QString();
    QTest::mouseClick(host.control<QPushButton>(6, "cmdBasePathBrowse"), Qt::LeftButton);
    EXPECT_EQ(label->text(), base);
    const QString other = testsupport::makeTempFolder(QStringLiteral("other"));
    host.folderAnswer = other;
    QTest::mouseClick(host.control<QPushButton>(6, "cmdBasePathBrowse"), Qt::LeftButton);
    // Two requests, since the cancelled one was recorded too. The second starts at the old base,
    // which shows that cancelling left the choice alone.
    ASSERT_EQ(host.requests.size(), 2u);
    EXPECT_EQ(host.requests.back().title, QStringLiteral("Select the path in which to place your logs"));
    EXPECT_EQ(host.requests.back().startFolder, base);
    EXPECT_EQ(label->text(), other);

    // Back keeps the old base folder; Next in automatic mode renames every log's folder.
    host.frame->GoBack();
    // The label already showed the new folder, but leaving backwards stores nothing: the run still
    // has the old base and the paths derived from it.
    EXPECT_EQ(host.run.m_sBaseLogPath, base);
    EXPECT_EQ(host.run.m_Logs[2].Stream->LogPath(), base + QStringLiteral("/Logger2"));
    ASSERT_TRUE(host.nextTo(WizardPageId::LogPaths));
    // Coming back to the page reloads the stored base into the label, so the folder has to be
    // chosen again before Next can store it.
    QTest::mouseClick(host.control<QPushButton>(6, "cmdBasePathBrowse"), Qt::LeftButton);
    ASSERT_TRUE(host.nextTo(WizardPageId::LogName));
    EXPECT_EQ(host.run.m_sBaseLogPath, other);
    EXPECT_EQ(host.run.m_Logs[1].Stream->LogPath(), other + QStringLiteral("/Logger1"));
    EXPECT_EQ(host.run.m_Logs[2].Stream->LogPath(), other + QStringLiteral("/Logger2"));
    // Automatic folders: the folder box and its Browse are greyed, the name button still works.
    auto* path = host.control<QLineEdit>(7, "txtLogPath");
    EXPECT_EQ(path->text(), other + QStringLiteral("/Logger1"));
    EXPECT_FALSE(path->isEnabled());
    EXPECT_FALSE(host.control<QPushButton>(7, "cmdBrowse")->isEnabled());
    // The greyed box takes the button face colour as its background, which is checked in the
    // palette's disabled group because the box is disabled here.
    EXPECT_EQ(path->palette().color(QPalette::Disabled, QPalette::Base), SystemColours::systemColour(SystemColours::ButtonFace));
    EXPECT_TRUE(host.control<QToolButton>(7, "cmdSeedPathWithName")->isEnabled());

    // Manual mode: the base folder greyed, the folder box open, the proposal kept on Next.
    host.frame->GoBack();
    ASSERT_EQ(host.currentId(), WizardPageId::LogPaths);
    clickIndicator(host.control<QRadioButton>(6, "optManualLogPath"));
    EXPECT_FALSE(host.control<QPushButton>(6, "cmdBasePathBrowse")->isEnabled());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), SystemColours::systemColour(SystemColours::ButtonShadow));
    host.shot(QStringLiteral("page6-manual"));
    host.folderAnswer = testsupport::makeTempFolder(QStringLiteral("ignored"));
    ASSERT_TRUE(host.nextTo(WizardPageId::LogName));
    // In manual mode the base stays as it was stored last, and the log keeps the path proposed
    // from it as an editable starting value.
    EXPECT_EQ(host.run.m_sBaseLogPath, other);
    EXPECT_TRUE(path->isEnabled());
    EXPECT_TRUE(host.control<QPushButton>(7, "cmdBrowse")->isEnabled());
    EXPECT_EQ(path->text(), other + QStringLiteral("/Logger1"));
}

TEST_F(WizardLogPagesTest, DetailsPageRefusalsStoreNothing)
{
    WizLogPagesHost host(WizLogPagesHost::FirstRun, base);
    ASSERT_TRUE(host.nextTo(WizardPageId::LogName));
    // A reference into the run, so the checks in the loop see what is stored at that moment. The
    // two values taken next are copies to compare against.
    const auto& entry = host.run.m_Logs[1];
    const QString before = entry.Stream->LogPath();
    const QString nameBefore = entry.Log->Name();
    auto* name = host.control<QLineEdit>(7, "txtLogName");
    auto* path = host.control<QLineEdit>(7, "txtLogPath");
    const QString need = QStringLiteral("You must enter both a name and a path for this log");
    const QString invalid = QStringLiteral("The entered log path is invalid");
    // Each case breaks one thing: no name, no folder, a folder on a drive that cannot be used, and
    // a folder under /proc, where none can be created. Missing input gives a critical box, an
    // unusable path an exclamation.
    const struct {
        QString name;
        QString folder;
        QString text;
        int style;
    } cases[] = {
        {QString(), before, need, vbCritical},
        {QStringLiteral("Morning Show"), QString(), need, vbCritical},
        {QStringLiteral("Morning Show"), QStringLiteral("E:\\New\\Deep\\Log1"), invalid, vbExclamation},
        {QStringLiteral("Morning Show"), QStringLiteral("/proc/arvo-wizard/Log1"), invalid, vbExclamation},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that exactly one box must come from this attempt.
        host.boxes.clear();
        name->setText(c.name);
        path->setText(c.folder);
        host.frame->GoNext();
        ASSERT_EQ(host.boxes.size(), 1u) << c.text.toStdString();
        EXPECT_EQ(host.boxes[0].text, c.text);
        // The mask 0x70 keeps the icon bits and drops the button flags: vbCritical is 0x10 and
        // vbExclamation 0x30.
        EXPECT_EQ(host.boxes[0].style & 0x70, c.style);
        EXPECT_EQ(host.currentId(), WizardPageId::LogName);
        EXPECT_EQ(host.run.m_iCurrentLog, 1);
        EXPECT_EQ(entry.Log->Name(), nameBefore);
        EXPECT_EQ(entry.Stream->LogPath(), before);
        EXPECT_EQ(name->text(), c.name);   // what was typed stays
    }
    host.shot(QStringLiteral("page7-refused"));
}

TEST_F(WizardLogPagesTest, DetailsPageNamesTheLogAndItsFolder)
{
    WizLogPagesHost host(WizLogPagesHost::FirstRun, base);
    ASSERT_TRUE(host.nextTo(WizardPageId::LogPaths));
    // Manual mode opens the folder box on the next page; in automatic mode it and its Browse
    // button would be greyed.
    clickIndicator(host.control<QRadioButton>(6, "optManualLogPath"));
    ASSERT_TRUE(host.nextTo(WizardPageId::LogName));
    EXPECT_EQ(host.run.m_iCurrentLog, 1);
    EXPECT_EQ(host.run.m_iCurrentOutput, -1);
    auto* name = host.control<QLineEdit>(7, "txtLogName");
    auto* path = host.control<QLineEdit>(7, "txtLogPath");
    EXPECT_EQ(path->text(), base + QStringLiteral("/Logger1"));
    EXPECT_EQ(name->maxLength(), 30);
    // The page asks for the focus through the host's delayed call, so it arrives a moment after
    // the page is shown.
    ASSERT_TRUE(testsupport::pollUntil([name] { return name->hasFocus(); }));

    EXPECT_EQ(name->text(), QStringLiteral("Logger Number 1"));
    typeLogName(host, QStringLiteral("Morning Show"));
    host.control<QPlainTextEdit>(7, "txtDescription")->clear();
    QTest::keyClicks(host.control<QPlainTextEdit>(7, "txtDescription"), QStringLiteral("Weekday breakfast"));
    // The button replaces the last folder of the path with the log's name and keeps the parent:
    // base/Logger1 becomes base/Morning Show.
    QTest::mouseClick(host.control<QToolButton>(7, "cmdSeedPathWithName"), Qt::LeftButton);
    EXPECT_EQ(path->text(), base + QStringLiteral("/Morning Show"));
    host.shot(QStringLiteral("page7-named"));

    // The chooser starts at the nearest existing folder; its answer is trimmed.
    const QString chosen = testsupport::makeTempFolder(QStringLiteral("chosen"));
    host.folderAnswer = QStringLiteral("  ") + chosen + QStringLiteral(" ");
    QTest::mouseClick(host.control<QPushButton>(7, "cmdBrowse"), Qt::LeftButton);
    EXPECT_EQ(host.requests.back().title, QStringLiteral("Select a location for the log"));
    // The proposal does not exist yet: the chooser starts at its parent.
    EXPECT_EQ(host.requests.back().startFolder, base);
    EXPECT_EQ(path->text(), chosen);
    QTest::mouseClick(host.control<QToolButton>(7, "cmdSeedPathWithName"), Qt::LeftButton);
    // The same rule applied to the chosen folder: its last part, "chosen", gives way to the name,
    // so the result is a sibling of that folder and not a child.
    const QString folder = QFileInfo(chosen).path() + QStringLiteral("/Morning Show");
    EXPECT_EQ(path->text(), folder);

    // Boxes select their whole text on focus; while the description has it, Enter is the description's.
    auto* description = host.control<QPlainTextEdit>(7, "txtDescription");
    const QString typed = description->toPlainText();
    // The limit of 2048 characters also holds for text set by the program: 3000 go in and 2048
    // remain. The typed text is put back afterwards for the later checks.
    description->setPlainText(QString(3000, QLatin1Char('x')));
    EXPECT_EQ(description->toPlainText().size(), 2048);
    description->setPlainText(typed);
    description->setFocus();
    ASSERT_TRUE(testsupport::pollUntil([description] { return description->hasFocus(); }));
    // The frame gives up its default button while the description has the focus, so Enter starts a
    // new line and does not go to the next page.
    EXPECT_FALSE(host.frame->Default());
    ASSERT_TRUE(testsupport::pollUntil([description] {
        return description->textCursor().selectedText() == QStringLiteral("Weekday breakfast");
    }));
    path->setFocus();
    ASSERT_TRUE(testsupport::pollUntil([path] { return path->hasFocus(); }));
    // Once the focus moves to a one-line box, the default button is back and Enter works for the
    // frame again.
    EXPECT_TRUE(host.frame->Default());
    EXPECT_TRUE(testsupport::pollUntil([path] { return path->selectedText() == path->text(); }));

    host.frame->GoNext();
    ASSERT_EQ(host.currentId(), WizardPageId::LogRecord);
    EXPECT_TRUE(host.boxes.empty());
    const auto& entry = host.run.m_Logs[1];
    EXPECT_EQ(entry.Log->Name(), QStringLiteral("Morning Show"));
    EXPECT_EQ(entry.Log->description, QStringLiteral("Weekday breakfast"));
    // A service name that is set already stays (a new log's is its default name).
    EXPECT_EQ(entry.Log->ZIRServiceName, QStringLiteral("Logger Number 1"));
    EXPECT_EQ(entry.Stream->LogPath(), folder);
    // The parent of the log's folder is kept beside the entry once the path has passed its check.
    EXPECT_EQ(entry.PathCheckParent, QFileInfo(chosen).path());
    EXPECT_FALSE(QFileInfo::exists(folder));   // the check removed the folder it made
    // Pages 7 to 15 of the log take its name; its review page keeps its own headline.
    for (const auto& page : host.flow->PagesOfLog(entry.Log))
        EXPECT_EQ(page->Headline(), page->PageID() == WizardPageId::LogComplete ? QStringLiteral("Logger 1")
                                                                                : QStringLiteral("Morning Show (Logger 1)"));
    EXPECT_EQ(host.frame->Headline(), QStringLiteral("Morning Show (Logger 1)"));

    // Back to page 7 and on again: the same log.
    host.frame->GoBack();
    EXPECT_EQ(host.currentId(), WizardPageId::LogName);
    // Going back and forth must not move the current log number on, although page 7 is entered a
    // second time.
    EXPECT_EQ(host.run.m_iCurrentLog, 1);
    EXPECT_EQ(name->text(), QStringLiteral("Morning Show"));
    host.frame->GoNext();
    EXPECT_EQ(host.run.m_iCurrentLog, 1);
}

TEST_F(WizardLogPagesTest, ClientFolderOfTheRunsBase)
{
    WizLogPagesHost host(WizLogPagesHost::FirstRun, base);
    ASSERT_TRUE(host.nextTo(WizardPageId::LogName));
    typeLogName(host, QStringLiteral("Morning Show"));
    ASSERT_TRUE(host.nextTo(WizardPageId::LogRecord));
    // The last folder of the base serves as the share name behind the computer's name, and the
    // log's folder follows it: a base of .../Arvo gives //NAME/Arvo/Logger1. Typing a new log name
    // leaves the folder at Logger1.
    EXPECT_EQ(host.run.m_Logs[1].Stream->DirLogPath,
              QStringLiteral("//") + SystemInformation::ComputerName() + QStringLiteral("/Arvo/Logger1"));
}

TEST_F(WizardLogPagesTest, AudioSourcePageChannelsAndDevices)
{
    WizLogPagesHost host(WizLogPagesHost::FirstRun, base);
    // Device numbers count from 1, while list positions count from 0: device 1 is the entry at
    // index 0.
    EXPECT_EQ(host.run.m_iDefaultSoundCard, 1);
    EXPECT_EQ(host.run.m_Logs[1].Stream->SoundCardDevNum(), 1);
    ASSERT_TRUE(host.nextTo(WizardPageId::LogName));
    typeLogName(host, QStringLiteral("Morning Show"));
    ASSERT_TRUE(host.nextTo(WizardPageId::LogRecord));
    auto* cards = host.control<QComboBox>(8, "cboSoundCard");
    auto* source = host.control<QComboBox>(8, "cboChannelSource");
    auto* channels = host.control<QLabel>(8, "lblChannels");
    auto* change = host.control<QPushButton>(8, "cmdChangeLogQuality");
    // At least two and not exactly two, because the machine's own devices may be listed after the
    // declared ones.
    ASSERT_GE(cards->count(), 2);
    EXPECT_EQ(cards->itemText(0), QStringLiteral("Virtual tone 440 Hz"));
    // The item data holds the device number that is stored in the stream, here 2 for the entry at
    // index 1.
    EXPECT_EQ(cards->itemData(1).toInt(), 2);
    EXPECT_EQ(cards->currentIndex(), 0);
    EXPECT_TRUE(cards->isEnabled());
    ASSERT_TRUE(testsupport::pollUntil([cards] { return cards->hasFocus(); }));

    // A new log is stereo: both channels, the source greyed.
    EXPECT_EQ(channels->text(), QStringLiteral("Stereo"));
    EXPECT_FALSE(source->isEnabled());
    EXPECT_EQ(source->currentText(), QStringLiteral("Both"));
    host.shot(QStringLiteral("page8-stereo"));
    // The button switches between stereo and mono. Mono opens the source list but leaves its
    // choice at Both until the user picks a side.
    QTest::mouseClick(change, Qt::LeftButton);
    EXPECT_EQ(channels->text(), QStringLiteral("Mono"));
    EXPECT_TRUE(source->isEnabled());
    EXPECT_EQ(source->currentText(), QStringLiteral("Both"));
    // The entries are Left, Right and Both in that order, and the position is stored as the
    // channel mode: Right gives 1, Both gives 2.
    source->setCurrentIndex(1);
    cards->setCurrentIndex(1);
    host.shot(QStringLiteral("page8-mono"));
    host.frame->GoNext();
    const auto& stream = *host.run.m_Logs[1].Stream;
    EXPECT_EQ(stream.Channels(), 1);
    EXPECT_EQ(stream.ChannelMode(), 1);
    EXPECT_EQ(stream.SoundCardDevNum(), 2);

    // Back: the stored choices are shown; stereo again stores both channels.
    host.frame->GoBack();
    EXPECT_EQ(source->currentText(), QStringLiteral("Right"));
    EXPECT_EQ(cards->currentIndex(), 1);
    // Switching to stereo overrides the stored Right, since a stereo log records both channels.
    QTest::mouseClick(change, Qt::LeftButton);
    EXPECT_EQ(channels->text(), QStringLiteral("Stereo"));
    EXPECT_EQ(source->currentText(), QStringLiteral("Both"));
    host.frame->GoBack();   // page 8 stores in either direction
    EXPECT_EQ(stream.ChannelMode(), 2);
    EXPECT_EQ(stream.Channels(), 2);
}

TEST_F(WizardLogPagesTest, AGoneDeviceSelectsTheFirstEntry)
{
    WizLogPagesHost host(WizLogPagesHost::FirstRun, base);
    // No entry carries device number 0, so the page finds no match and falls back to the first
    // one. Next then stores that entry's number, 1, in place of the 0.
    host.run.m_Logs[1].Stream->setSoundCardDevNum(0);
    ASSERT_TRUE(host.nextTo(WizardPageId::LogName));
    typeLogName(host, QStringLiteral("Morning Show"));
    ASSERT_TRUE(host.nextTo(WizardPageId::LogRecord));
    EXPECT_EQ(host.control<QComboBox>(8, "cboSoundCard")->currentIndex(), 0);
    host.frame->GoNext();
    EXPECT_EQ(host.run.m_Logs[1].Stream->SoundCardDevNum(), 1);
}

TEST_F(WizardLogPagesTest, NoCaptureDeviceGreysTheListsAndStoresNone)
{
    platform::WaveDevices::setDeclarations(QString());
    if (platform::WaveDevices::inputCount() > 0)
        GTEST_SKIP() << "this machine has capture devices of its own";
    WizLogPagesHost host(WizLogPagesHost::FirstRun, base);
    // With no device to offer, -1 stands for none, both as the run's default and in the new log.
    EXPECT_EQ(host.run.m_iDefaultSoundCard, -1);
    EXPECT_EQ(host.run.m_Logs[1].Stream->SoundCardDevNum(), -1);
    ASSERT_TRUE(host.nextTo(WizardPageId::LogName));
    typeLogName(host, QStringLiteral("Morning Show"));
    ASSERT_TRUE(host.nextTo(WizardPageId::LogRecord));
    EXPECT_FALSE(host.control<QComboBox>(8, "cboSoundCard")->isEnabled());
    EXPECT_FALSE(host.control<QLabel>(8, "lblSoundcard")->isEnabled());
    // Mono would normally open the source list. Without a device it has to stay greyed.
    QTest::mouseClick(host.control<QPushButton>(8, "cmdChangeLogQuality"), Qt::LeftButton);
    EXPECT_FALSE(host.control<QComboBox>(8, "cboChannelSource")->isEnabled());
    host.shot(QStringLiteral("page8-no-device"));
    host.frame->GoNext();
    EXPECT_EQ(host.run.m_Logs[1].Stream->SoundCardDevNum(), -1);
}

// The bold and italic runs of the summary box, read from the document's own formats.
QStringList styledRuns(QTextEdit* box, bool bold)
{
    QStringList runs;
    // A fragment is a stretch of text with one character format, so a label and the plain value
    // after it come out as separate runs.
    for (QTextBlock block = box->document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const bool styled = bold ? f.charFormat().fontWeight() >= QFont::Bold : f.charFormat().fontItalic();
            if (styled)
                runs << f.text();
        }
    return runs;
}

TEST_F(WizardLogPagesTest, ReviewPageSummaryAndAnotherLog)
{
    WizLogPagesHost host(WizLogPagesHost::FirstRun, base);
    ASSERT_TRUE(host.nextTo(WizardPageId::LogName));
    typeLogName(host, QStringLiteral("Morning Show"));
    ASSERT_TRUE(host.nextTo(WizardPageId::LogRecord));
    // One click makes the log mono, and index 0 picks Left, which is what the summary's "Capture
    // Left" line shows.
    QTest::mouseClick(host.control<QPushButton>(8, "cmdChangeLogQuality"), Qt::LeftButton);
    host.control<QComboBox>(8, "cboChannelSource")->setCurrentIndex(0);
    // One output and no silence detection keep the summary down to the lines spelled out in the
    // expected text.
    host.run.m_Logs[1].Log->setOutputFormatCount(1);
    host.run.m_Logs[1].Log->setSilenceDetect(false);
    ASSERT_TRUE(host.nextTo(WizardPageId::LogComplete));

    auto* summary = host.control<QTextEdit>(16, "rtbSummary");
    auto* another = host.control<QCheckBox>(16, "chkAnotherLog");
    auto* prompt = host.control<QLabel>(16, "lblFinishedLogChkboxPrompt");
    // Format 0 appears as "Output 1". Its periods 0, 1 and 2 are the production, standard and
    // archive lines.
    const auto periods = host.run.m_Logs[1].Log->AudioFormat(0);
    const QString expected = QStringLiteral("Name: Morning Show\nLocation: ") + base +
                             QStringLiteral("/Logger1\nCapture Left from Virtual tone 440 Hz\n\nOutput 1: ") +
                             periods->FormatName() + QStringLiteral("\nProduction: ") + periods->Period(0)->Description() +
                             QStringLiteral("\nStandard: ") + periods->Period(1)->Description() +
                             QStringLiteral("\nArchive: ") + periods->Period(2)->Description() + QStringLiteral("\n\n");
    EXPECT_EQ(summary->toPlainText(), expected);
    // Only the labels are bold, trailing space included; the values between them, such as "Left"
    // and the device name, are plain and therefore missing from the list.
    EXPECT_EQ(styledRuns(summary, true), (QStringList{"Name: ", "Location: ", "Capture ", "from ", "Output 1: "}));
    EXPECT_EQ(styledRuns(summary, false), (QStringList{"Production: ", "Standard: ", "Archive: "}));
    // The caret is back at the start, so that a long summary shows its first lines and not its
    // last.
    EXPECT_EQ(summary->textCursor().position(), 0);
    EXPECT_TRUE(another->isEnabled());
    EXPECT_FALSE(another->isChecked());
    EXPECT_TRUE(prompt->isVisibleTo(&host.window));
    host.shot(QStringLiteral("page16-first-log"));

    // "Setup another log": log 2's pages follow log 1's review page, before the disk space review.
    clickIndicator(another);
    host.frame->GoNext();
    EXPECT_EQ(host.run.m_iLogCount, 2);
    // Each log adds the same eight entries, 7, 8, 10, 9, 11, 12, 14 and 16. The second set goes in
    // after the first 16 and before 17.
    EXPECT_EQ(host.order(), (QList<qint32>{0, 2, 3, 5, 6, 7, 8, 10, 9, 11, 12, 14, 16, 7, 8, 10, 9, 11, 12, 14, 16, 17, 99}));
    ASSERT_EQ(host.currentId(), WizardPageId::LogName);
    EXPECT_EQ(host.run.m_iCurrentLog, 2);
    EXPECT_EQ(host.frame->Headline(), QStringLiteral("Logger 2"));
    EXPECT_EQ(host.control<QLineEdit>(7, "txtLogPath")->text(), base + QStringLiteral("/Logger2"));

    // Back from log 2's details page shows log 1's summary, the box ticked and closed.
    host.frame->GoBack();
    ASSERT_EQ(host.currentId(), WizardPageId::LogComplete);
    // One page widget serves both logs. Going back reloads it for log 1, so the pointers taken
    // earlier stay usable and show that log's values.
    EXPECT_EQ(host.run.m_iCurrentLog, 1);
    EXPECT_TRUE(summary->toPlainText().startsWith(QStringLiteral("Name: Morning Show\n")));
    EXPECT_TRUE(another->isChecked());
    EXPECT_FALSE(another->isEnabled());
    EXPECT_FALSE(prompt->isVisibleTo(&host.window));
    host.shot(QStringLiteral("page16-next-log-follows"));
    // The box is ticked but closed because log 2 already follows, so its tick must not be taken as
    // a new request.
    host.frame->GoNext();
    EXPECT_EQ(host.run.m_iLogCount, 2);   // no second log added

    // Log 2's review page offers a further log, ticked as last chosen.
    typeLogName(host, QStringLiteral("Evening"));
    ASSERT_TRUE(host.nextTo(WizardPageId::LogComplete));
    EXPECT_EQ(host.run.m_iCurrentLog, 2);
    EXPECT_TRUE(summary->toPlainText().startsWith(QStringLiteral("Name: Evening\n")));
    EXPECT_TRUE(another->isEnabled());
    EXPECT_TRUE(another->isChecked());
    // This click removes the tick, so Next leaves log 2 for the disk space page without adding a
    // third log.
    clickIndicator(another);
    host.frame->GoNext();
    EXPECT_EQ(host.currentId(), WizardPageId::DiskSpaceCalc);
    EXPECT_EQ(host.run.m_iLogCount, 2);
}

TEST_F(WizardLogPagesTest, ReviewPageOfAFullRunOffersNoFurtherLog)
{
    WizLogPagesHost host(WizLogPagesHost::FirstRun, base);
    ASSERT_TRUE(host.nextTo(WizardPageId::LogName));
    typeLogName(host, QStringLiteral("Morning Show"));
    // Only the count is raised and no logs are added: the review page decides from this number
    // whether there is room for another.
    host.run.m_iLogCount = WizardLimits::MaxLogs;
    ASSERT_TRUE(host.nextTo(WizardPageId::LogComplete));
    auto* another = host.control<QCheckBox>(16, "chkAnotherLog");
    EXPECT_FALSE(another->isChecked());
    EXPECT_FALSE(another->isEnabled());
    EXPECT_FALSE(host.control<QLabel>(16, "lblFinishedLogChkboxPrompt")->isVisibleTo(&host.window));
    host.shot(QStringLiteral("page16-full"));

    // The summary shows its top, and its scroll bar says so: the thumb, darker than the groove,
    // fills the top of the bar and the bare groove its bottom.
    QScrollBar* bar = host.control<QTextEdit>(16, "rtbSummary")->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the summary must be longer than its box for this check";
    EXPECT_EQ(bar->value(), 0);
    const QImage image = bar->grab().toImage();
    // The button height equals the bar's width, so it serves as the offset past each arrow. With a
    // width of 16, the samples would lie 20 pixels from the top and 20 from the bottom, both
    // inside the groove.
    const int arrow = bar->width();   // the arrow buttons are square
    const int x = image.width() / 2;
    const QColor nearTop = image.pixelColor(x, arrow + 4);
    const QColor nearBottom = image.pixelColor(x, image.height() - arrow - 4);
    EXPECT_LT(nearTop.lightness(), nearBottom.lightness())
        << "thumb at the top: " << nearTop.name().toStdString() << " above " << nearBottom.name().toStdString();
    // The program can tick a disabled box. Even then Next must not go beyond the highest number of
    // logs.
    another->setChecked(true);
    host.frame->GoNext();
    EXPECT_EQ(host.currentId(), WizardPageId::DiskSpaceCalc);
    EXPECT_EQ(host.run.m_iLogCount, WizardLimits::MaxLogs);
}

TEST_F(WizardLogPagesTest, EditLogRunGreysARecordingLogsFolderAndHidesAnotherLog)
{
    // The adopted log is marked as recording, which is what greys its folder on the details page.
    WizLogPagesHost host(WizLogPagesHost::EditLog, base, true);
    ASSERT_TRUE(host.nextTo(WizardPageId::LogName));
    EXPECT_EQ(host.run.m_iCurrentLog, 3);
    EXPECT_EQ(host.frame->Headline(), QStringLiteral("Logger 3"));
    auto* path = host.control<QLineEdit>(7, "txtLogPath");
    EXPECT_EQ(host.control<QLineEdit>(7, "txtLogName")->text(), QStringLiteral("Drive Time"));
    EXPECT_FALSE(path->isEnabled());
    EXPECT_FALSE(host.control<QPushButton>(7, "cmdBrowse")->isEnabled());
    host.shot(QStringLiteral("page7-edit-recording"));
    ASSERT_TRUE(host.nextTo(WizardPageId::LogComplete));
    // Here the box itself is hidden. On a full first run it stays in view and is merely disabled.
    EXPECT_TRUE(host.control<QCheckBox>(16, "chkAnotherLog")->isHidden());
    EXPECT_FALSE(host.control<QLabel>(16, "lblFinishedLogChkboxPrompt")->isVisibleTo(&host.window));
    host.shot(QStringLiteral("page16-edit"));

    // Once the log has stopped, its folder can be changed.
    host.run.m_Logs[3].Stream->Running = false;
    // The details page reads the running state when it is loaded, so the test has to leave the
    // page and enter it again to see the change.
    while (host.currentId() != WizardPageId::LogName)
        host.frame->GoBack();
    EXPECT_EQ(host.run.m_iCurrentLog, 3);
    EXPECT_TRUE(path->isEnabled());
}

TEST(WizardLogRichText, AppendRichTextInsertsAtTheCaretWithItsStyles)
{
    QTextEdit box;
    box.setPlainText(QStringLiteral("ab"));
    // textCursor() returns a copy, so the moved caret takes effect only once it is set back on the
    // box.
    QTextCursor caret = box.textCursor();
    caret.setPosition(1);
    box.setTextCursor(caret);
    const struct {
        // The flags add up: 1 is bold, 2 italic and 4 underline, so "X" with 1 | 4 is bold and
        // underlined. "Y" also checks that "\r\n" becomes a single line break, and "Z" that no
        // style carries over from the text before it.
        const char* text;
        int flags;
        bool bold, italic, underline;
    } cases[] = {{"X", 1 | 4, true, false, true}, {"Y\r\n", 2, false, true, false}, {"Z", 0, false, false, false}};
    for (const auto& c : cases)
        FraLogComplete::AppendRichText(&box, QString::fromLatin1(c.text), c.flags);
    // Each call inserts at the caret and leaves it behind the new text, so the three pieces land
    // in order between "a" and "b".
    EXPECT_EQ(box.toPlainText(), QStringLiteral("aXY\nZb"));
    EXPECT_EQ(box.textCursor().position(), 5);   // behind "Z"
    for (const auto& c : cases) {
        // The letters are found at 1, 2 and 4 in "aXY\nZb", because the line break counts as one
        // character.
        const int at = int(box.toPlainText().indexOf(QLatin1Char(c.text[0])));
        QTextCursor probe(box.document());
        probe.setPosition(at + 1);   // the format of the character before the position
        const QTextCharFormat f = probe.charFormat();
        EXPECT_EQ(f.fontWeight() >= QFont::Bold, c.bold) << c.text;
        EXPECT_EQ(f.fontItalic(), c.italic) << c.text;
        EXPECT_EQ(f.fontUnderline(), c.underline) << c.text;
    }
}

}  // namespace
