// What the log settings dialog holds of one log between loading and Apply, as plain values.
#pragma once

#include <QString>

#include <array>
#include <vector>

struct LogSettingsValues {
    int logNum = 0;

    // General
    QString logName;
    QString description;
    QString logPath;            // the folder the user chose (the stream holds the live one)
    int soundCardIndex = 0;     // 0 "No card assigned", n wave-in device n
    int channelMode = 2;        // 0 left, 1 right, 2 both
    qint16 channels = 2;
    int segmentsPerHour = 0;    // item data of the selected segment length; 0 when none is selected

    // Client settings
    QString clientLogPath;
    QString altCommentLoc;      // the comments folder on this computer
    QString clientAltCommentLoc;   // shown only: the log's client comments path follows the share
    bool allowRemote = false;
    QString legalMin;
    QString maxAllowed;

    // Logging periods: lengths in hours (production, standard, archive)
    std::array<double, 3> periodLength{};

    // Hardware lines in list order
    struct Line {
        int number = 0;         // 0..299
        bool ticked = false;
    };
    std::vector<Line> lines;

    // Silence detector
    bool useSD = false;
    int threshold = 0;
    int silenceMode = 0;
    QString silencePeriod;      // seconds as typed
    bool silenceAlarm = false;
    bool silAlarmHW = false;
    QString hwLinePeriod;
    bool emailAddressEnabled = false;
    QString emailAddress;
    bool adminMail = false;
    bool personMail = false;

    // ZIR
    bool zirEnable = false;
    QString serviceName;
    QString servicePass;
    bool passThru = false;
    QString ipAddr;
    QString bounceServiceName;
    QString bounceServicePass;

    // Serial sources, one row per program-wide source in its order
    struct SerialRow {
        bool logged = false;
        QString name;
        QString tags;
    };
    std::vector<SerialRow> serialRows;

    // Change flags
    bool logPathChanged = false;
    bool logNameChanged = false;
    bool clientPathChanged = false;
    bool altCommentChanged = false;
    bool periodsChanged = false;
};
