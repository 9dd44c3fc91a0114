// The window half of the common library: message boxes, shell dialogs, positions, twips, colours.
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/registryaccess.h"
#include "platform/widgetry/windows/formposition.h"
#include "platform/widgetry/windows/msgbox.h"
#include "platform/widgetry/windows/shelldialogs.h"
#include "platform/widgetry/windows/systemcolours.h"
#include "platform/widgetry/windows/twipform.h"
#include "platform/widgetry/windows/textroom.h"
#include "platform/widgetry/windows/pathlabel.h"
#include "platform/widgetry/windows/namecombobox.h"
#include "platform/widgetry/windows/namelabel.h"
#include "platform/widgetry/windows/themeicons.h"
#include "platform/widgetry/windows/twips.h"
#include "platform/widgetry/windows/tests/modalanswer.h"
#include "testsupport/testsandbox.h"
#include "testsupport/textfit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Conversion divides by 15 and drops the fraction. 5852 / 15 is 390.13 and gives 390; 14 / 15 is
// 0.93 and still gives 0, where rounding would give 1.
TEST(Twips, FifteenToThePixelWithWholePixels)
{
    EXPECT_EQ(Twips::toPixels(5852), 390);
    EXPECT_EQ(Twips::toPixels(855), 57);
    EXPECT_EQ(Twips::toPixels(570), 38);
    EXPECT_EQ(Twips::toPixels(14), 0);
    EXPECT_EQ(Twips::fromPixels(400), 6000);
    // The four numbers of a rectangle are converted the same way: 1195 / 15 is 79.67 and becomes
    // 79, and 350 / 15 is 23.33 and becomes 23.
    EXPECT_EQ(Twips::toPixels(QRect(120, 120, 1195, 350)), QRect(8, 8, 79, 23));
}

// A twip form keeps the exact pixels at the application's font, grows with a larger form font in
// both directions by the fonts' own measures, and comes back to the exact pixels.
TEST(Twips, AFormFollowsItsFontAndKeepsTheDesignPixelsAtTheDesignFont)
{
    QWidget window;
    auto* form = new Twips::TwipForm(&window);
    // At the design font the scale is 1, so this is a plain division: 4905 / 15 = 327 and 3510 /
    // 15 = 234. All the twip values given to this form are multiples of 15, so the expected pixels
    // are exact.
    form->fixSize(QSize(4905, 3510));
    auto* child = new QWidget(&window);
    form->place(child, QRect(480, 1320, 4200, 300));
    auto* moved = new QWidget(&window);
    // move() is given a position and no size, so the widget gets a size of its own first.
    moved->resize(10, 10);
    form->move(moved, QPoint(1005, 1995));
    EXPECT_EQ(window.size(), QSize(327, 234));
    EXPECT_EQ(child->geometry(), QRect(32, 88, 280, 20));
    EXPECT_EQ(moved->pos(), QPoint(67, 133));

    // The factor works on a point size. A font set in pixels reports -1 from pointSizeF(), so this
    // step needs the window's font to be one given in points.
    QFont larger = window.font();
    larger.setPointSizeF(larger.pointSizeF() * 1.5);
    window.setFont(larger);
    // A second scale, built from the font alone, supplies the expected values. The form must
    // arrive at the same pixels through the font change by itself, since nothing is placed again
    // after setFont().
    const Twips::Scale s(larger);
    // The bound stays under 1.5 because the scale follows the fonts' measured sizes, which need
    // not grow by exactly the factor of the point size.
    EXPECT_GT(s.across(), 1.2);
    EXPECT_GT(s.down(), 1.2);
    EXPECT_EQ(window.size(), s.size(QSize(4905, 3510)));
    // The right side is the unrounded product, so a size that had lost its fraction of a pixel
    // would fail here. The larger form may round up but never down.
    EXPECT_GE(window.width(), 4905 * s.across() / 15);
    EXPECT_GE(window.height(), 3510 * s.down() / 15);
    EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "a fixed form stays fixed at its new size";
    EXPECT_EQ(child->geometry(), s.rect(QRect(480, 1320, 4200, 300)));
    EXPECT_GT(child->width(), 280);
    EXPECT_EQ(moved->pos(), QPoint(s.x(1005), s.y(1995)));

    // A default QFont carries no settings of its own, so the window goes back to the application's
    // font. The exact pixels must return, which shows that the form computes from the twips it was
    // given and not from the already scaled geometry.
    window.setFont(QFont());
    EXPECT_EQ(window.size(), QSize(327, 234));
    EXPECT_EQ(child->geometry(), QRect(32, 88, 280, 20));
    EXPECT_EQ(moved->pos(), QPoint(67, 133));
}

