// The audio format chooser window: a type list and one page of options per type; OK builds a new
// format from the selections, refusing a choice the encoders cannot write.
#pragma once

#include <QDialog>

#include <memory>

#include "capture/logsettings/core/formatchoosermodel.h"

class IAudioFormat;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTabWidget;

class frmChooseAudioFormat : public QDialog {
    Q_OBJECT
public:
    explicit frmChooseAudioFormat(QWidget* parent = nullptr);

    bool AllowMP3 = false;
    bool AllowWMA = false;
    // Builds the lists (the flags take effect here).
    void load();
    void SetInitialFormat(const IAudioFormat* format);
    std::shared_ptr<IAudioFormat> Format() const;
    // "OK" after OK, "CANCEL" after Cancel, empty when closed otherwise.
    QString Tag() const { return m_tag; }

    FormatChooserModel& model() { return m_model; }
    QComboBox* cboAudioFormat() const { return m_type; }
    QComboBox* list(const char* name) const;
    QRadioButton* option(const char* name) const;
    QPushButton* cmdOK() const { return m_ok; }
    QPushButton* cmdCancel() const { return m_cancel; }
    QLabel* lblWMADescription() const { return m_wmaDescription; }
    int shownPage() const;

private:
    void fillCombo(QComboBox* combo, const FormatChooserModel::List& list);
    void showModel();
    void readControls();
    void okClicked();

    FormatChooserModel m_model;
    QComboBox* m_type;
    QTabWidget* m_tabs;
    QStackedWidget* m_pages;
    QLabel* m_wmaDescription;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    QString m_tag;
    bool m_showing = false;
};
