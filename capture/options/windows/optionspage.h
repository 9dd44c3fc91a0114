// What every page of the options window shares: its frame (named "fraOptSet_" and its tree key, the
// key in its Tag), its bold caption, what the window hands its pages, and the way a page is filled
// from the options model and read back for Apply.
#pragma once

#include "capture/options/core/ioptionshost.h"
#include "capture/options/core/optionsapply.h"

#include <QFrame>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class bdSerial;

// Windows the options window opens that belong to other parts of the program.
struct OptionsWindowHooks {
    // The lock password change window (it checks the old password itself): the new password, or
    // "*" when cancelled. Empty: the button is disabled.
    std::function<QString(QWidget* owner)> changeLockPassword;
    // Where the serial decoders are listed from (empty: beside the serial control).
    QString pluginFolder;
    // The folder the automatic logon settings are looked up under.
    QString autoLogonRoot = QStringLiteral("/");
};

// What the options window hands its pages.
struct OptionsPageContext {
    IOptionsHost& host;
    OptionsModel& model;
    const OptionsWindowHooks& hooks;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    bdSerial* serialControl = nullptr;   // handed to new serial sources
};

class OptionsPage : public QFrame {
    Q_OBJECT
public:
    OptionsPage(OptionsPageContext& context, const QString& key, const QString& caption, QWidget* parent = nullptr);

    QString Key() const { return m_key; }
    // Fills the controls from the loaded model.
    virtual void Load(const OptionsPageValues& v) = 0;
    // Writes what the controls hold into the values Apply checks and commits.
    virtual void Store(OptionsPageValues& v) const = 0;

protected:
    OptionsPageContext& Context() const { return m_context; }
    IOptionsHost& Host() const { return m_context.host; }
    OptionsModel& Model() const { return m_context.model; }
    QVBoxLayout* Column() const;
    // A word-wrapped paragraph of the page.
    QLabel* paragraph(const QString& text);
    // A caption in bold, heading a group of controls.
    QLabel* heading(const QString& text);

private:
    OptionsPageContext& m_context;
    QString m_key;
};

namespace OptionsBoxes {

// The box takes digits (and the characters of `extra`) and editing keys only.
void numericBox(QLineEdit* box, const QString& extra = QString());

}  // namespace OptionsBoxes
