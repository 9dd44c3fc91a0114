// Stores a finished setup wizard run: backup, logic units, log count, e-mail settings, every log of
// the run, its folders, share records and directory entry, and the hand-over to a running log.
#pragma once

#include "capture/wizard/core/wizardrunstate.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class CLogRecorder;
class ProgramSettings;

class WizardCommit {
public:
    using RecorderLookup = std::function<CLogRecorder*(qint16 logNum)>;
    using WarningHandler = std::function<void(const QString& text)>;
    static constexpr const char* kWarningHeading = "Some settings could not be saved:";

    // settings: the program's (its log count and system directory are stored through them).
    WizardCommit(WizardRunState& run, ProgramSettings& settings);

    // The recorder of a running log by number (nullptr when it has none).
    void setRecorderLookup(RecorderLookup lookup) { m_lookup = std::move(lookup); }
    // Where the one warning about failed steps goes (a window layer shows a box).
    void setWarningHandler(WarningHandler handler) { m_warn = std::move(handler); }

    // Runs every step even when one fails; the failures are then reported in one warning.
    // True when nothing failed.
    bool SaveWizardSettings();

    QStringList Failures() const { return m_failures; }
    // The system directory file the commit used.
    QString SystemDirectory() const { return m_systemDirectory; }
    // The warning text for a list of failures ("" for none).
    static QString WarningText(const QStringList& failures);

private:
    void saveHardwareCards();
    // A log's entry in the system directory, as the run leaves it.
    struct Listed {
        int logNum = 0;
        QString name;
        QString location;
        QString guid;
    };
    void saveLog(int logNum, WizardLogEntry& entry);
    // The logs' entries into the system directory file, which may lie on a share: read, changed and
    // written by a worker while the loop turns. A first run rebuilds the file from its logs alone.
    void saveDirectory(const std::vector<Listed>& listed, bool rebuild);
    void recordLogShare(const CStream& stream);
    void handToRunningLog(int logNum, const WizardLogEntry& entry);
    void fail(const QString& text);

    WizardRunState& m_run;
    ProgramSettings& m_settings;
    RecorderLookup m_lookup;
    WarningHandler m_warn;
    QStringList m_failures;
    QString m_systemDirectory;
};
