// Qt Quick Test runner for the window's documents and script functions,
// with the application's UI types registered as the real window has them.
#include <QtQuickTest>
#include <QQmlEngine>

#include "Startup.h"

class WindowQmlSetup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable() { registerApplicationTypes(); }
    void qmlEngineAvailable(QQmlEngine* engine) { addModuleImportPath(engine); }
};

QUICK_TEST_MAIN_WITH_SETUP(window, WindowQmlSetup)
#include "tst_window_qml.moc"