// A desktop with larger fonts gives the application a larger font: a form drawn for the design font
// grows with it (the form's own font is then the application's, so only the design can measure it),
// and a smaller one keeps the design's pixels.
TEST(Twips, AFormGrowsWithALargerApplicationFontAndKeepsItsPixelsAtASmallerOne)
{
    // The application font is shared by the whole process. This copy is the base for both changed
    // fonts and is put back at the end, so that later tests are measured at the design font again.
    const QFont application = QApplication::font();
    auto setApplicationFont = [](const QFont& font, QWidget& window) {
        QApplication::setFont(font);
        QEvent change(QEvent::ApplicationFontChange);   // as a running program's windows are told
        QApplication::sendEvent(&window, &change);
    };
    // A precondition for the rest: if the starting font were not the design font, the pixel values
    // expected below would not hold.
    EXPECT_EQ(Twips::Scale(application).across(), 1.0) << "the sandbox's font is the design font";
    EXPECT_EQ(Twips::Scale(application).down(), 1.0);

    QWidget window;
    auto* form = new Twips::TwipForm(&window);
    form->fixSize(QSize(4905, 3510));
    auto* child = new QWidget(&window);
    form->place(child, QRect(480, 1320, 4200, 300));

    QFont larger = application;
    larger.setPointSizeF(application.pointSizeF() * 1.25);
    setApplicationFont(larger, window);
    // The window has no font set on it and so takes the application's. Comparing the form's font
    // with the application's would therefore show no difference at this point.
    EXPECT_EQ(window.font().pointSizeF(), larger.pointSizeF());
    EXPECT_GT(form->scale().across(), 1.15);
    EXPECT_GT(form->scale().down(), 1.15);
    // 327 * 1.15 is 376.05 and 234 * 1.15 is 269.1, so the window has to reach at least 377 by 270
    // pixels.
    EXPECT_GT(window.width(), 327 * 1.15);
    EXPECT_GT(window.height(), 234 * 1.15);
    EXPECT_EQ(child->geometry(), form->scale().rect(QRect(480, 1320, 4200, 300)));

    // At 0.8 of the design font the scale stops at 1 instead of shrinking: the form returns to 327
    // by 234 and the child to its design rectangle.
    QFont smaller = application;
    smaller.setPointSizeF(application.pointSizeF() * 0.8);
    setApplicationFont(smaller, window);
    EXPECT_EQ(window.size(), QSize(327, 234));
    EXPECT_EQ(child->geometry(), QRect(32, 88, 280, 20));

    // Puts the shared font back and checks that the form follows once more, after having been both
    // enlarged and held at its design size.
    setApplicationFont(application, window);
    EXPECT_EQ(window.size(), QSize(327, 234));
}

// A window whose layout holds a wrapped text: the layout alone leaves the text cut at a narrow
// width or a larger font; kept whole, the window is as tall as the text needs and shrinks back.
TEST(TextRoom, AWindowKeepsItsWrappedTextsWholeAtItsWidthAndFont)
{
    const QString text = QStringLiteral("A description long enough to wrap over several lines in a narrow window, "
                                        "which the window's layout alone gives only the height of its minimum.");
    // The pass without the helper comes first and must find a cut text. It proves that this text
    // and width really cause the problem, so the second pass cannot succeed for nothing.
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "kept whole" : "layout alone");
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* label = new QLabel(text, &window);
        label->setWordWrap(true);
        layout->addWidget(label);
        layout->addWidget(new QPushButton(QStringLiteral("OK"), &window));
        // This must come before keepWrappedTextsWhole(), whose watcher reads the window's minimum
        // width once, when it is made, and keeps it as the floor. Set afterwards, the 220 would be
        // replaced by the layout's own least width at the next fit.
        window.setMinimumWidth(220);
        if (kept)
            TextRoom::keepWrappedTextsWhole(&window);
        // A height of 10 is far less than the texts need, so the final height comes from the
        // minimum in force and not from this request.
        window.resize(220, 10);
        testsupport::settleLayout(&window);
        EXPECT_EQ(testsupport::clippedTexts(&window).isEmpty(), kept);
        if (!kept)
            continue;
        EXPECT_EQ(window.minimumWidth(), 220) << "the window's own least width stays";
        // The helper sets this minimum to the larger of the layout's minimum height and its height
        // for the window's current width. It is remembered here for the comparison after the font
        // has grown and come back.
        const int designHeight = window.minimumHeight();
        QFont larger = window.font();
        larger.setPointSizeF(larger.pointSizeF() * 1.25);
        window.setFont(larger);
        testsupport::settleLayout(&window);
        EXPECT_TRUE(testsupport::clippedTexts(&window).isEmpty());
        EXPECT_GT(window.minimumHeight(), designHeight);
        // The helper sets the minimum height whenever it differs from the needed one, not just
        // when more is needed. If it could only grow, the window would stay at the height of the
        // larger font and the last check would fail.
        window.setFont(QFont());
        testsupport::settleLayout(&window);
        EXPECT_EQ(window.minimumHeight(), designHeight) << "back at the design font, back to its height";
    }
}

