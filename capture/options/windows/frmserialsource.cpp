// The serial source dialog.
#include "capture/options/windows/frmserialsource.h"

#include "platform/widgetry/systeminformation.h"
#include "platform/widgetry/windows/msgbox.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Lets the user edit one serial text source that arrives either on a COM port or over TCP. The
// constructor builds the widgets and fills the lists, setSerialSource() copies a source into the
// fields, and run() shows the dialog. Nothing reaches the source until ok() has checked the TCP
// port and written the fields back through the same shared pointer. Cancelled has to be read after
// run() returns, since closing and OK both set it. One function, shared by all dialogs of this
// class, can take the place of the modal loop in run().
std::function<void(frmSerialSource&)>& runner()
{
    // Built on first use and shared by setRunner() and run(), so it is ready whatever the order in
    // which static objects start.
    static std::function<void(frmSerialSource&)> r;
    return r;
}
} // namespace

// Replaces the function for every dialog, not for one instance; an empty function brings back the
// modal loop in run().
void frmSerialSource::setRunner(std::function<void(frmSerialSource&)> r) { runner() = std::move(r); }

frmSerialSource::frmSerialSource(QWidget* owner, const QString& pluginFolder) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmSerialSource"));
    setWindowTitle(QStringLiteral("Serial Source Properties"));
    Lineloom1 = pluginFolder.isEmpty() ? new bdSerial(this) : new bdSerial(this, pluginFolder);
    Lineloom1->ReadProperties({});

    lblName = new QLabel(QStringLiteral("Source Name"), this);
    txtName = new QLineEdit(this);
    Label1 = new QLabel(QStringLiteral("This source comes in on"), this);
    cboPortType = new QComboBox(this);
    // Both frames exist from the start, in the order of the port type list: 0 for COM, 1 for the
    // network. portTypeChanged() shows the one in use, and text typed in the hidden one is kept.
    for (int i = 0; i < 2; ++i) {
        fraPortSettings[i] = new QFrame(this);
        fraPortSettings[i]->setFrameShape(QFrame::StyledPanel);
    }
    QFrame* com = fraPortSettings[0];
    lblCommPort = new QLabel(QStringLiteral("Capture Serial  Data from COM"), com);
    cboCOM = new QComboBox(com);
    lblCommSettings = new QLabel(QStringLiteral("Settings:"), com);
    txtComPortSettings = new QLineEdit(com);
    lblHandshaking = new QLabel(QStringLiteral("Handshaking:"), com);
    cboHandshake = new QComboBox(com);
    QFrame* net = fraPortSettings[1];
    // The two radio buttons share a parent frame, which is what makes Qt treat them as exclusive;
    // with different parents both could be checked.
    optTCPOut = new QRadioButton(QStringLiteral("Connect to Remote Source"), net);
    lblIPAddress = new QLabel(QStringLiteral("IP Address"), net);
    txtIPAddr = new QLineEdit(net);
    lblTCPOutPort = new QLabel(QStringLiteral("TCP Port"), net);
    txtTCPOutPort = new QLineEdit(net);
    optTCPIn = new QRadioButton(QStringLiteral("Allow Remote Source to connect to me"), net);
    lblTCPInPort = new QLabel(QStringLiteral("TCP Port"), net);
    txtTCPInPort = new QLineEdit(net);
    lblDecoder = new QLabel(QStringLiteral("Decode data using"), this);
    cboDecoder = new QComboBox(this);
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdOK->setDefault(true);
    // The lists are never narrower than their longest entry, at whatever font they get later.
    for (QComboBox* list : {cboPortType, cboCOM, cboHandshake, cboDecoder}) {
        list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        list->setSizePolicy(QSizePolicy::Minimum, list->sizePolicy().verticalPolicy());
    }

    auto* comGrid = new QGridLayout(com);
    comGrid->addWidget(lblCommPort, 0, 0);
    comGrid->addWidget(cboCOM, 0, 1);
    comGrid->addWidget(lblCommSettings, 1, 0);
    comGrid->addWidget(txtComPortSettings, 1, 1);
    comGrid->addWidget(lblHandshaking, 2, 0);
    comGrid->addWidget(cboHandshake, 2, 1);
    auto* netGrid = new QGridLayout(net);
    netGrid->addWidget(optTCPOut, 0, 0, 1, 4);
    netGrid->addWidget(lblIPAddress, 1, 0);
    netGrid->addWidget(txtIPAddr, 1, 1);
    netGrid->addWidget(lblTCPOutPort, 1, 2);
    netGrid->addWidget(txtTCPOutPort, 1, 3);
    netGrid->addWidget(optTCPIn, 2, 0, 1, 4);
    netGrid->addWidget(lblTCPInPort, 3, 2);
    netGrid->addWidget(txtTCPInPort, 3, 3);

    auto* layout = new QVBoxLayout(this);
    auto* top = new QGridLayout;
    top->addWidget(lblName, 0, 0);
    top->addWidget(txtName, 0, 1);
    top->addWidget(Label1, 1, 0);
    top->addWidget(cboPortType, 1, 1);
    layout->addLayout(top);
    layout->addWidget(fraPortSettings[0]);
    layout->addWidget(fraPortSettings[1]);
    auto* decoder = new QHBoxLayout;
    decoder->addWidget(lblDecoder);
    decoder->addWidget(cboDecoder, 1);
    layout->addLayout(decoder);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    layout->addLayout(buttons);

    // Load: the lists.
    for (int i = 1; i <= Lineloom1->DecoderCount(); ++i)
        cboDecoder->addItem(Lineloom1->Decoders(i));
    // The item data is the type that ok() stores, while portTypeChanged() goes by the row, so rows
    // and data have to stay in the same order.
    cboPortType->addItem(QStringLiteral("a COM port"), 0);
    cboPortType->addItem(QStringLiteral("the Network connection"), 1);
    // The row is one less than the port shown: port 3 is row 2, and "2" is what ok() stores as the
    // address.
    for (int i = 1; i <= 16; ++i)
        cboCOM->addItem(QString::number(i));
    // The row number itself is stored as the handshake value, so reordering these entries would
    // change the meaning of stored settings.
    cboHandshake->addItems({QStringLiteral("None"), QStringLiteral("XON-XOFF"), QStringLiteral("RTS Only"),
                            QStringLiteral("RTS and XON-XOFF")});
    cboCOM->setCurrentIndex(0);

    // Connected after the lists are filled, so filling them does not call the slots; the two calls
    // at the end set the first state.
    connect(cboPortType, &QComboBox::currentIndexChanged, this, &frmSerialSource::portTypeChanged);
    connect(optTCPOut, &QRadioButton::toggled, this, &frmSerialSource::optionChanged);
    connect(optTCPIn, &QRadioButton::toggled, this, &frmSerialSource::optionChanged);
    connect(cmdOK, &QPushButton::clicked, this, &frmSerialSource::ok);
    // Goes through close() so that closeEvent() runs and marks the dialog cancelled.
    connect(cmdCancel, &QPushButton::clicked, this, [this] { close(); });
    for (QLineEdit* box : {txtName, txtComPortSettings, txtIPAddr, txtTCPOutPort, txtTCPInPort})
        box->installEventFilter(this);
    portTypeChanged();
    optionChanged();
}

