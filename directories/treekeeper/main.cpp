// treekeeper: the directory manager program.
#include <QApplication>
#include <QStringList>

#include "directories/windows/frmdirectorymanagement.h"
#include "directories/windows/treekeepermain.h"
#include "platform/widgetry/windows/msgbox.h"
#include "shared/general/guardedapplication.h"
#include "Common/Components/DirTree/windows/frmlogentry.h"

int main(int argc, char** argv)
{
    // Before anything is written: a file size limit must fail a save, not end the program.
    PrepareProgram();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Arvo Directory Manager"));
    MessageBoxes::InstallCustomMessageBoxHandler();
    frmLogEntry::installEditWindow();
    frmDirectoryManagement window;
    window.setAttribute(Qt::WA_QuitOnClose);
    Main(window, QApplication::arguments().mid(1).join(QLatin1Char(' ')));
    return app.exec();
}