// The label's text() is the shortened form, while its tip holds the path as given. The test
// narrows the room twice, first by geometry and then by a larger font, with an uncut state in
// between.
TEST(PathLabel, ElidesInTheMiddleToItsWidthAndKeepsTheWholePathAsItsTip)
{
    const QString path = QStringLiteral("/srv/arvo/Station Archive/Audio Logs/Morning Show");
    QWidget window;
    auto* label = new PathLabel(&window);
    label->setObjectName(QStringLiteral("lblLogPath"));
    label->setGeometry(0, 0, 140, 20);
    label->setPath(path);
    window.resize(300, 40);
    testsupport::settleLayout(&window);
    EXPECT_EQ(label->toolTip(), path);
    // A cut in the middle leaves both ends readable, so the leading slash and the last word must
    // survive, with the ellipsis character U+2026 standing for what was taken out.
    EXPECT_TRUE(label->text().startsWith(QLatin1Char('/'))) << label->text().toStdString();
    EXPECT_TRUE(label->text().endsWith(QStringLiteral("Show"))) << label->text().toStdString();
    EXPECT_TRUE(label->text().contains(QChar(0x2026))) << label->text().toStdString();
    EXPECT_TRUE(testsupport::clippedTexts(&window).isEmpty());
    // Room enough: the whole path; a larger font: cut again, still whole in its tip.
    window.resize(600, 40);
    // The room is the path's own advance plus six spare pixels, measured at the label's current
    // font, so the whole path fits whatever font the machine has.
    label->setGeometry(0, 0, label->fontMetrics().horizontalAdvance(path) + 6, 20);
    testsupport::settleLayout(&window);
    EXPECT_EQ(label->text(), path);
    // The width stays as it is while the text grows by about a quarter. The six spare pixels
    // cannot hold that, so the label has to cut again on the font change alone, without a new
    // setPath().
    QFont larger = label->font();
    larger.setPointSizeF(larger.pointSizeF() * 1.25);
    label->setFont(larger);
    testsupport::settleLayout(&window);
    EXPECT_TRUE(label->text().contains(QChar(0x2026))) << label->text().toStdString();
    EXPECT_TRUE(testsupport::clippedTexts(&window).isEmpty());
}

// A text cut in the middle stands whole in its room at any width: the cut is measured as the text
// is drawn (its glyphs' advances summed, then rounded up), never a fraction of a pixel over.
TEST(PathLabel, ACutPathOrNameFitsItsRoomAtEveryWidth)
{
    const QStringList texts{QStringLiteral("/tmp/arvo-test-eKGYzq/tmp/two-logs-1/Station Archive/Audio Logs/News and Travel"),
                            QStringLiteral("/tmp/arvo-test-Bdxf0W/tmp/two-logs-1/Station Archive/Audio Logs/Morning Show"),
                            QStringLiteral("/tmp/arvo-test-LDLm7Q/tmp/two-logs-1/Station Archive/Audio Logs/Morning Show"),
                            QStringLiteral("USB (plughw:CARD=StudioInterfaceWithAVeryLongCardName,DEV=0)")};
    QWidget window;
    window.resize(500, 150);
    auto* path = new PathLabel(&window);
    path->setObjectName(QStringLiteral("lblLogPath"));
    auto* name = new NameLabel(&window);
    name->setObjectName(QStringLiteral("lblName"));
    auto* list = new NameComboBox(&window);
    list->setObjectName(QStringLiteral("cboName"));
    for (const double scale : {1.0, 1.25}) {
        // Taken afresh from the application in each round, so the factors 1.0 and 1.25 apply to
        // the same base and do not multiply.
        QFont font = QApplication::font();
        font.setPointSizeF(font.pointSizeF() * scale);
        window.setFont(font);
        for (const QString& text : texts) {
            path->setPath(text);
            name->setName(text);
            // Emptied first, so that index 0 below is the text of this round and not one left from
            // the round before.
            list->clear();
            list->addName(text);
            list->setCurrentIndex(0);
            // Every width is tried because an overrun of one pixel appears at some widths and not
            // at others. That makes 241 widths for each of 4 texts at 2 font sizes, or 1928
            // arrangements.
            for (int width = 120; width <= 360; ++width) {
                // The three widgets are stacked without overlap: rows 0 to 24, 24 to 114 and 114
                // to 144. At the widest, 360, they still lie inside the 500 by 150 window, so the
                // window's edge cuts nothing.
                path->setGeometry(0, 0, width, 24);
                name->setGeometry(0, 24, width, 90);
                list->setGeometry(0, 114, width, 30);
                const QList<testsupport::ClippedText> cut = testsupport::clippedTexts(&window);
                // The message is built only when the assertion fails, which is when the list has
                // an entry, so cut[0] is not read from an empty list. The first failure ends the
                // test instead of repeating it for the remaining widths.
                ASSERT_TRUE(cut.isEmpty()) << "at " << scale << ", " << width << " px: " << cut[0].widget.toStdString()
                                           << " \"" << cut[0].text.toStdString() << "\": " << cut[0].detail.toStdString();
            }
        }
    }
}

