// The log entry editor.
#include "Common/Components/DirTree/windows/avdirentry.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTimer>

#include "Common/Components/HoverButton/windows/hovercommand.h"
#include "platform/errors/raisederror.h"
#include "platform/widgetry/loopwait.h"
#include "platform/widgetry/offloop.h"
#include "platform/widgetry/windows/msgbox.h"
#include "platform/widgetry/windows/shelldialogs.h"
#include "platform/widgetry/windows/themeicons.h"
#include "platform/widgetry/windows/twipform.h"
#include "shared/logtypes/carvodirentry.h"

namespace {
// Edits the folder and name of one log entry in two text boxes, each with a picture button beside
// it. The entry is shared with the caller and changes as the user types; there is no separate step
// that accepts or discards the edits. Text flows from entry to boxes in ShowEntry and back through
// the textChanged handlers, with m_showing raised while the editor itself fills a box. Choosing a
// folder stores it in the entry first and then reloads the name from that folder.
constexpr int kTwips = 15;

// The button shows a picture and no caption, so the tip also serves as its accessible name. Its
// side is 315 / 15 = 21 pixels.
HoverCommand* pictureButton(QWidget* parent, const char* name, const QString& tip, const char* icon)
{
    auto* b = new HoverCommand(parent);
    b->setObjectName(QLatin1String(name));
    b->setCaption(QString());
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setBorderStyle(2);
    b->setAlignPictureH(3);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSizeF(8.25);
    b->setFont(font);
    HoverPicture picture;
    picture.icon = ThemeIcons::icon(icon);
    b->setPicture(picture);
    b->resize(315 / kTwips, 315 / kTwips);
    return b;
}
}

AVDirEntry::AVDirEntry(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AVDirEntry"));
    // Placed in twips at the scale of the editor's font; the boxes then take the width they get.
    auto* form = new Twips::TwipForm(this);
    auto* locationLabel = new QLabel(QStringLiteral("Log Location"), this);
    locationLabel->setObjectName(QStringLiteral("lblLogLocation"));
    form->place(locationLabel, QRect(0, 0, 2700, 240));
    m_location = new QLineEdit(this);
    m_location->setObjectName(QStringLiteral("txtLogLocation"));
    form->place(m_location, QRect(0, 240, 5415, 285));
    m_browse = pictureButton(this, "cmdBrowse", QStringLiteral("Browse for LogPath"), ThemeIcons::kBrowse);
    form->move(m_browse, QPoint(5460, 240));
    auto* nameLabel = new QLabel(QStringLiteral("Log Name"), this);
    nameLabel->setObjectName(QStringLiteral("lblLogNameDesc"));
    form->place(nameLabel, QRect(0, 600, 2700, 240));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("txtLogName"));
    form->place(m_name, QRect(0, 840, 5415, 285));
    m_refresh = pictureButton(this, "cmdRefresh", QStringLiteral("Reload log name from specified log path"),
                              ThemeIcons::kRefresh);
    form->move(m_refresh, QPoint(5460, 840));
    for (QLineEdit* box : {m_location, m_name})
        box->installEventFilter(this);
    // With no entry set, typing changes nothing; with m_showing raised, the text came from the
    // entry and is not written back.
    connect(m_location, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_entry && !m_showing)
            m_entry->setLocation(text);
    });
    connect(m_name, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_entry && !m_showing)
            m_entry->setName(text);
    });
    connect(m_browse, &HoverCommand::Click, this, &AVDirEntry::browse);
    connect(m_refresh, &HoverCommand::Click, this, &AVDirEntry::ReloadFromLogFolder);
    resize(5850 / kTwips, 3600 / kTwips);
}

void AVDirEntry::setLogEntry(const std::shared_ptr<CArvoDirEntry>& entry)
{
    // Null is accepted and empties the boxes. The check comes before m_entry changes, so after a
    // refusal the editor still holds its previous entry.
    if (entry && entry->EntryType() != AVLog)
        throw RaisedError(qint32(0x80040000), QStringLiteral("frmLogEntry.LogEntry (Set)"),
                          QStringLiteral("Passed object is not a Log"));
    m_entry = entry;
    ShowEntry();
}

void AVDirEntry::ShowEntry()
{
    m_showing = true;
    m_location->setText(m_entry ? m_entry->Location() : QString());
    m_name->setText(m_entry ? m_entry->Name() : QString());
    m_showing = false;
}

void AVDirEntry::browse()
{
    const QString folder = ShellDialogs::BrowseForFolder(this, QStringLiteral("Select a log folder..."), m_location->text());
    if (folder.isEmpty())
        return;
    // m_showing is left down on purpose: the textChanged handler runs within this call and stores
    // the folder in the entry, which is where ReloadFromLogFolder reads it from.
    m_location->setText(folder);
    ReloadFromLogFolder();
}

void AVDirEntry::ReloadFromLogFolder()
{
    if (!m_entry)
        return;
    // The folder may lie on a share: its settings file is read by a worker while the loop turns.
    const QString folder = m_entry->Location();
    const QString what = QStringLiteral("Reading the log folder ") + folder;
    // The worker gets its own copy of the folder and touches neither the editor nor the entry. The
    // wait lasts at most 20000 ms.
    const auto facts = LoopWait::Result(OffLoop::Look(what, [folder] { return CArvoDirEntry::ReadLogFolder(folder); }), what,
                                        {kFolderAnswerMs});
    if (!facts) {
        MsgBox(QStringLiteral("The folder ") + folder + QStringLiteral(" does not answer; the log's name was not read."),
               vbExclamation, QCoreApplication::applicationName());
        return;
    }
    m_entry->TakeLogFolderFacts(*facts);
    // The new name is already in the entry; the flag keeps it from being written back as if typed.
    m_showing = true;
    m_name->setText(m_entry->Name());
    m_showing = false;
}

void AVDirEntry::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrangeBoxes();
}

void AVDirEntry::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        arrangeBoxes();   // after the twip places: the boxes keep the editor's width
}

void AVDirEntry::arrangeBoxes()
{
    for (auto [box, button] : {std::pair{m_location, m_browse}, std::pair{m_name, m_refresh}}) {
        // The box takes what its button, a one-pixel gap and equal margins leave. In a 390-pixel
        // editor with the box at 0 and a 21-pixel button it gets 368, and the button starts at 369
        // and ends at the edge. If nothing is left, the box keeps its old width.
        const int width = this->width() - 2 * box->x() - button->width() - 1;
        if (width > 0)
            box->resize(width, box->height());
        button->move(box->x() + box->width() + 1, button->y());
    }
}

bool AVDirEntry::eventFilter(QObject* watched, QEvent* event)
{
    // Selecting at once would be undone by the mouse press that brought the focus, since the press
    // places the cursor afterwards. The zero timer runs once that press has been handled.
    if (event->type() == QEvent::FocusIn && (watched == m_location || watched == m_name))
        QTimer::singleShot(0, static_cast<QLineEdit*>(watched), &QLineEdit::selectAll);
    return QWidget::eventFilter(watched, event);
}
