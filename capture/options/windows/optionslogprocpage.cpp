// The "Log Processor" page of the options window.
#include "capture/options/windows/optionslogprocpage.h"

#include "platform/widgetry/windows/textroom.h"
#include "capture/options/core/manuallogprocstart.h"
#include "capture/options/core/optionsnumbers.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/windows/msgbox.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

// Holds the minute at which log processing starts, a button to start it by hand, and the levels
// for disk space warnings and log shutdown. Load fills the controls and then applies lowDiskRule,
// which greys the warning controls while warnings are off. Store copies the texts back unchecked.
// The start time is checked on its own by eventFilter when the focus leaves its box, and a bad
// value brings the focus back.
OptionsLogProcPage::OptionsLogProcPage(OptionsPageContext& context, QWidget* parent)
    : OptionsPage(context, QStringLiteral("LOGPROC"), QStringLiteral("Log Processor:"), parent)
{
    QVBoxLayout* l = Column();
    txtStartTime = new QLineEdit(this);
    txtStartTime->setMaximumWidth(60);
    // Qt calls the filter installed last first, so numericBox's filter sees each event before this
    // page's. It lets focus events through, so the start time check still gets them.
    txtStartTime->installEventFilter(this);
    // The full stop is accepted here besides what the numeric filter allows.
    OptionsBoxes::numericBox(txtStartTime, QStringLiteral("."));
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Start Time:"), this));
    row->addWidget(txtStartTime);
    row->addStretch();
    l->addLayout(row);
    l->addWidget(paragraph(QStringLiteral("The start time setting determines the number of minutes past the hour to run "
                                          "log processing.  You will want to set this to avoid co-incidence with other "
                                          "scheduled services such as virus scanners or network time synchronisation.")));
    l->addWidget(paragraph(QStringLiteral("Press the button below to start the log processor now.")));
    cmdRunNow = new QPushButton(QStringLiteral("Start Processing Logs Now"), this);
    l->addWidget(cmdRunNow, 0, Qt::AlignLeft);
    l->addWidget(heading(QStringLiteral("Disk Space Warnings")));
    chkCheckLowDiskSpace = new QCheckBox(QStringLiteral("Warn when disk space starts running low"), this);
    l->addWidget(chkCheckLowDiskSpace);
    txtLogWarnLevel = new QLineEdit(this);
    txtSysWarnLevel = new QLineEdit(this);
    txtLowDiskShutdown = new QLineEdit(this);
    for (QLineEdit* b : {txtLogWarnLevel, txtSysWarnLevel, txtLowDiskShutdown}) {
        b->setMaximumWidth(70);
        TextRoom::keepRoomFor(b, QStringLiteral("8888"));   // four digits at any font
        OptionsBoxes::numericBox(b);
    }
    lblLogDiskSpaceWarnGB = new QLabel(QStringLiteral("GB"), this);
    lblLogDiskSpaceWarnDesc = new QLabel(QStringLiteral("on Log drives"), this);
    lblSysDiskSpaceWarnGB = new QLabel(QStringLiteral("GB"), this);
    lblSysDiskSpaceWarnDesc = new QLabel(QStringLiteral("on other system drives"), this);
    auto* grid = new QGridLayout;
    grid->addWidget(txtLogWarnLevel, 0, 0);
    grid->addWidget(lblLogDiskSpaceWarnGB, 0, 1);
    grid->addWidget(lblLogDiskSpaceWarnDesc, 0, 2);
    grid->addWidget(txtSysWarnLevel, 1, 0);
    grid->addWidget(lblSysDiskSpaceWarnGB, 1, 1);
    grid->addWidget(lblSysDiskSpaceWarnDesc, 1, 2);
    // The empty fourth column takes the spare width, so each box stays close to its unit and
    // description.
    grid->setColumnStretch(3, 1);
    l->addLayout(grid);
    chkDiskSpaceWarnEmail = new QCheckBox(QStringLiteral("Send warning emails to the admin list"), this);
    l->addWidget(chkDiskSpaceWarnEmail);
    auto* shut = new QHBoxLayout;
    shut->addWidget(new QLabel(QStringLiteral("Shutdown Logs when free disk space reaches:"), this));
    shut->addWidget(txtLowDiskShutdown);
    shut->addWidget(new QLabel(QStringLiteral("MB"), this));
    shut->addStretch();
    l->addLayout(shut);
    l->addStretch();
    // The clicked signal is not raised by setChecked, so Load has to call lowDiskRule itself.
    connect(chkCheckLowDiskSpace, &QCheckBox::clicked, this, &OptionsLogProcPage::lowDiskRule);
    connect(cmdRunNow, &QPushButton::clicked, this, [this] {
        Host().TouchLastUsed();
        // Nothing on the page is stored first, so a start time just typed is not passed on by this
        // start.
        ManualLogProcStart::Run(Host(), GeneralUtilities::DebugLevel());
    });
}

void OptionsLogProcPage::Load(const OptionsPageValues& v)
{
    txtStartTime->setText(v.startTime);
    txtLogWarnLevel->setText(v.logWarnLevel);
    txtSysWarnLevel->setText(v.sysWarnLevel);
    chkDiskSpaceWarnEmail->setChecked(v.diskSpaceWarnEmail);
    chkCheckLowDiskSpace->setChecked(v.checkLowDiskSpace);
    txtLowDiskShutdown->setText(v.lowDiskShutdown);
    // Must come after the check box is set, as the rule reads its state.
    lowDiskRule();
}

// Greyed boxes are read as well, so switching the warnings off does not lose their levels.
void OptionsLogProcPage::Store(OptionsPageValues& v) const
{
    v.startTime = txtStartTime->text();
    v.checkLowDiskSpace = chkCheckLowDiskSpace->isChecked();
    v.logWarnLevel = txtLogWarnLevel->text();
    v.sysWarnLevel = txtSysWarnLevel->text();
    v.diskSpaceWarnEmail = chkDiskSpaceWarnEmail->isChecked();
    v.lowDiskShutdown = txtLowDiskShutdown->text();
}

// The shutdown level is not touched here, so it can still be edited while the warnings are off.
void OptionsLogProcPage::lowDiskRule()
{
    const bool on = chkCheckLowDiskSpace->isChecked();
    for (QLineEdit* box : {txtLogWarnLevel, txtSysWarnLevel})
        box->setEnabled(on);
    for (QLabel* l : {lblLogDiskSpaceWarnDesc, lblSysDiskSpaceWarnDesc, lblLogDiskSpaceWarnGB, lblSysDiskSpaceWarnGB})
        l->setEnabled(on);
    chkDiskSpaceWarnEmail->setEnabled(on);
}

bool OptionsLogProcPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == txtStartTime && event->type() == QEvent::FocusOut &&
        !OptionsNumbers::StartTimeValid(txtStartTime->text())) {
        // Checked once the focus has moved: leaving through Cancel or closing the window is no edit.
        QTimer::singleShot(0, txtStartTime, [this] {
            // By now the focus has settled, so the Cancel button can be recognised. The text is
            // tested again because it may have been changed since the event.
            if (!window()->isVisible() || QApplication::focusWidget() == Context().cmdCancel ||
                OptionsNumbers::StartTimeValid(txtStartTime->text()))
                return;
            MsgBox(OptionsNumbers::StartTimeText(), vbOKOnly | vbExclamation);
            // Puts the user back in the box; leaving it again with a bad value repeats the check.
            txtStartTime->setFocus();
        });
    }
    // The focus event is passed on and not swallowed, so the box still handles losing the focus.
    return OptionsPage::eventFilter(watched, event);
}