// Looks up the icon names one by one, then samples the program icon at two points and compares it
// with the window icon of the application.
TEST(ThemeIcons, TheShippedSetHoldsEveryNameAndTheProgramIcon)
{
    for (const char* name : {ThemeIcons::kBrowse, ThemeIcons::kDelete, ThemeIcons::kSave, ThemeIcons::kRefresh,
                             ThemeIcons::kAdd, ThemeIcons::kEdit, ThemeIcons::kUp, ThemeIcons::kDown, ThemeIcons::kHours,
                             ThemeIcons::kDays, ThemeIcons::kFit, ThemeIcons::kLock, ThemeIcons::kUnlock, ThemeIcons::kNew,
                             ThemeIcons::kNewFolder, ThemeIcons::kPrint, ThemeIcons::kLog, ThemeIcons::kDirectory,
                             ThemeIcons::kFolder})
        EXPECT_TRUE(ThemeIcons::shipped(name)) << name;
    // The sample points below are positions in this 64 by 64 picture; asking for another size
    // would move them off the parts they are meant to hit.
    const QImage logo = ThemeIcons::programIcon().pixmap(64, 64).toImage();
    ASSERT_FALSE(logo.isNull());
    // The tile is blue, the recording light red.
    EXPECT_GT(qBlue(logo.pixel(6, 40)), 100);
    EXPECT_GT(qRed(logo.pixel(50, 14)), 180);
    ThemeIcons::useProgramIcon();
    // QIcon has no comparison of its own, so both icons are drawn at the same size and compared
    // pixel by pixel.
    EXPECT_EQ(QApplication::windowIcon().pixmap(64, 64).toImage(), logo);
}

// Once the program's theme is the application's, the pictures the style gives message boxes, button
// boxes and file dialogs are the program's own symbolic ones: one family beside the windows' own.
TEST(ThemeIcons, TheStylesPicturesComeFromTheProgramsTheme)
{
    // Called here again so that this test also works when run alone. The theme name and the
    // application style it relies on are shared by the process.
    ThemeIcons::useProgramIcon();
    EXPECT_EQ(QIcon::themeName(), QStringLiteral("arvo"));
    // Several standard pictures may share one icon: OK and Yes both expect dialog-ok, Cancel and
    // No both expect dialog-cancel.
    const struct {
        QStyle::StandardPixmap picture;
        const char* name;
    } cases[] = {
        {QStyle::SP_MessageBoxInformation, "dialog-information"}, {QStyle::SP_MessageBoxWarning, "dialog-warning"},
        {QStyle::SP_MessageBoxCritical, "dialog-error"},          {QStyle::SP_MessageBoxQuestion, "dialog-question"},
        {QStyle::SP_DialogOkButton, "dialog-ok"},                 {QStyle::SP_DialogYesButton, "dialog-ok"},
        {QStyle::SP_DialogCancelButton, "dialog-cancel"},         {QStyle::SP_DialogNoButton, "dialog-cancel"},
        {QStyle::SP_DialogApplyButton, "dialog-ok-apply"},        {QStyle::SP_DialogCloseButton, "window-close"},
        {QStyle::SP_DialogSaveButton, "document-save"},           {QStyle::SP_DialogOpenButton, "folder-open"},
        {QStyle::SP_DialogDiscardButton, "edit-delete"},          {QStyle::SP_DialogResetButton, "edit-clear"},
        {QStyle::SP_DialogHelpButton, "help-contents"},           {QStyle::SP_FileDialogToParent, "go-up"},
        {QStyle::SP_FileDialogNewFolder, "folder-new"},           {QStyle::SP_FileDialogDetailedView, "view-list-details"},
        {QStyle::SP_FileDialogListView, "view-list-icons"},       {QStyle::SP_ArrowBack, "go-previous"},
        {QStyle::SP_ArrowForward, "go-next"},                     {QStyle::SP_DirIcon, "folder"},
        {QStyle::SP_FileIcon, "text-x-generic"},                  {QStyle::SP_DriveHDIcon, "drive-harddisk"},
        {QStyle::SP_ComputerIcon, "computer"},                    {QStyle::SP_DirHomeIcon, "user-home"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(ThemeIcons::shipped(c.name)) << c.name;
        const QIcon given = QApplication::style()->standardIcon(c.picture);
        // The name alone could also match a picture of the same name from another theme. The pixel
        // comparison after it shows that the picture itself is the one ThemeIcons::icon() gives.
        EXPECT_EQ(given.name(), QLatin1String(c.name)) << c.name;
        EXPECT_EQ(given.pixmap(32, 32).toImage(), ThemeIcons::icon(c.name).pixmap(32, 32).toImage()) << c.name;
    }
}

// Fills a palette with colours unlikely to occur by chance, so that each system value can be
// traced to the role it was read from.
TEST(SystemColours, SystemValuesFollowThePaletteAndPlainValuesAreBgr)
{
    QPalette pal;
    // The colours are set in the Active group alone; a lookup in the Inactive or Disabled group
    // would not find them.
    pal.setColor(QPalette::Active, QPalette::Button, QColor(10, 20, 30));
    pal.setColor(QPalette::Active, QPalette::Dark, QColor(40, 50, 60));
    pal.setColor(QPalette::Active, QPalette::ButtonText, QColor(1, 2, 3));
    pal.setColor(QPalette::Active, QPalette::Base, QColor(250, 251, 252));
    struct Case { quint32 ole; QColor want; };
    // With the top bit set, the low part is an index: 0x8000000F is index 15 and takes the
    // palette's Button colour. Without it, the value is a colour with red in the lowest byte:
    // 0x000586FF gives red 0xFF = 255, green 0x86 = 134 and blue 0x05 = 5. An index without an
    // entry, such as 0xFF, gives black.
    const Case cases[] = {
        {0x8000000F, QColor(10, 20, 30)},    // button face
        {0x80000010, QColor(40, 50, 60)},    // button shadow
        {0x80000012, QColor(1, 2, 3)},       // button text
        {0x80000005, QColor(250, 251, 252)}, // window background
        {0x800000FF, QColor(Qt::black)},     // no such system colour
        {0x000000FF, QColor(255, 0, 0)},
        {0x000586FF, QColor(255, 134, 5)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SystemColours::toColour(c.ole, &pal), c.want) << std::hex << c.ole;
    // The way back for the last case of the table: the bytes go in the same order, red lowest, and
    // the top bit stays clear.
    EXPECT_EQ(SystemColours::fromColour(QColor(255, 134, 5)), 0x000586FFu);
    // Every index the forms name has a palette entry.
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 26, 27, 28, 29, 30})
        EXPECT_TRUE(SystemColours::paletteEntry(i).has_value()) << i;
    // 25 is the one number between 0 and 30 left out of the list above, and it must report no
    // entry rather than some default role.
    EXPECT_FALSE(SystemColours::paletteEntry(25).has_value());
}

