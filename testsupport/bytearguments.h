// Starting a program with arguments given as bytes, for names that are not UTF-8 (QProcess passes
// every argument as UTF-8). The child replaces itself with the program before QProcess would, so
// its output and exit come back through QProcess as usual.
#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>

#include <memory>
#include <vector>

#include <unistd.h>

namespace testsupport {

// Starts program with exactly these argument bytes (argv[0] is the program itself).
inline std::unique_ptr<QProcess> startWithByteArguments(const QByteArray& program, const QList<QByteArray>& arguments,
                                                        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    auto process = std::make_unique<QProcess>();
    // Built before the fork: the child only calls execv.
    auto storage = std::make_shared<QList<QByteArray>>(QList<QByteArray>{program} + arguments);
    auto argv = std::make_shared<std::vector<char*>>();
    for (QByteArray& a : *storage)
        argv->push_back(a.data());
    argv->push_back(nullptr);
    auto envStorage = std::make_shared<QList<QByteArray>>();
    for (const QString& e : env.toStringList())
        envStorage->append(e.toLocal8Bit());
    auto envp = std::make_shared<std::vector<char*>>();
    for (QByteArray& e : *envStorage)
        envp->push_back(e.data());
    envp->push_back(nullptr);
    process->setChildProcessModifier([storage, argv, envStorage, envp] {
        ::execve(storage->first().constData(), argv->data(), envp->data());
        ::_exit(127);
    });
    process->start(QString::fromLocal8Bit(program), {});
    return process;
}

}  // namespace testsupport
