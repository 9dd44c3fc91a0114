// The disk space planner's logic: copies of the logs, the drives they lie on, the bar geometry of
// the chart, the hit test, the inline period edit, dragging the period ends and fitting the logs
// into a drive. The planner window draws what this computes and forwards the user's actions.
//
// The drives are looked up off the event loop (DriveInfo::Ask when a log is added and each time the
// planner is shown): until a log's drive has answered the log lies on the drive kUnknownDrive, whose
// capacity is not known, and each answer redraws the drives without asking the operator anything.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

class CLog;

// One log of the planner. Positions are twips of the chart, written by layoutBars().
struct PlannedLog {
    qint32 Left = 0;
    qint32 Right = 0;
    qint32 Top = 0;
    qint32 Bottom = 0;
    qint32 StandardEnd = 0;
    qint32 ProductionEnd = 0;
    std::shared_ptr<CLog> Log;
    QString Path;
};

class DiskSpacePlannerModel : public QObject {
    Q_OBJECT
public:
    enum HitCode { HitNone = 0, HitTop = 1, HitBottom = 2, HitLeft = 3, HitRight = 4, HitInside = 5,
                   HitStandardEnd = 6, HitProductionEnd = 7 };
    enum Period { Production = 0, Standard = 1, Archive = 2 };
    enum class Pointer { Unchanged, Default, SizeWE };

    struct Hit {
        int position = -1;   // 1-based entry of DriveLogs; -1 when not set
        HitCode code = HitNone;
    };
    struct Tick {
        qint32 x = 0;
        QString label;   // empty for the closing tick
    };
    struct EditorPlace {
        bool open = false;
        qint32 x = 0;   // twips of the chart
        qint32 y = 0;
        float value = 0;
    };

    // The drive of the logs whose drives have not been found yet.
    static constexpr const char* kUnknownDrive = "Unknown";

    explicit DiskSpacePlannerModel(QObject* parent = nullptr);
    ~DiskSpacePlannerModel() override;

    // Host interface.
    bool OtherLogsLocked() const { return m_otherLogsLocked; }
    void setOtherLogsLocked(bool locked);
    QString sDrive() const { return m_drive; }
    void AddLog(const QString& path, const CLog& log);
    void ClearLogs();
    std::shared_ptr<CLog> Log(int index) const;   // 1-based; raises error 9 outside the list
    int LogCount() const { return int(m_logs.size()); }
    qint32 EditableLog() const { return m_editableLog; }
    void setEditableLog(qint32 logNum);   // stores at least 1
    void Save();
    bool DataChanged() const { return m_dataChanged; }
    void setDataChanged(bool changed);
    int DriveCount() const { return int(m_drives.size()); }
    QStringList drives() const { return m_drives; }
    int driveIndex() const { return int(m_drives.indexOf(m_drive)); }
    void setDriveIndex(int index);
    void selectDrive(const QString& key);   // as picking it in the drive list
    void showLastDrive();                   // each time the planner is shown

    // Saved settings of the control ("EditableLog", default -1, read without the lower bound).
    void ReadProperties(const QVariantMap& bag);
    QVariantMap WriteProperties() const;

    // The drive shown.
    double DiskCapacity() const { return m_capacity; }
    QString capacityText() const;   // "Unknown" when the capacity cannot be read
    const QList<PlannedLog>& DriveLogs() const { return m_driveLogs; }
    int DriveLogCount() const { return int(m_driveLogs.size()); }
    bool ViewDays() const { return m_viewDays; }
    void setViewDays(bool days);