// The handler here records what it is given and answers No at once, so no window opens and the
// call returns immediately.
TEST(MsgBox, GoesThroughTheInstalledHandlerWithTheProgramTitle)
{
    // The title that MsgBox() uses when the caller gives none. The first call below leaves the
    // title out and the second passes its own, which must win.
    QCoreApplication::setApplicationName(QStringLiteral("Arvo Capture"));
    QString seenPrompt, seenTitle;
    int seenStyle = -1;
    MessageBoxes::SetMsgBoxHandler([&](const QString& p, int s, const QString& t) {
        seenPrompt = p;
        seenStyle = s;
        seenTitle = t;
        return int(vbNo);
    });
    EXPECT_EQ(MsgBox(QStringLiteral("Quit?"), 292), vbNo);
    EXPECT_EQ(seenPrompt, QStringLiteral("Quit?"));
    EXPECT_EQ(seenStyle, 292);
    EXPECT_EQ(seenTitle, QStringLiteral("Arvo Capture"));
    EXPECT_EQ(MsgBox(QStringLiteral("x"), 0, QStringLiteral("Own")), vbNo);
    EXPECT_EQ(seenTitle, QStringLiteral("Own"));
    // The handler refers to local variables of this test and must not outlive them. An empty one
    // also brings back the default handler, which a later test needs.
    MessageBoxes::SetMsgBoxHandler({});
}

TEST(MsgBox, StandardBoxFollowsTheStyleCode)
{
    struct Case {
        int style;
        QList<int> results;       // in the order of the buttons
        int defaultResult;
        int escapeResult;         // 0: none
        QMessageBox::Icon icon;
    };
    // A style code is a sum: 0 to 5 picks the buttons, 16, 32, 48 or 64 the icon, and 256 or 512
    // makes the second or third button the default. So 292 = 256 + 32 + 4 is Yes and No with a
    // question icon and No as default, and 3 + 512 defaults to Cancel. Escape answers where there
    // is a Cancel or a lone OK; the other sets have no escape button.
    const Case cases[] = {
        {0, {vbOK}, vbOK, vbOK, QMessageBox::NoIcon},
        {16, {vbOK}, vbOK, vbOK, QMessageBox::Critical},
        {48, {vbOK}, vbOK, vbOK, QMessageBox::Warning},
        {64 + 1, {vbOK, vbCancel}, vbOK, vbCancel, QMessageBox::Information},
        {2, {vbAbort, vbRetry, vbIgnore}, vbAbort, 0, QMessageBox::NoIcon},
        {3 + 512, {vbYes, vbNo, vbCancel}, vbCancel, vbCancel, QMessageBox::NoIcon},
        {36, {vbYes, vbNo}, vbYes, 0, QMessageBox::Question},
        {52, {vbYes, vbNo}, vbYes, 0, QMessageBox::Warning},
        {292, {vbYes, vbNo}, vbNo, 0, QMessageBox::Question},
        {5, {vbRetry, vbCancel}, vbRetry, vbCancel, QMessageBox::NoIcon},
    };
    for (const Case& c : cases) {
        // The box comes back as a plain pointer without being shown, and the caller owns it; the
        // smart pointer deletes it at the end of each round.
        std::unique_ptr<QMessageBox> box(MessageBoxes::makeStandardBox(QStringLiteral("<b>x</b>"), c.style, QString()));
        QList<int> got;
        for (QAbstractButton* b : box->buttons())
            got << b->property("result").toInt();
        // The order in which the box lists its buttons is not what is tested, so both lists are
        // sorted and compared as sets of results.
        std::sort(got.begin(), got.end());
        QList<int> want = c.results;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << c.style;
        // An assertion and not an expectation, because the next line reads through this pointer.
        ASSERT_TRUE(box->defaultButton()) << c.style;
        EXPECT_EQ(box->defaultButton()->property("result").toInt(), c.defaultResult) << c.style;
        // A missing escape button counts as 0, the value the table uses for none.
        EXPECT_EQ(box->escapeButton() ? box->escapeButton()->property("result").toInt() : 0, c.escapeResult) << c.style;
        EXPECT_EQ(box->icon(), c.icon) << c.style;
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
    }
}

