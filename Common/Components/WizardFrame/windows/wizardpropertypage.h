// The design-time pages of the wizard frame: General (ShowWelcome), Welcome Page and Finish Page.
// Each shows the first selected frame's values, marks itself changed on an edit and applies to that frame.
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QCheckBox;
class QLineEdit;
class WizardManager;

class WizardPropertyPage : public QWidget {
    Q_OBJECT
public:
    enum Kind { General, FirstPage, LastPage };
    explicit WizardPropertyPage(Kind kind, QWidget* parent = nullptr);

    QString caption() const;   // "General", "Welcome Page", "Finish Page"
    void setSelection(const QList<WizardManager*>& frames);
    bool isChanged() const { return m_changed; }
    void apply();

    QCheckBox* showWelcomeBox() const { return m_chkShowWelcome; }
    QLineEdit* textBox() const { return m_txtText; }
    QLineEdit* headlineBox() const { return m_txtHeadline; }

signals:
    void changed();

private:
    void markChanged();

    Kind m_kind;
    QPointer<WizardManager> m_frame;
    bool m_filling = false;
    bool m_changed = false;
    QCheckBox* m_chkShowWelcome = nullptr;
    QLineEdit* m_txtText = nullptr;
    QLineEdit* m_txtHeadline = nullptr;
};
