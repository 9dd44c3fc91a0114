// Small things the setup wizard's pages share: the whole text selected when a box gets the focus,
// boxes and labels shown available or unavailable in the system colours, and a page's message box.
#pragma once

#include "capture/wizard/core/wizardnotice.h"

#include <QtGlobal>

#include <memory>

class CLog;
class QLabel;
class QLineEdit;
class QWidget;
class WizardPageHost;

namespace WizardPageStyle {

// OLE system colours used by the pages.
inline constexpr quint32 kWindowBackground = 0x80000005u;
inline constexpr quint32 kWindowText = 0x80000008u;
inline constexpr quint32 kButtonFace = 0x8000000Fu;
inline constexpr quint32 kButtonShadow = 0x80000010u;
inline constexpr quint32 kButtonText = 0x80000012u;

// Selects the box's whole text each time it gets the focus.
void SelectAllOnFocus(QLineEdit* box);

// Background of a box or list: window background when available, button face when not.
void SetBackground(QWidget* control, bool available);
// Text colour of a control (its window text and text roles).
void SetTextColour(QWidget* control, quint32 oleColour);

// The log a per-log page works on: the page's own log when it carries one, else the run's current log.
std::shared_ptr<CLog> PageLog(WizardPageHost& host);

// Shows a page's message in the program's box with its icon and one OK button.
void ShowNotice(const WizardNotice& notice);

}  // namespace WizardPageStyle
