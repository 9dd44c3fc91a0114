// The output format editor: the format of one storage period of one output, with an edit button
// that opens the format chooser and a delete button that sets no audio. Other windows call the
// "NotUsedText" event GetNoAudioText.
#pragma once

#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>

class IAudioFormat;
class QLabel;
class QToolButton;
class frmChooseAudioFormat;

class uFormatEditor : public QWidget {
    Q_OBJECT
public:
    // The designed size, taller where larger captions push the lock reason or the buttons down.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    explicit uFormatEditor(QWidget* parent = nullptr);
    ~uFormatEditor() override;

    std::shared_ptr<IAudioFormat> Format() const { return m_format; }
    // A null format keeps the one held (its text stays); FormatChanged is raised either way.
    void setFormat(std::shared_ptr<IAudioFormat> format);
    QString PeriodDescription() const { return m_periodText; }
    void setPeriodDescription(const QString& text);
    bool AllowMP3() const { return m_allowMp3; }
    void setAllowMP3(bool allow);
    bool AllowWMA() const { return m_allowWma; }
    void setAllowWMA(bool allow);
    bool Locked() const { return m_locked; }
    void setLocked(bool locked);
    bool AllowDelete() const { return m_allowDelete; }
    void setAllowDelete(bool allow);
    QString LockReason() const;
    void setLockReason(const QString& text);
    void RefreshDisplay();

    void InitProperties();
    void ReadProperties(const QVariantMap& bag);
    QVariantMap WriteProperties() const;

    QLabel* lblFormatDescription() const { return m_description; }
    QLabel* lblLockReason() const { return m_lockReason; }
    QToolButton* cmdAddFormat() const { return m_edit; }
    QToolButton* cmdDeleteFormat() const { return m_delete; }

    // How the chooser is shown: the default runs it modally; tests answer it instead.
    using ChooserRunner = std::function<void(frmChooseAudioFormat& chooser)>;
    static void setChooserRunner(ChooserRunner runner);

signals:
    void FormatChanged();
    void GetNoAudioText(QString& sText);
    void propertiesChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void placeCaptions();
    void placeButtons();
    void editClicked();
    void deleteClicked();
    void updateButtons();

    std::shared_ptr<IAudioFormat> m_format;
    QString m_periodText;
    bool m_allowMp3 = false;
    bool m_allowWma = false;
    bool m_locked = false;
    bool m_allowDelete = false;
    QLabel* m_periodName = nullptr;
    QLabel* m_description = nullptr;
    QLabel* m_lockReason = nullptr;
    QToolButton* m_edit = nullptr;
    QToolButton* m_delete = nullptr;
};
