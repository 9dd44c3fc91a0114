// A capture program and a dialog for the Apply tests: real recorders, logs and streams, a directory file,
// scripted answers, and a record of every call in order. The settings backup, the computer's name and
// the comments share are the program's own: Apply makes them itself.
#pragma once

#include "capture/engine/cemailsettings.h"
#include "capture/engine/clogrecorder.h"
#include "capture/engine/hardware/hardwareapi.h"
#include "capture/logsettings/core/foldertransfer.h"
#include "capture/logsettings/core/logsettingshost.h"
#include "shared/logmodel/cstream.h"
#include "platform/registry/registrystore.h"
#include "platform/wave/wavedevices.h"
#include "shared/logtypes/carvodirectory.h"
#include "shared/logtypes/carvodirentrylist.h"

#include <QFile>
#include <QStringList>

#include <deque>
#include <functional>
#include <map>

namespace applytest {

// A file that cannot be opened gives "<missing>" and an empty one gives no bytes, so a comparison
// can tell the two apart.
inline QByteArray bytesOf(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline QString registryFile() { return platform::RegistryStore::instance().fileName(); }

// Serves as both the host and the prompts, so a test hands the same object to LogSettingsApply
// twice and the calls of both interfaces land in one list, in the order they came.
struct TestHost : LogSettingsHost, LogSettingsPrompts {
    // Borrowed pointers by log number: the test that fills the map keeps each recorder alive for
    // as long as the host is used.
    std::map<int, CLogRecorder*> recorders;
    CEmailSettings mail;
    int activeLog = 0;
    // Plain getters such as ActiveLogNumber and GetLogCount leave no entry, and SetBusy leaves one
    // only when it disables the dialog.
    QStringList calls;               // every host and prompt call, in order
    QStringList messages;            // texts of message boxes
    std::deque<int> answers;         // Message answers; 6 when none is left
    std::deque<QString> customAnswers;   // CustomMessage answers; the default button when none is left
    QString directoryFile;
    // Stays -1 until SelectTab is called, so a test can see that no tab was chosen.
    int tab = -1;
    std::function<void(FolderTransferJob&)> onTransfer;

    CLogRecorder* GetLogRecorder(int logNum) override
    {
        calls << QStringLiteral("GetLogRecorder");
        // Looks up with find because operator[] would add a null entry for an unknown number; such
        // a number gives null.
        const auto it = recorders.find(logNum);
        return it == recorders.end() ? nullptr : it->second;
    }
    const CEmailSettings* EmailSettings() override { return &mail; }
    int ActiveLogNumber() override { return activeLog; }
    void ReportError(const QString& text) override { calls << QStringLiteral("ReportError ") + text; }
    void SetCancelAction(bool cancel) override { calls << QStringLiteral("SetCancelAction %1").arg(cancel); }
    void ZIRAddService(const QString& name, const QString&, const QString& text) override
    {
        calls << QStringLiteral("ZIRAddService ") + name + QLatin1Char(' ') + text;   // never the password
    }
    void ZIRRemoveService(const QString& name) override { calls << QStringLiteral("ZIRRemoveService ") + name; }
    void TouchSystemLastUsed() override { calls << QStringLiteral("TouchSystemLastUsed"); }
    QString SystemDirectoryFile() override { return directoryFile; }
    int GetLogCount() override { return logCount; }
    QStringList SerialSourceNames() override { return serialNames; }
    QStringList WaveInDeviceNames() override
    {
        QStringList names;
        for (int i = 0; i < platform::WaveDevices::inputCount(); ++i)
            names << platform::WaveDevices::inputName(i);
        return names;
    }
    int logCount = 2;
    QStringList serialNames;

    int Message(const QString& text, int style) override
    {
        calls << QStringLiteral("Message %1").arg(style);
        messages << text;
        // Without a scripted answer, a style of exactly 48 or 16 returns 1 and the rest return 6,
        // the yes of the retroactive question. The test is for equality: 48 + 4 = 52 returns 6.
        if (answers.empty())
            return style == 48 || style == 16 ? 1 : 6;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    QString CustomMessage(const QString& prompt, const QStringList& buttons, int) override
    {
        calls << QStringLiteral("CustomMessage");
        messages << prompt;
        // A scripted answer is returned as it stands, without a check that it is one of the
        // buttons.
        if (!customAnswers.empty()) {
            const QString a = customAnswers.front();
            customAnswers.pop_front();
            return a;
        }
        // The default button's answer is the text after its last colon: "default:Keep" gives
        // "Keep". With no default marked, the first button is returned whole, or an empty string
        // when there are no buttons.
        for (const QString& b : buttons)
            if (b.contains(QLatin1String("default:")))
                return b.section(QLatin1Char(':'), -1);
        return buttons.value(0);
    }
    void SelectTab(int t) override
    {
        tab = t;
        calls << QStringLiteral("SelectTab %1").arg(t);
    }
    void SetBusy(bool, bool disableDialog) override
    {
        if (disableDialog)
            calls << QStringLiteral("DisableDialog");
    }
    void TransferStarted(FolderTransferJob& job, const QString& title) override
    {
        // The title is recorded before onTransfer runs, so calls made by the callback come after
        // it in the list. Without a callback the job is left untouched here, so a test that needs
        // it driven must set one.
        calls << QStringLiteral("Transfer ") + title;
        if (onTransfer)
            onTransfer(job);
    }
};

}  // namespace applytest
