// The "Calibration" page of the options window.
#include "capture/options/windows/optionscalibrationpage.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

// Lets the user edit three recording buffer settings as text. Load() fills the boxes and Store()
// copies them back with no conversion or range check of its own. New values wait for a restart of
// the program, as the page itself tells the user.
OptionsCalibrationPage::OptionsCalibrationPage(OptionsPageContext& context, QWidget* parent)
    : OptionsPage(context, QStringLiteral("CALIBRATION"), QStringLiteral("Calibration:"), parent)
{
    QVBoxLayout* l = Column();
    auto* grid = new QGridLayout;
    txtGVNumBuffers = new QLineEdit(this);
    txtBufferRatio = new QLineEdit(this);
    txtBufferReturnMultiple = new QLineEdit(this);
    OptionsBoxes::numericBox(txtGVNumBuffers);
    // The point is passed as an extra character for this box alone, because its value is in
    // seconds and may have a fraction, such as 0.5; the other two boxes hold whole counts.
    OptionsBoxes::numericBox(txtBufferRatio, QStringLiteral("."));
    OptionsBoxes::numericBox(txtBufferReturnMultiple);
    grid->addWidget(paragraph(QStringLiteral("Number of Glidewave buffers:")), 0, 0);
    grid->addWidget(txtGVNumBuffers, 0, 1);
    grid->addWidget(paragraph(QStringLiteral("Buffer size in seconds:")), 1, 0);
    grid->addWidget(txtBufferRatio, 1, 1);
    grid->addWidget(paragraph(QStringLiteral("Write to disk after receiving the number of buffers multiplied by:")), 2, 0);
    grid->addWidget(txtBufferReturnMultiple, 2, 1);
    l->addLayout(grid);
    l->addWidget(paragraph(QStringLiteral("You will need to restart Arvo Capture for these settings to take effect.")));
    l->addWidget(paragraph(QStringLiteral("Do NOT modify these settings unless instructed to do so by Brindle.")));
    l->addStretch();
}

void OptionsCalibrationPage::Load(const OptionsPageValues& v)
{
    txtGVNumBuffers->setText(v.gvNumBuffers);
    txtBufferRatio->setText(v.bufferRatio);
    txtBufferReturnMultiple->setText(v.bufferReturnMultiple);
}

void OptionsCalibrationPage::Store(OptionsPageValues& v) const
{
    // Reads the boxes and changes nothing in the page; an empty box gives an empty string.
    v.gvNumBuffers = txtGVNumBuffers->text();
    v.bufferRatio = txtBufferRatio->text();
    v.bufferReturnMultiple = txtBufferReturnMultiple->text();
}
