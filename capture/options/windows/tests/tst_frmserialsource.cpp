// The serial source dialog: filling from a source, OK and Cancel.
#include "capture/options/windows/frmserialsource.h"

#include "platform/widgetry/systeminformation.h"
#include "platform/widgetry/windows/msgbox.h"
#include "testsupport/qtprinters.h"
#include "testsupport/screenshots.h"

#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Drives the frmSerialSource dialog over in-memory CSerialSource records. Each test builds a
// record, hands it to the dialog with setSerialSource, then checks either the filled fields or
// what a click on OK or Cancel did to the record. The fixture collects message box prompts, so a
// refused OK can be checked by its text.
const QString kPlugins = QStringLiteral(ARVO_PLUGIN_CASES "/good");

// The port type follows from the address, so a record never contradicts itself: "2" is a COM index
// and gives type 0, "studio:7000" is not and gives type 1. Direction 1 is the outgoing connection,
// 0 the listening one.
std::shared_ptr<CSerialSource> source(const QString& address, int direction = 1, const QString& decoder = QString(),
                                      int handshake = 0)
{
    auto s = std::make_shared<CSerialSource>();
    s->setPortAddress(address);
    s->setPortType(CSerialSource::IsComIndex(address) ? 0 : 1);
    s->setTCPDirection(direction);
    s->setDecoder(decoder);
    s->setCOMHandshake(qint16(handshake));
    return s;
}

class SerialDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Answering vbOK at once keeps a refused OK from waiting for an operator. The handler
        // captures this fixture, so TearDown has to replace it before the fixture is gone.
        MessageBoxes::SetMsgBoxHandler([this](const QString& prompt, int, const QString&) {
            boxes << prompt;
            return int(vbOK);
        });
    }
    void TearDown() override { MessageBoxes::SetMsgBoxHandler({}); }
    QStringList boxes;
};

TEST_F(SerialDialogTest, ANewSourceOpensOnTheNetworkListening)
{
    frmSerialSource dlg(nullptr, kPlugins);
    auto s = std::make_shared<CSerialSource>();
    dlg.setSerialSource(s);
    // Shown before the checks because isVisible() is false for the child frames of a hidden
    // dialog.
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Serial Source Properties"));
    EXPECT_EQ(dlg.cboPortType->currentText(), QStringLiteral("the Network connection"));
    EXPECT_TRUE(dlg.optTCPIn->isChecked());
    EXPECT_EQ(dlg.txtIPAddr->text(), QString());
    EXPECT_EQ(dlg.txtTCPInPort->text(), QStringLiteral("5000"));
    EXPECT_EQ(dlg.txtTCPOutPort->text(), QStringLiteral("5000"));
    EXPECT_EQ(dlg.cboHandshake->currentText(), QStringLiteral("None"));
    EXPECT_EQ(dlg.cboDecoder->currentIndex(), -1);
    // The frames are indexed like the port type list: 0 holds the COM settings, 1 the network
    // settings.
    EXPECT_FALSE(dlg.fraPortSettings[0]->isVisible());
    EXPECT_TRUE(dlg.fraPortSettings[1]->isVisible());
    // A listening source takes no host, so the address field is disabled while optTCPIn is
    // checked.
    EXPECT_FALSE(dlg.txtIPAddr->isEnabled());
    testsupport::saveScreenshot(&dlg, QStringLiteral("frmSerialSource"), QStringLiteral("new"));
}

TEST_F(SerialDialogTest, FillsFromStoredSources)
{
    const QString computer = SystemInformation::ComputerName();
    // A COM address holds no host or port, so the network fields fall back to this computer's name
    // and 5000. A network address is split at the colon: "studio:7000" gives "studio" and "7000",
    // ":6000" an empty host and "6000".
    const struct { QString address; int direction; int comIndex; bool network; bool out; QString ip; QString port; } cases[] = {
        {"2", 1, 2, false, true, computer, "5000"},
        {"20", 1, 0, false, true, computer, "5000"},   // an index the list cannot show
        {":6000", 0, 0, true, false, "", "6000"},
        {"studio:7000", 1, 0, true, true, "studio", "7000"},
    };
    for (const auto& c : cases) {
        // A fresh dialog for each case, so no field can keep a value from the case before.
        frmSerialSource dlg(nullptr, kPlugins);
        dlg.setSerialSource(source(c.address, c.direction));
        EXPECT_EQ(dlg.cboPortType->currentIndex(), c.network ? 1 : 0) << c.address.toStdString();
        EXPECT_EQ(dlg.cboCOM->currentIndex(), c.comIndex) << c.address.toStdString();
        EXPECT_EQ(dlg.optTCPOut->isChecked(), c.out) << c.address.toStdString();
        EXPECT_EQ(dlg.txtIPAddr->text(), c.ip) << c.address.toStdString();
        EXPECT_EQ(dlg.txtTCPInPort->text(), c.port) << c.address.toStdString();
        EXPECT_EQ(dlg.txtTCPOutPort->text(), c.port) << c.address.toStdString();
    }
}