TEST(MsgBox, DefaultHandlerShowsTheBoxAndEnterPressesTheDefault)
{
    // Arranged before the call because MsgBox() does not return until the box is closed. The
    // lambda runs while the box is open and has to close it.
    testwindows::answerNextModal([](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        // Inside the lambda a failed assertion leaves just the lambda, not the test around it.
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text(), QStringLiteral("Stop <i>all</i>?"));
        // Code 292 makes No the default, so Return has to yield vbNo. The tags in the prompt must
        // arrive as typed text.
        QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_EQ(MsgBox(QStringLiteral("Stop <i>all</i>?"), 292, QStringLiteral("Quit?")), vbNo);
}

TEST(CustomMessageBox, ButtonSpecificationsParse)
{
    struct Case { QString spec; QString caption; bool right, def, cancel; };
    // Prefixes may come in any order and in any case, and are removed from the caption. In
    // "RIGHT:Cancel:&Cancel" the first Cancel is the flag and the last part is the caption. Text
    // without a prefix is all caption, and such a button is on the left with no role.
    const Case cases[] = {
        {QStringLiteral("left:Don't Save"), QStringLiteral("Don't Save"), false, false, false},
        {QStringLiteral("right:default:Save"), QStringLiteral("Save"), true, true, false},
        {QStringLiteral("default:right:Save"), QStringLiteral("Save"), true, true, false},
        {QStringLiteral("RIGHT:Cancel:&Cancel"), QStringLiteral("&Cancel"), true, false, true},
        {QStringLiteral("GPF"), QStringLiteral("GPF"), false, false, false},
        {QStringLiteral("default:Don't Stop the Logs"), QStringLiteral("Don't Stop the Logs"), false, true, false},
    };
    for (const Case& c : cases) {
        const auto b = MessageBoxes::parseCustomButton(c.spec);
        EXPECT_EQ(b.caption, c.caption) << c.spec.toStdString();
        EXPECT_EQ(b.right, c.right) << c.spec.toStdString();
        EXPECT_EQ(b.isDefault, c.def) << c.spec.toStdString();
        EXPECT_EQ(b.isCancel, c.cancel) << c.spec.toStdString();
    }
}

TEST(CustomMessageBox, HandlerShowsPlainTextAndReturnsTheCaption)
{
    // CustomMessageBox() goes through an installable handler; this puts in the one that shows a
    // real message box.
    MessageBoxes::InstallCustomMessageBoxHandler();
    testwindows::answerNextModal([](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Save?"));
        QStringList captions;
        // The captions are read from the property the handler stores on each button, which is also
        // what lets the default button be identified below.
        for (QAbstractButton* b : box->buttons())
            captions << b->property("caption").toString();
        EXPECT_EQ(captions.size(), 3);
        EXPECT_EQ(box->defaultButton()->property("caption").toString(), QStringLiteral("Save"));
        // Save is the default, but Escape must choose the button marked cancel, so the two roles
        // are told apart.
        QTest::keyClick(box, Qt::Key_Escape);   // the cancel button answers
    });
    const QString chosen = GeneralUtilities::CustomMessageBox(
        QStringLiteral("<b>Log 1</b> changed"),
        {QStringLiteral("left:Don't Save"), QStringLiteral("right:default:Save"), QStringLiteral("right:cancel:Cancel")},
        QStringLiteral("Save?"), 32);
    // The answer is the caption without its prefixes, not the specification that was passed in.
    EXPECT_EQ(chosen, QStringLiteral("Cancel"));

    // Here no button is marked cancel and one has no prefix at all; Return still finds the button
    // marked default and yields its bare caption.
    testwindows::answerNextModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Return); });
    EXPECT_EQ(GeneralUtilities::CustomMessageBox(QStringLiteral("p"), {QStringLiteral("A"), QStringLiteral("default:B")},
                                                 QStringLiteral("t"), 0),
              QStringLiteral("B"));
    GeneralUtilities::SetMessageBoxHandler({});
}