frmSerialSource::~frmSerialSource() = default;

void frmSerialSource::setSerialSource(std::shared_ptr<CSerialSource> source)
{
    // The source is shared, not copied: ok() writes into the caller's object. With a null source
    // the fields keep what they had and ok() writes nothing.
    m_source = std::move(source);
    if (!m_source)
        return;
    const CSerialSource& s = *m_source;
    txtName->setText(s.Name());
    // Decoder indices start at 1 and list rows at 0, so index 3 selects row 2. An index outside
    // the list clears the selection.
    const int index = Lineloom1->GetDecoderIndexFromID(s.Decoder());
    cboDecoder->setCurrentIndex(index >= 1 && index <= cboDecoder->count() ? index - 1 : -1);
    if (CSerialSource::IsComIndex(s.PortAddress())) {
        cboPortType->setCurrentIndex(cboPortType->findData(0));
        // The list always has a port: an index it cannot show selects the first.
        const int com = int(s.PortAddress().trimmed().toDouble());
        cboCOM->setCurrentIndex(com >= 0 && com < cboCOM->count() ? com : 0);
        // The hidden network fields get starting values, so that switching the type to the network
        // finds a filled form.
        txtIPAddr->setText(SystemInformation::ComputerName());
        txtTCPOutPort->setText(QStringLiteral("5000"));
        txtTCPInPort->setText(QStringLiteral("5000"));
        optTCPOut->setChecked(true);
    } else {
        cboPortType->setCurrentIndex(cboPortType->findData(1));
        if (s.TCPDirection() == 1)
            optTCPOut->setChecked(true);
        else
            optTCPIn->setChecked(true);
        // Split at the first colon: "host:5000" gives "host" and "5000", and ":5000", the form
        // ok() stores for incoming connections, gives an empty address. Both port boxes take the
        // same number, so switching direction keeps it.
        const qsizetype colon = s.PortAddress().indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            txtIPAddr->setText(s.PortAddress().left(colon));
            txtTCPOutPort->setText(s.PortAddress().mid(colon + 1));
            txtTCPInPort->setText(txtTCPOutPort->text());
        } else {
            txtIPAddr->setText(s.PortAddress());
            txtTCPInPort->setText(QStringLiteral("5000"));
            txtTCPOutPort->setText(QStringLiteral("5000"));
        }
    }
    txtComPortSettings->setText(s.COMSettings());
    cboHandshake->setCurrentIndex(s.COMHandshake() >= 0 && s.COMHandshake() < cboHandshake->count() ? s.COMHandshake() : -1);
    // Called outright, because Qt sends no change signal when an index or a button is set to the
    // value it already has.
    portTypeChanged();
    optionChanged();
}