TEST_F(SerialDialogTest, OKStoresTheFieldsCancelNothing)
{
    // A COM source switched to the network with the defaults.
    auto com = source(QStringLiteral("2"));
    {
        frmSerialSource dlg(nullptr, kPlugins);
        dlg.setSerialSource(com);
        dlg.show();
        // Only the type changes here. The host and port were already filled with the fallbacks, so
        // OK joins them into the address checked below.
        dlg.cboPortType->setCurrentIndex(1);
        testsupport::saveScreenshot(&dlg, QStringLiteral("frmSerialSource"), QStringLiteral("network"));
        QTest::mouseClick(dlg.cmdOK, Qt::LeftButton);
        EXPECT_FALSE(dlg.Cancelled);
    }
    EXPECT_EQ(com->PortAddress(), SystemInformation::ComputerName() + QStringLiteral(":5000"));
    EXPECT_EQ(com->TCPDirection(), 1);
    EXPECT_EQ(com->PortType(), 1);

    // An unknown decoder: none selected, OK stores an empty one; handshake 7 stores -1.
    auto odd = source(QStringLiteral("1"), 1, QStringLiteral("{gone}"), 7);
    {
        frmSerialSource dlg(nullptr, kPlugins);
        dlg.setSerialSource(odd);
        EXPECT_EQ(dlg.cboDecoder->currentIndex(), -1);
        EXPECT_EQ(dlg.cboHandshake->currentIndex(), -1);
        dlg.show();
        QTest::mouseClick(dlg.cmdOK, Qt::LeftButton);
    }
    EXPECT_EQ(odd->Decoder(), QString());
    EXPECT_EQ(odd->COMHandshake(), -1);
    // The COM index survives the round trip through the list: "1" is selected and stored as "1"
    // again.
    EXPECT_EQ(odd->PortAddress(), QStringLiteral("1"));

    // A known decoder is chosen by its list position.
    auto chosen = source(QStringLiteral("0"));
    {
        frmSerialSource dlg(nullptr, kPlugins);
        dlg.setSerialSource(chosen);
        dlg.show();
        dlg.cboDecoder->setCurrentIndex(1);
        QTest::mouseClick(dlg.cmdOK, Qt::LeftButton);
        // The list counts from 0 and the decoder IDs from 1, so list position 1 is ID index 2.
        // Checked inside the block because it needs the dialog's own Lineloom1.
        EXPECT_EQ(chosen->Decoder(), dlg.Lineloom1->GetDecoderIDFromIndex(2));
    }

    // Cancel after changes.
    auto kept = source(QStringLiteral(":6000"), 0);
    kept->setName(QStringLiteral("Newsroom"));
    frmSerialSource dlg(nullptr, kPlugins);
    dlg.setSerialSource(kept);
    dlg.show();
    dlg.txtName->setText(QStringLiteral("Changed"));
    dlg.txtTCPInPort->setText(QStringLiteral("7001"));
    // Both edits are still only in the fields at this point; the record must keep its old name and
    // address.
    QTest::mouseClick(dlg.cmdCancel, Qt::LeftButton);
    EXPECT_TRUE(dlg.Cancelled);
    EXPECT_EQ(kept->Name(), QStringLiteral("Newsroom"));
    EXPECT_EQ(kept->PortAddress(), QStringLiteral(":6000"));
}

TEST_F(SerialDialogTest, PortsMustBeNumbersOfAPort)
{
    // Not a number, above 65535, below 1, and empty: each must be refused with the same message.
    for (const char* port : {"abc", "70000", "0", ""}) {
        // Without this the prompts of earlier ports would pile up, and the comparison with a
        // single message would fail from the second port on.
        boxes.clear();
        auto s = source(QStringLiteral(":6000"), 0);
        frmSerialSource dlg(nullptr, kPlugins);
        dlg.setSerialSource(s);
        dlg.show();
        dlg.txtTCPInPort->setText(QString::fromLatin1(port));
        QTest::mouseClick(dlg.cmdOK, Qt::LeftButton);
        EXPECT_EQ(boxes, QStringList{QStringLiteral("The TCP Port must be a number from 1 to 65535")}) << port;
        // A refused OK leaves Cancelled true, so a caller reading the flag does not take the edits
        // as accepted.
        EXPECT_TRUE(dlg.Cancelled);
        EXPECT_EQ(s->PortAddress(), QStringLiteral(":6000"));
    }
}

} // namespace