TEST(ShellDialogs, HookSeesTheRequestAndTheSelectionCheckGuardsOk)
{
    // Three kinds of folder: one whose ini file has content, one whose ini file is empty, and one
    // without the file.
    const QString good = testsupport::makeTempFolder(QStringLiteral("log"));
    const QString empty = testsupport::makeTempFolder(QStringLiteral("emptyini"));
    const QString none = testsupport::makeTempFolder(QStringLiteral("none"));
    {
        // The inner block closes both files at its end, so the text is written out before the
        // check reads the file's size.
        QFile f(good + QStringLiteral("/Arvo.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[General]\n");
        QFile e(empty + QStringLiteral("/Arvo.ini"));
        ASSERT_TRUE(e.open(QIODevice::WriteOnly));
    }
    // QFileInfo::size() gives 0 for a file that does not exist, so this single comparison refuses
    // both the empty file and the missing one.
    auto check = [](const QString& folder) { return QFileInfo(folder + QStringLiteral("/Arvo.ini")).size() > 0; };
    QString answer;
    ShellDialogRequest seen;
    // The hook takes the place of the dialog: it keeps the request for the checks below and
    // answers with whatever path the test has put in answer. An empty path stands for a cancelled
    // dialog.
    ShellDialogs::SetHook([&](const ShellDialogRequest& r) {
        seen = r;
        // Requests made without a check, such as the later ones for a drive and for saving, arrive
        // with none set, and calling it then would throw.
        if (r.selectionCheck) {
            EXPECT_EQ(r.selectionCheck(answer), check(answer));
        }
        return ShellDialogAnswer{!answer.isEmpty(), answer, -1};
    });
    struct Case { QString answer; QString want; };
    // The hook accepts the second and third folder, yet the caller must get an empty string. The
    // check is therefore applied to the answer as well, not just offered to the dialog.
    const Case cases[] = {{good, good}, {empty, QString()}, {none, QString()}, {QString(), QString()}};
    for (const Case& c : cases) {
        answer = c.answer;
        EXPECT_EQ(ShellDialogs::BrowseForFolder(nullptr, QStringLiteral("Select a log folder..."), none, true, 0, check), c.want);
        EXPECT_EQ(seen.kind, ShellDialogRequest::BrowseForFolder);
        EXPECT_EQ(seen.title, QStringLiteral("Select a log folder..."));
        EXPECT_EQ(seen.startFolder, none);
    }
    // The closing backslash is taken off even for a drive's root, so callers can add one
    // themselves. No check is passed this time, so the path need not exist.
    answer = QStringLiteral("C:\\");
    EXPECT_EQ(ShellDialogs::BrowseForFolder(nullptr, QStringLiteral("p")), QStringLiteral("C:"));

    answer = QStringLiteral("/tmp/x.dir");
    EXPECT_EQ(ShellDialogs::SaveFileDialog(nullptr, QStringLiteral("Save File"), QStringLiteral("Arvo Directory (*.dir)") + QChar(0) + QStringLiteral("*.dir") + QChar(0), QString(), QString(), QStringLiteral("DIR"), 0x80802),
              answer);
    EXPECT_EQ(seen.kind, ShellDialogRequest::SaveFile);
    EXPECT_EQ(seen.flags, 0x80802);
    EXPECT_EQ(seen.defaultExtension, QStringLiteral("DIR"));

    // Replaces the hook that refers to this test's variables. It checks that the starting colour
    // reaches the request and returns a different one, so the result cannot be the input handed
    // back.
    ShellDialogs::SetHook([](const ShellDialogRequest& r) {
        EXPECT_EQ(r.colour, 0x00FF00);
        return ShellDialogAnswer{true, QString(), 0x0000FF};
    });
    EXPECT_EQ(ShellDialogs::ChooseColour(nullptr, 0x00FF00, QString()), 0x0000FF);
    // A default answer counts as cancelled. Colours report that as -1, because 0 is a valid
    // colour, black; files report it as an empty string.
    ShellDialogs::SetHook([](const ShellDialogRequest&) { return ShellDialogAnswer{}; });
    EXPECT_EQ(ShellDialogs::ChooseColour(nullptr, 0, QString()), -1);
    EXPECT_EQ(ShellDialogs::OpenFileDialog(nullptr, QStringLiteral("Open File"), QString()), QString());
    // With no hook the real dialogs open again, which the folder browser test further down depends
    // on.
    ShellDialogs::SetHook({});
}

// A filter arrives as pairs of label and pattern, each ended by a null character. Each pair
// becomes "label (pattern)", and the pairs are joined with ";;".
TEST(ShellDialogs, FilterPairsBecomeQtFilters)
{
    const QChar nul(0);
    // A label that already shows its pattern keeps it, so the pattern appears twice in the result.
    EXPECT_EQ(ShellDialogs::qtFilter(QStringLiteral("Arvo Directory (*.dir)") + nul + QStringLiteral("*.dir") + nul +
                                     QStringLiteral("All Files (*.*)") + nul + QStringLiteral("*.*") + nul),
              QStringLiteral("Arvo Directory (*.dir) (*.dir);;All Files (*.*) (*.*)"));
    // Within one pair, patterns are separated by semicolons; Qt wants spaces there.
    EXPECT_EQ(ShellDialogs::qtFilter(QStringLiteral("Audio") + nul + QStringLiteral("*.wav;*.mp3") + nul),
              QStringLiteral("Audio (*.wav *.mp3)"));
    EXPECT_EQ(ShellDialogs::qtFilter(QString()), QString());
}

TEST(FormPosition, RoundTripInTwipsAndNothingStoredLeavesTheWindow)
{
    const QString key = QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\FormTest");
    QWidget w;
    w.setGeometry(40, 50, 300, 200);
    // Relies on nothing being stored under this key yet. The call reports false and must leave the
    // geometry as it was.
    EXPECT_FALSE(FormPosition::RestoreFormPosition(key, &w));
    EXPECT_EQ(w.geometry(), QRect(40, 50, 300, 200));
    ASSERT_TRUE(FormPosition::SaveFormPosition(key, &w));
    // Positions are stored in twips: 40 * 15 = 600 for the left edge and 300 * 15 = 4500 for the
    // width.
    EXPECT_EQ(RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("Left"), 0), 600);
    EXPECT_EQ(RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("Width"), 0), 4500);
    // The fallback is -1, so reading 0 proves that the state was really written and not just
    // missing.
    EXPECT_EQ(RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("WindowState"), -1), 0);
    QWidget other;
    other.setGeometry(0, 0, 10, 10);
    ASSERT_TRUE(FormPosition::RestoreFormPosition(key, &other));
    EXPECT_EQ(other.geometry(), QRect(40, 50, 300, 200));
    // A position far off every screen is brought back onto one.
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("Left"), 15 * 100000);
    // The stored left edge of 1500000 twips is 100000 pixels. Restoring still succeeds, with the
    // position changed and the size kept.
    ASSERT_TRUE(FormPosition::RestoreFormPosition(key, &other));
    // Any overlap with the screen is enough here; the window need not lie wholly inside it.
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().intersects(other.geometry()));
    EXPECT_EQ(other.size(), QSize(300, 200));
}

}  // namespace

