// The store's wait indicator as the application's override cursor.

#include "BusyCursor.h"

#include "store/db/DbWait.h"

#include <QCursor>
#include <QGuiApplication>

void InstallBusyCursor()
{
    DbInstallWaitIndicator([](bool waiting) {
        if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            return;
        if (waiting)
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        else
            QGuiApplication::restoreOverrideCursor();
    });
}
