// Windows within the screen: a window whose content is taller than the screen's free area gives the
// difference to its scroll area and keeps its buttons in reach; one whose content fits is as large
// as its content; and the name controls keep a long word's start and end in sight.
#include "platform/widgetry/windows/namecombobox.h"
#include "platform/widgetry/windows/namelabel.h"
#include "platform/widgetry/windows/screenfit.h"
#include "testsupport/textfit.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A dialog of `rows` lines of text over an OK button, its lines in a fitting scroll area.
struct TallDialog {
    explicit TallDialog(int rows)
    {
        auto* content = new QWidget;
        auto* lines = new QVBoxLayout(content);
        for (int i = 0; i < rows; ++i)
            lines->addWidget(new QLabel(QStringLiteral("Line %1 of the page").arg(i + 1)));
        area = new ScreenFit::FittingScrollArea(&dialog);
        area->setWidget(content);
        ok = new QPushButton(QStringLiteral("OK"), &dialog);
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(area, 1);
        layout->addWidget(ok);
        ScreenFit::keepOnScreen(&dialog);
    }
    QDialog dialog;
    ScreenFit::FittingScrollArea* area;
    QPushButton* ok;
};

}  // namespace

TEST(ScreenFit, AWindowTallerThanTheScreenScrollsItsPageAndKeepsItsButtonsInReach)
{
    for (const int rows : {5, 80}) {
        SCOPED_TRACE(std::to_string(rows) + " lines");
        TallDialog d(rows);
        d.dialog.show();
        testsupport::settleLayout(&d.dialog);
        const QSize room = ScreenFit::roomFor(&d.dialog);
        const QRect free = d.dialog.screen()->availableGeometry();
        EXPECT_LE(d.dialog.width(), room.width());
        EXPECT_LE(d.dialog.height(), room.height());
        EXPECT_LT(room.height(), free.height()) << "the frame's title bar is counted";
        // The button stands whole inside the window.
        EXPECT_TRUE(d.dialog.rect().contains(QRect(d.ok->mapTo(&d.dialog, QPoint(0, 0)), d.ok->size())));
        const bool scrolls = d.area->verticalScrollBar()->isVisible();
        EXPECT_EQ(scrolls, rows == 80);
        if (!scrolls) {   // content that fits is shown whole, at its size
            EXPECT_GE(d.area->viewport()->height(), d.area->widget()->sizeHint().height());
        }
        EXPECT_TRUE(testsupport::clippedTexts(&d.dialog).isEmpty());
    }
}

TEST(ScreenFit, NamesKeepALongWordsStartAndEndInSight)
{
    const QString pcm = QStringLiteral("USB (plughw:CARD=StudioInterfaceWithAVeryLongCardName,DEV=0)");
    QWidget window;
    window.resize(240, 120);
    auto* label = new NameLabel(&window);
    label->setGeometry(4, 4, 180, 60);
    label->setName(pcm);
    auto* list = new NameComboBox(&window);
    list->setGeometry(4, 70, 180, 26);
    list->addName(QStringLiteral("No card assigned"));
    list->addName(pcm);
    list->setCurrentIndex(1);
    window.show();
    testsupport::settleLayout(&window);
    for (const QString& shown : {label->text(), list->itemText(1)}) {
        EXPECT_EQ(shown.count(QChar(0x2026)), 1) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QStringLiteral("DEV=0)"))) << shown.toStdString();
    }
    EXPECT_TRUE(label->text().startsWith(QStringLiteral("USB (plughw:"))) << label->text().toStdString();
    EXPECT_EQ(label->toolTip(), pcm);
    EXPECT_EQ(list->toolTip(), pcm);
    EXPECT_EQ(list->name(1), pcm);
    EXPECT_EQ(list->itemText(0), QStringLiteral("No card assigned"));
    EXPECT_TRUE(testsupport::clippedTexts(&window).isEmpty());
    // Room enough: the name whole.
    window.resize(800, 120);
    list->setGeometry(4, 70, 780, 26);
    label->setGeometry(4, 4, 780, 60);
    testsupport::settleLayout(&window);
    EXPECT_EQ(label->text(), pcm);
    EXPECT_EQ(list->itemText(1), pcm);
}