#include <QAbstractFileIconProvider>
#include <QDialogButtonBox>
#include <QFileDialog>

namespace {

// Drives the real dialog from its start in a refused folder to an accepted one, watching the
// button that confirms the choice.
TEST(ShellDialogs, RealFolderBrowserDisablesOkWhereTheCheckRefuses)
{
    const QString good = testsupport::makeTempFolder(QStringLiteral("reallog"));
    const QString bad = testsupport::makeTempFolder(QStringLiteral("realnone"));
    {
        QFile f(good + QStringLiteral("/Arvo.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[General]\n");
    }
    auto check = [](const QString& folder) { return QFileInfo(folder + QStringLiteral("/Arvo.ini")).size() > 0; };
    // Both start at the opposite of what is expected, so the test fails if the lambda does not run
    // or leaves early.
    bool okAtBad = true, okAtGood = false;
    testwindows::answerNextModal([&](QWidget* modal) {
        // The steps below search for the dialog's child widgets, so this needs Qt's own dialog and
        // not one drawn by the desktop.
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_TRUE(dialog);
        auto* box = dialog->findChild<QDialogButtonBox*>();
        ASSERT_TRUE(box);
        // The confirming button may be present as Open or as Ok, so both are tried.
        QPushButton* ok = box->button(QDialogButtonBox::Open) ? box->button(QDialogButtonBox::Open)
                                                               : box->button(QDialogButtonBox::Ok);
        ASSERT_TRUE(ok);
        okAtBad = ok->isEnabled();
        // Its folders carry the program's own folder picture.
        ASSERT_TRUE(dialog->iconProvider());
        EXPECT_EQ(dialog->iconProvider()->icon(QAbstractFileIconProvider::Folder).pixmap(16, 16).toImage(),
                  ThemeIcons::icon(ThemeIcons::kFolder).pixmap(16, 16).toImage());
        // As a user going up and typing the folder's name: the button follows once the dialog has
        // looked at it.
        dialog->setDirectory(QFileInfo(good).absolutePath());
        // The name is the one Qt gives this field inside its dialog.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(name);
        name->setFocus();
        name->clear();
        // Typed key by key, so the dialog receives the same events as from a user.
        QTest::keyClicks(name, QFileInfo(good).fileName());
        // The dialog reads folders in the background, so the button may change some time after the
        // last key. This keeps events running and stops as soon as the button is enabled, or after
        // five seconds.
        okAtGood = QTest::qWaitFor([ok] { return ok->isEnabled(); }, 5000);
        // Either branch closes the dialog; left open, it would keep BrowseForFolder() from
        // returning.
        if (okAtGood)
            ok->click();
        else
            dialog->reject();
    });
    const QString chosen = ShellDialogs::BrowseForFolder(nullptr, QStringLiteral("Select a log folder..."), bad, true, 0, check);
    EXPECT_FALSE(okAtBad);
    EXPECT_TRUE(okAtGood);
    // Compared in canonical form, since the dialog may spell the same folder differently, for
    // example through a symbolic link.
    EXPECT_EQ(QFileInfo(chosen).canonicalFilePath(), QFileInfo(good).canonicalFilePath());
}

}  // namespace
