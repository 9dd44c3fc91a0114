// Builds a support package: a zip of the files matching each added pattern, a text export of each
// added settings-store key and a manifest. Passwords never leave the machine: the packaged copies
// of settings keep their keys with empty values. The package can be saved where the operator
// chooses or mailed to the support address through the e-mail sending program.
//
// The files are listed and read off the event loop (they lie in the logs' folders, which a share
// whose server has gone holds), the loop turning meanwhile with the progress shown; each progress
// is answered (go on or stop) before the package is built further. The sending program is waited
// for in the same way.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

#include "capture/shell/periphery/core/personaldetails.h"

class SupportFileGenerator : public QObject {
    Q_OBJECT
public:
    static constexpr qint32 HKEY_LOCAL_MACHINE_HIVE = qint32(0x80000002);
    static constexpr qint32 SendWarningLarge = qint32(0x80040001);
    // CreateSupportFile results.
    enum CreateResult { Built = 0, DetailsNeeded = 1, NotBuilt = 2, Cancelled = 3 };
    // SendSupportFile results.
    enum SendResult { Sent = 0, NoConnection = 1, NoDestination = 2, UserStopped = 5, InvalidSender = 9 };

    explicit SupportFileGenerator(QObject* parent = nullptr);
    ~SupportFileGenerator() override;

    QString LineSeparator() const { return m_lineSeparator; }
    void setLineSeparator(const QString& text) { m_lineSeparator = text; }
    QString SupportReference() const { return m_supportReference; }
    void setSupportReference(const QString& text) { m_supportReference = text; }
    QString Title() const { return m_title; }
    void setTitle(const QString& text) { m_title = text; }
    QString Reason() const { return m_reason; }
    void setReason(const QString& text) { m_reason = text; }

    // The section of the support settings file that holds the personal details.
    QString cfgfilesection() const { return m_section; }
    void setcfgfilesection(const QString& section);
    // The support settings file; the capture program's data folder unless set.
    QString settingsFile() const { return m_settingsFile; }
    void setSettingsFile(const QString& file);

    void ClearFiles() { m_patterns.clear(); }
    void ClearRegistryKeys() { m_keys.clear(); }
    void AddRegistryKey(qint32 hive, const QString& key);
    void AddFile(const QString& pattern);
    QStringList Files() const { return m_patterns; }

    // How long a package's build may go without progress, and a sending take, before they are given up.
    static constexpr int kBuildStallMs = 120000;
    static constexpr int kSendMs = 30 * 60 * 1000;

    qint32 CreateSupportFile(bool showProgress);
    PersonalDetails& personalDetails() { return m_details; }

    // The reference of the package built last (its file name), empty before.
    QString SendReference() const { return m_sendReference; }
    qint32 SendSupportFile(const QString& reference, const QString& logName);
    void SaveSupportFile();
    // Removes the package built last.
    void Cleanup();

    // The package built last (empty before a build and after Cleanup).
    QString packagePath() const { return m_package; }
    // The folder packages are built in (made owner-only by the build); the data folder's "Support
    // Files" unless set.
    void setWorkFolder(const QString& folder) { m_workFolder = folder; }
    QString workFolder() const;

    // Where SaveSupportFile writes: gets the suggested file name, answers the chosen path or "".
    using SaveLocationHook = std::function<QString(const QString& suggestedName)>;
    static void SetSaveLocationHook(SaveLocationHook hook);
    static bool HasSaveLocationHook();
    // The path the hook chooses for a package of this name; "" when cancelled or without a hook.
    static QString ChooseSaveLocation(const QString& suggestedName);

    // The e-mail sending program; beside the executable unless set.
    void setSenderProgram(const QString& program) { m_senderProgram = program; }
    QString senderProgram() const;

    // The value a settings key of this name keeps in a package: empty for passwords.
    static bool IsSecretName(const QString& name);
    // A settings-store export or an INI text with the values of secret keys emptied.
    static QByteArray BlankRegistrySecrets(const QByteArray& exportText);
    static QByteArray BlankIniSecrets(const QByteArray& iniText);

signals:
    void CreateStarted();
    void CreateProgress(qint32 Percent, bool& Cancel);
    void CreateFinished(const QString& text);
    void CreateFailed(qint32 Number, const QString& Description);
    void SendStarted();
    void SendProgress(qint32 Percent, bool& Cancel);
    void SendFinished();
    void SendFailed(qint32 Number, const QString& Description);
    void SendWarning(qint32 Code, bool& Cancel);
    void SaveFinished(const QString& FileName);
    void SaveFailed(const QString& FileName, const QString& Description);

private:
    qint32 fail(qint32 result, const QString& description);

    QString m_lineSeparator = QStringLiteral("\r\n");
    QString m_supportReference;
    QString m_title;
    QString m_reason;
    QString m_section;
    QString m_settingsFile;
    QString m_workFolder;
    QString m_senderProgram;
    QStringList m_patterns;
    QList<QPair<qint32, QString>> m_keys;
    PersonalDetails m_details;
    QString m_package;
    QString m_sendReference;
    bool m_busy = false;
};
