// Runs the example player as a user runs it: no sound cards, London time, its exit code and what
// it wrote to its two outputs.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace clienttest {

struct AvplayRun {
    int exitCode = -1;   // -1: it did not start or did not end normally
    QString out, err;
};

inline AvplayRun runAvplay(const QStringList& arguments)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ARVO_NO_ALSA_CARDS"), QStringLiteral("1"));
    env.insert(QStringLiteral("TZ"), QStringLiteral("Europe/London"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(AVPLAY_PATH), arguments);
    AvplayRun r;
    if (!p.waitForStarted(60000) || !p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

}  // namespace clienttest
