// Host hooks for message boxes and beeps.
#include "Common/Components/SerialTcp/commhooks.h"

#include "shared/general/bdgeneral.h"

namespace CommHooks {

namespace {
// Passes boxes and beeps to the installed handler, or keeps them in this shared state when there
// is none. Installing a handler leaves earlier records in place, and ClearRecorded empties the
// records without removing the handlers.
MessageBoxHandler g_box;
BeepHandler g_beep;
QStringList g_boxes;
int g_beeps = 0;
}  // namespace

void SetMessageBoxHandler(MessageBoxHandler handler) { g_box = std::move(handler); }
void SetBeepHandler(BeepHandler handler) { g_beep = std::move(handler); }

void ShowMessageBox(const QString& title, const QString& text, BoxIcon icon)
{
    if (g_box) {
        g_box(title, text, icon);
        return;
    }
    g_boxes << title + QLatin1Char('|') + text;
    // Drops the oldest entry, so the record holds at most the latest 1000 boxes.
    if (g_boxes.size() > 1000)
        g_boxes.removeFirst();
    WriteDebugLog(QStringLiteral("Message box (no window to show it): ") + text, dlProcedure);
}

void Beep()
{
    if (g_beep)
        g_beep();
    else
        ++g_beeps;
}

QStringList RecordedBoxes() { return g_boxes; }
int BeepCount() { return g_beeps; }

void ClearRecorded()
{
    g_boxes.clear();
    g_beeps = 0;
}

}  // namespace CommHooks
