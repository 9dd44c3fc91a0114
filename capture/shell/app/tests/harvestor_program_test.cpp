// The capture program as a process: usage, a second copy, the debug switch, and an orderly end on
// SIGTERM that tells a log processor endpoint "SHUTDOWN" and writes its settings back.
#include "platform/registry/registrystore.h"
#include "platform/winmsg/messagewindow.h"
#include "testsupport/polling.h"
#include "testsupport/testsandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

namespace {

struct ProgramRun {
    QString folder;
    QString registry;
    QProcessEnvironment env;

    ProgramRun()
    {
        folder = testsupport::makeTempFolder(QStringLiteral("run"));
        registry = folder + QStringLiteral("/registry.ini");
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ARVO_REGISTRY_FILE"), registry);
        env.insert(QStringLiteral("ARVO_VIRTUAL_DEVICES"), QStringLiteral("in:tone:440;out:sink"));
        env.insert(QStringLiteral("ARVO_CAPTURE_DATA"), folder + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), folder + QStringLiteral("/state"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), folder + QStringLiteral("/xdgdata"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    std::unique_ptr<QProcess> start(const QStringList& args) const
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->start(QStringLiteral(HARVESTOR_PROGRAM), args);
        return p;
    }
    QString debugLogText() const
    {
        QString all;
        QDirIterator it(folder + QStringLiteral("/state"), {QStringLiteral("*.log")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly))
                all += QString::fromUtf8(f.readAll());
        }
        return all;
    }
};

bool waitForEndpoint()
{
    return testsupport::pollUntil(
        [] { return platform::sendCopyDataText(QStringLiteral("HarvestorMsgHandler"), QStringLiteral("IDLE")); }, 20000);
}

TEST(HarvestorProgram, UsageOnly)
{
    ProgramRun run;
    auto p = run.start({QStringLiteral("/?"), QStringLiteral("/RESTOREBACKUP")});
    ASSERT_TRUE(p->waitForFinished(30000));
    EXPECT_EQ(p->exitCode(), 0);
    const QString err = QString::fromLocal8Bit(p->readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("Brindle Arvo Capture: Usage: harvestor.exe [/RESTOREBACKUP]"))) << err.toStdString();
    EXPECT_FALSE(QFile::exists(run.registry));
}

// The orderly end: one "SHUTDOWN" to the log processor, the settings written back, status 0.
void expectOrderlyEnd(const ProgramRun& run, QProcess& program, const QStringList& received)
{
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    ASSERT_TRUE(testsupport::pollUntil([&] { return received.contains(QStringLiteral("SHUTDOWN")); }, 5000));
    EXPECT_EQ(received.count(QStringLiteral("SHUTDOWN")), 1);

    platform::RegistryStore store(run.registry);
    EXPECT_EQ(store.value(QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Capture\\Calibration"), QStringLiteral("BufferRatio")),
              QVariant(QStringLiteral("0.25")));
    EXPECT_EQ(store.value(QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Capture"), QStringLiteral("ClientError")), QVariant(0));
    EXPECT_EQ(store.value(QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Capture"), QStringLiteral("LogCount")), QVariant(1));
    const QString log = run.debugLogText();
    EXPECT_TRUE(log.contains(QStringLiteral("START ARVO")));
    EXPECT_TRUE(log.contains(QStringLiteral("Send Log Proc shutdown message")));
}

TEST(HarvestorProgram, SecondCopyAndOrderlyEndOnSigterm)
{
    ProgramRun run;
    platform::MessageWindow logProcessor(QStringLiteral("Log Processor"));
    QStringList received;
    QObject::connect(&logProcessor, &platform::MessageWindow::textReceived, [&](const QString& t) { received << t; });

    auto first = run.start({QStringLiteral("/debug")});
    ASSERT_TRUE(first->waitForStarted(10000));
    // The endpoint opens inside the main window's load, after the signal handler is in place:
    // SIGTERM now lands somewhere in the rest of the start-up or in the running program.
    ASSERT_TRUE(waitForEndpoint());

    auto second = run.start({});
    ASSERT_TRUE(second->waitForFinished(30000));
    EXPECT_EQ(second->exitCode(), 1);
    EXPECT_TRUE(QString::fromLocal8Bit(second->readAllStandardError()).contains(QStringLiteral("Arvo Capture v4 is already running")));

    ::kill(pid_t(first->processId()), SIGTERM);
    expectOrderlyEnd(run, *first, received);
}

// A SIGTERM while the program waits for its drivers (before any window exists) ends the wait and
// is held: the program finishes starting, then closes in order instead of dying with the signal.
TEST(HarvestorProgram, SigtermDuringStartUpIsHeldUntilTheWindowCanClose)
{
    ProgramRun run;
    platform::MessageWindow logProcessor(QStringLiteral("Log Processor"));
    QStringList received;
    QObject::connect(&logProcessor, &platform::MessageWindow::textReceived, [&](const QString& t) { received << t; });

    auto program = run.start({QStringLiteral("/debug"), QStringLiteral("/DELAYSTART=600")});
    ASSERT_TRUE(program->waitForStarted(10000));
    ASSERT_TRUE(testsupport::pollUntil([&] { return run.debugLogText().contains(QStringLiteral("Waiting for Driver Startup")); },
                                       30000));
    ::kill(pid_t(program->processId()), SIGTERM);
    expectOrderlyEnd(run, *program, received);
    EXPECT_TRUE(run.debugLogText().contains(QStringLiteral("held during start-up")));
}

}  // namespace
