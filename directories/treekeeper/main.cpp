// treekeeper: the directory manager program.
#include <QApplication>
#include <QStringList>

#include "directories/windows/frmdirectorymanagement.h"
#include "directories/windows/treekeepermain.h"
#include "platform/widgetry/windows/msgbox.h"
#include "shared/dirtree/windows/frmlogentry.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Arvo Directory Manager"));
    MessageBoxes::InstallCustomMessageBoxHandler();
    frmLogEntry::installEditWindow();
    frmDirectoryManagement window;
    window.setAttribute(Qt::WA_QuitOnClose);
    Main(window, QApplication::arguments().mid(1).join(QLatin1Char(' ')));
    return app.exec();
}
