// The single values of a log's settings file, each described once: where it is stored, how its
// stored text is read and written, its default and how it passes from one log to another. The list
// drives LoadLog, LoadDefaults, SaveLog, Copy and Merge, LoadCopy and TakeLoaded; the collections
// (outputs, logic lines, serial sources, recorded range) have their own forms beside it. A value of
// group 0 (the folder's Active mark) is never loaded, reset or passed on with the groups: it is
// written alone (CLog::SaveValueLater).
#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <vector>

class CLog;

// The sections of the settings file.
namespace LogSettingSection {
inline const QString kGeneral = QStringLiteral("General");
inline const QString kLogSettings = QStringLiteral("LogSettings");
inline const QString kSilence = QStringLiteral("SilenceDetection");
inline const QString kZir = QStringLiteral("ZIR");
inline const QString kLogicLines = QStringLiteral("LogicLines");
inline const QString kSerial = QStringLiteral("Serial");
inline const QString kAvailableLogs = QStringLiteral("AvailableLogs");
}  // namespace LogSettingSection

struct LogSettingValue {
    qint32 group;      // the LogSettings bit that saves it, resets it and takes it over
    QString section;
    QString key;       // as stored; read in any case
    // As LoadLog sets it from the stored text (through its setter, with its event); empty: never read.
    std::function<void(CLog&, const QString&)> load;
    std::function<QString(const CLog&)> save;   // the stored text
    // The stored text LoadDefaults loads; empty: the defaults keep the value (so LoadCopy starts with it).
    std::function<QString(const CLog&)> defaultText;
    // As it stands in another log, for a load taken over (LoadCopy, TakeLoaded); empty: not a member.
    std::function<void(CLog& to, const CLog& from)> take;
    // As Copy and Merge pass it on; empty: they leave it.
    std::function<void(CLog& to, const CLog& from)> carry;
    // A password: a file that holds one is kept to its owner, and nothing of it goes to a log.
    bool secret = false;
};

class LogSettingList {
public:
    // In the order the file holds them, group by group.
    static const std::vector<LogSettingValue>& values();
    // The value stored under key in section (any case), or none.
    static const LogSettingValue* find(const QString& section, const QString& key);
    // The values of the groups of bits, in order.
    static std::vector<const LogSettingValue*> of(qint32 groups);
    // The stored entries of a group as they are now.
    static QList<QPair<QString, QString>> entries(const CLog& log, qint32 group);

    static void loadDefaults(CLog& log, qint32 groups);
    static void take(CLog& to, const CLog& from, qint32 groups);
    // What a load keeps of a log where its file does not name it: the values the defaults keep.
    static void takeKept(CLog& to, const CLog& from);
    static void carry(CLog& to, const CLog& from, qint32 groups);
    // The passwords, and whether the log holds one to be written.
    static std::vector<const LogSettingValue*> secrets();
    static bool holdsSecrets(const CLog& log);
};
