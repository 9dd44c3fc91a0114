// Page 4 of the setup wizard, one per unit in use: a description (16 characters at most) and a
// colour for each input line, in two grids of eight lines. The page reads the unit's lines from the
// run when shown and writes back lines 1 to InputLines when left, either way.
#pragma once

#include "capture/wizard/core/wizardhardware.h"
#include "capture/wizard/windows/wizardpage.h"

#include <array>

class QLabel;
class QLineEdit;
class QTableWidget;

class FraHardwareLines : public WizardPage {
    Q_OBJECT
public:
    static constexpr int kMaxDescription = 16;
    enum Column { ColLine = 0, ColDescription = 1, ColColour = 2 };

    FraHardwareLines(WizardPageHost& host, QWidget* parent = nullptr);

    // Gives the run's units their default line colours (random ones from this source).
    void setRandomSource(WizardHardware::RandomSource source) { m_random = std::move(source); }

    void FormLoad() override;
    void LoadPage(qint32 direction) override;
    void SavePage(qint32 direction, bool& cancel) override;

    // Lays out both grids and fills them from the run's unit (1-3).
    void ShowUnitLines(int unit);
    // Acts on the current cell of grid g: the editor for a description, the chooser for a colour.
    void EditGridCell(int g);
    int Unit() const { return m_unit; }

    std::array<QTableWidget*, 2> grdHWLines{};
    QLineEdit* txtInput = nullptr;
    QLabel* Label7 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool filterEvent(QObject* watched, QEvent* event);   // eventFilter's work, unguarded
    int gridIndex(QObject* watched) const;
    void gridKeyDown(int g, QKeyEvent* key, bool& swallow);
    void gridMouseUp(int g, const QPoint& pos);
    void gridFocusIn(int g);
    void gridFocusOut(int g);
    void editorLostFocus();
    void cancelEdit();
    void setFrameRoles(bool on);
    void setColourCell(int g, int row, qint32 colour);
    qint32 colourCell(int g, int row) const;

    WizardHardware::RandomSource m_random;
    int m_unit = 0;
    int m_iLastGrid = 0;
    std::array<int, 2> m_lLastRow{1, 1};
    int m_iEditLine = -1;
    bool m_bCancelEdit = false;
    bool m_bReturnFromEdit = false;
    bool m_inEditorFocusOut = false;
};
