// Opening the manager window in local mode from the capture program.
#include "directories/windows/showlocaldirectorymanager.h"

#include <QPointer>

#include "directories/core/locallogs.h"
#include "directories/windows/frmdirectorymanagement.h"
#include "platform/widgetry/windows/windowwait.h"

// Copies the caller's logger names, paths and system directory into the shared LocalLogs state,
// then builds a manager window in local mode and blocks until it is hidden.
void ShowLocalDirectoryManager(QWidget* owner, int mode, const QStringList& localLogNames,
                               const QStringList& localLogPaths, const QString& localSystemDirectory)
{
    LocalLogs::clear();
    for (int i = 1; i <= LocalLogs::kLoggers; ++i) {
        LocalLogs::LocalLogNames(i) = localLogNames.value(i - 1);
        LocalLogs::LocalLogPaths(i) = localLogPaths.value(i - 1);
    }
    LocalLogs::LocalSystemDirectory() = localSystemDirectory;

    auto* window = new frmDirectoryManagement(owner);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowFlag(Qt::Window);
    window->setWindowModality(Qt::ApplicationModal);
    window->setIsLocal(true);
    window->setMode(mode);
    window->Load();
    // Closing the window may destroy it during the wait (WA_DeleteOnClose). The guarded pointer is
    // then null and the final delete does nothing, while a window that was merely hidden is still
    // freed.
    QPointer<frmDirectoryManagement> guard(window);
    window->show();
    WaitUntilHidden(guard);
    delete guard;
}