    // Chart geometry: the chart's inner size in twips and the screen's twips per pixel.
    // The strip under the bars that holds the logs' names, in pixels: 25, or more where the names'
    // font needs it (a larger desktop font, a font with taller lines).
    void setNameStripPixels(int pixels);
    int nameStripPixels() const { return m_nameStripPx; }
    void setChartGeometry(qint32 scaleWidth, qint32 scaleHeight, double twipsPerPixelX = 15.0,
                          double twipsPerPixelY = 15.0);
    qint32 scaleWidth() const { return m_scaleWidth; }
    qint32 scaleHeight() const { return m_scaleHeight; }
    double twipsPerPixelX() const { return m_tppX; }
    double twipsPerPixelY() const { return m_tppY; }
    // Lays out every bar of the drive from the logs' hours (the geometry the chart draws).
    void layoutBars();
    // The drive's logs need more bytes than it holds.
    bool overCapacity() const;
    // The padlock is drawn on this bar.
    bool showsLock(const PlannedLog& bar) const;
    QString periodLabel(qint32 hours) const;
    // Shorter forms of a period's caption for a chart too narrow for it, longest first: the number
    // with its unit's letter ("288 h", "12.5 d"), then the number alone.
    static QStringList shorterPeriodLabels(const QString& label);
    static qint32 periodHours(const CLog& log, int period);
    // Ticks of the scale strip for an inner width in twips.
    QList<Tick> scaleTicks(qint32 innerWidth) const;

    // Bytes one hour of a period of a log takes over all its outputs.
    static double bytesPerHour(const CLog& log, int period);

    Hit HitTest(qint32 x, qint32 y) const;
    bool mayEdit(int position) const;

    // Pointer handling over the chart (x, y in twips of the chart).
    Pointer pointerMove(double x, double y);   // pointer shape, then a drag step
    bool press(int button, double x, double y);   // true when a drag started (confine the pointer)
    void release();
    bool dragging() const { return m_dragRight || m_dragStandardEnd || m_dragProductionEnd; }
    // The context menu's state after a right press.
    bool editItemEnabled() const;
    bool fitItemEnabled() const { return !m_otherLogsLocked; }

    // The inline period editor.
    int EditLog() const { return m_editLog; }
    int EditPeriod() const { return m_editPeriod; }
    void setEditPeriod(int period) { m_editPeriod = period; }
    EditorPlace OpenPeriodEditor(int position, int period, qint32 editorWidth, qint32 editorHeight);
    EditorPlace doubleClick(qint32 editorWidth, qint32 editorHeight);
    void editorEnter() { m_editAccepted = true; }
    void editorEscape() { m_editLog = -1; }
    // The editor lost the focus: commit its value (asking unless Enter was pressed).
    void commitPeriodEdit(float value);
    double editorBytesPerHour() const;

    // Fitting every log of the drive into its capacity, leaving the margin free.
    QString fitMargin() const { return m_fitMargin; }
    void setFitMargin(const QString& text) { m_fitMargin = text.left(2); }
    void fitLogs();

    // Questions to the user; the default goes through the common message box.
    using Question = std::function<bool(const QString& prompt, const QString& title)>;
    void setQuestionHandler(Question ask);

signals:
    void SaveLog(CLog& log);
    void PeriodEditStart();
    void PeriodEditEnd();
    void dataChangedChanged(bool changed);
    void driveListChanged();
    void driveShown(const QString& key);
    void chartChanged();   // hours or logs changed: repaint the chart

private:
    void rebuildDriveList();
    void refreshDrive();
    // The drives as their look-ups have answered (DriveInfo), the shown one's logs kept shown.
    void takeDriveAnswer();
    void listDrives();
    void showDrive();
    static QString driveKeyOf(const QString& path);
    double capacityOf(const QString& key) const;
    bool ask(const QString& prompt, const QString& title) const;
    qint32 hoursFor(double distance, const CLog& log, int period, double bytes) const;
    bool dragStep(double x);

    QList<PlannedLog> m_logs;
    QList<PlannedLog> m_driveLogs;
    QStringList m_drives;
    QString m_drive;
    double m_capacity = 0;
    qint32 m_editableLog = -1;
    bool m_otherLogsLocked = false;
    bool m_viewDays = false;
    bool m_dataChanged = false;
    int m_editLog = -1;
    int m_editPeriod = 0;
    bool m_editAccepted = false;
    QString m_fitMargin = QStringLiteral("5");

    qint32 m_scaleWidth = 6315;
    qint32 m_scaleHeight = 2175;
    double m_tppX = 15.0;
    double m_tppY = 15.0;
    int m_nameStripPx = 25;

    bool m_dragRight = false;
    bool m_dragStandardEnd = false;
    bool m_dragProductionEnd = false;
    int m_dragBar = 0;
    qint32 m_lastDragX = 0;

    Question m_ask;
};