void frmSerialSource::portTypeChanged()
{
    // With no selection the index is -1, which matches neither frame, so both are hidden.
    for (int i = 0; i < 2; ++i)
        fraPortSettings[i]->setVisible(i == cboPortType->currentIndex());
}

void frmSerialSource::optionChanged()
{
    // A switch toggles both buttons and so runs this twice; the state is read afresh each time and
    // the last call settles it. With neither checked, as after construction, the incoming port is
    // the enabled one.
    const bool out = optTCPOut->isChecked();
    lblIPAddress->setEnabled(out);
    txtIPAddr->setEnabled(out);
    lblTCPOutPort->setEnabled(out);
    txtTCPOutPort->setEnabled(out);
    lblTCPInPort->setEnabled(!out);
    txtTCPInPort->setEnabled(!out);
}

QString frmSerialSource::CheckPort(const QString& text)
{
    // toInt() clears ok for empty text, letters or a number too large for int. " 5000 " is trimmed
    // and accepted; "70000" parses but fails the range test.
    bool ok = false;
    const int port = text.trimmed().toInt(&ok);
    return ok && port >= 1 && port <= 65535 ? QString() : QStringLiteral("The TCP Port must be a number from 1 to 65535");
}

void frmSerialSource::ok()
{
    if (m_source) {
        const int type = cboPortType->currentData().toInt();
        const bool out = optTCPOut->isChecked();
        if (type != 0) {
            // The port of the chosen direction is the one checked; the disabled box may hold
            // anything. The check comes before the first setter, so a refusal leaves the source
            // untouched and the dialog open.
            QLineEdit* port = out ? txtTCPOutPort : txtTCPInPort;
            const QString refusal = CheckPort(port->text());
            if (!refusal.isEmpty()) {
                MsgBox(refusal, vbOKOnly | vbExclamation);
                port->setFocus();
                return;
            }
        }
        CSerialSource& s = *m_source;
        s.setName(txtName->text());
        // Turns the row back into an index from 1; with no selection, row -1 asks for index 0.
        s.setDecoder(Lineloom1->GetDecoderIDFromIndex(cboDecoder->currentIndex() + 1));
        s.setPortType(type);
        if (type != 0) {
            s.setTCPDirection(out ? 1 : 0);
            // Address "host" with port " 5000 " is stored as "host:5000", and an incoming source
            // as ":5000". setSerialSource() needs that colon to split them again.
            s.setPortAddress(out ? txtIPAddr->text() + QLatin1Char(':') + txtTCPOutPort->text().trimmed()
                                 : QLatin1Char(':') + txtTCPInPort->text().trimmed());
        } else {
            // No selection counts as the first port, so a negative index is not stored.
            s.setPortAddress(QString::number(qMax(0, cboCOM->currentIndex())));
        }
        s.setCOMSettings(txtComPortSettings->text());
        s.setCOMHandshake(qint16(cboHandshake->currentIndex()));
    }
    // The order matters: close() runs closeEvent() before it returns, and that sets Cancelled to
    // true. If it were cleared before closing, an OK would read as a cancel.
    close();
    Cancelled = false;
}

void frmSerialSource::closeEvent(QCloseEvent* event)
{
    Cancelled = true;
    QDialog::closeEvent(event);
}

bool frmSerialSource::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        // Selecting waits for the next turn of the event loop, since the mouse click that gave the
        // focus would otherwise place the cursor and drop the selection. With the box as context,
        // the timer is dropped if the box is destroyed first.
        if (auto* box = qobject_cast<QLineEdit*>(watched))
            QTimer::singleShot(0, box, [box] { box->selectAll(); });
    }
    return QDialog::eventFilter(watched, event);
}

void frmSerialSource::run()
{
    // An installed function gets the dialog in place of exec(), and run() returns as soon as it
    // does.
    if (runner()) {
        runner()(*this);
        return;
    }
    exec();
}
