// Page 6 of the setup wizard, the log locations page.
#include "capture/wizard/windows/fralogpaths.h"

#include "capture/wizard/windows/logpagesize.h"
#include "platform/widgetry/windows/shelldialogs.h"
#include "platform/widgetry/windows/systemcolours.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Lets the operator choose between log folders assigned under one base folder and folders set log
// by log. The two radio buttons hold the mode: showMode greys the base folder controls to match,
// and ManualMode tells the log details page which mode applies. LoadPage shows the run's base
// folder and Browse changes only the label. Leaving forward in automatic mode writes the label
// back to the run and then has the flow assign the folders.
void setTextColour(QWidget* w, int systemIndex)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, SystemColours::systemColour(systemIndex));
    w->setPalette(p);
}

}  // namespace

FraLogPaths::FraLogPaths(WizardPageHost& host, QWidget* parent) : WizardPage(host, WizardPageId::LogPaths, parent)
{
    setObjectName(QStringLiteral("fraLogPaths"));
    m_lblIntro = new QLabel(
        QStringLiteral("Manually assign each log's location individually or have Arvo assign them automatically?"), this);
    m_lblIntro->setWordWrap(true);
    optAutoLogPath = new QRadioButton(QStringLiteral("Allow Arvo to automatically assign log paths"), this);
    optAutoLogPath->setObjectName(QStringLiteral("optAutoLogPath"));
    m_lblBestPlace = new QLabel(QStringLiteral("Arvo has determined that the best place for your logs is:"), this);
    m_lblBestPlace->setObjectName(QStringLiteral("lblBestPlace"));
    lblBaseLogPath = new QLabel(this);
    lblBaseLogPath->setObjectName(QStringLiteral("lblBaseLogPath"));
    // A fixed text format keeps QLabel from testing the path for markup and drawing it as rich
    // text.
    lblBaseLogPath->setTextFormat(Qt::PlainText);
    cmdBasePathBrowse = new QPushButton(QStringLiteral("Browse"), this);
    cmdBasePathBrowse->setObjectName(QStringLiteral("cmdBasePathBrowse"));
    m_lblAcceptDefault = new QLabel(QStringLiteral("You should normally accept this default. However, if you need to "
                                                   "change it then click the 'Browse' button."),
                                    this);
    m_lblAcceptDefault->setObjectName(QStringLiteral("lblAcceptDefault"));
    m_lblAcceptDefault->setWordWrap(true);
    // Both radio buttons have the page as parent, so Qt makes them exclude each other without a
    // button group.
    optManualLogPath = new QRadioButton(QStringLiteral("Assign each log path manually"), this);
    optManualLogPath->setObjectName(QStringLiteral("optManualLogPath"));

    auto* base = new QGridLayout;
    base->setContentsMargins(24, 0, 0, 0);
    base->addWidget(m_lblBestPlace, 0, 0, 1, 2);
    base->addWidget(lblBaseLogPath, 1, 0);
    base->addWidget(cmdBasePathBrowse, 1, 1);
    base->addWidget(m_lblAcceptDefault, 2, 0, 1, 2);
    base->setColumnStretch(0, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_lblIntro);
    layout->addWidget(optAutoLogPath);
    layout->addLayout(base);
    layout->addWidget(optManualLogPath);
    layout->addStretch();

    // Listening to one button is enough: choosing the manual one unchecks this one, which raises
    // toggled as well.
    connect(optAutoLogPath, &QRadioButton::toggled, this, [this] { showMode(); });
    connect(cmdBasePathBrowse, &QPushButton::clicked, this, [this] { browseBasePath(); });
    resize(LogPageSize::pixels(this->font()));
}

void FraLogPaths::FormLoad()
{
    // Every run starts with automatic folders.
    optAutoLogPath->setChecked(true);
    // setChecked raises toggled only when the state changes, so this call sets the colours when
    // the button was already checked.
    showMode();
}

bool FraLogPaths::ManualMode() const
{
    return optManualLogPath->isChecked();
}

// The labels stay enabled and only change colour; the Browse button is really disabled, so in
// manual mode browseBasePath cannot be reached by a click.
void FraLogPaths::showMode()
{
    const bool automatic = optAutoLogPath->isChecked();
    const int colour = automatic ? SystemColours::ButtonText : SystemColours::ButtonShadow;
    for (QWidget* w : {static_cast<QWidget*>(m_lblBestPlace), static_cast<QWidget*>(lblBaseLogPath),
                       static_cast<QWidget*>(m_lblAcceptDefault)})
        setTextColour(w, colour);
    cmdBasePathBrowse->setEnabled(automatic);
}

// The choice lives in the label alone until SavePage. If the page is left backward it is lost,
// because LoadPage fills the label from the run again.
void FraLogPaths::browseBasePath()
{
    const QString chosen = ShellDialogs::BrowseForFolder(window(), QStringLiteral("Select the path in which to place your logs"),
                                                         lblBaseLogPath->text());
    if (!chosen.isEmpty())
        lblBaseLogPath->setText(chosen);
}

void FraLogPaths::LoadPage(qint32)
{
    lblBaseLogPath->setText(Run().m_sBaseLogPath);
}

void FraLogPaths::SavePage(qint32 direction, bool&)
{
    // Manual mode keeps each log's automatic folder as the proposal its details page shows.
    if (direction != Forward || !optAutoLogPath->isChecked())
        return;
    // The base folder goes into the run first: AssignAutomaticLogPaths takes no argument, so a
    // newly chosen folder can reach it only that way.
    Run().m_sBaseLogPath = lblBaseLogPath->text();
    Flow().AssignAutomaticLogPaths();
}
