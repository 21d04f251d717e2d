// Qt Quick Test runner for the slider rows, panels and dialogs, with the
// application's UI types registered as the real window has them.
#include <QtQuickTest>
#include <QQmlEngine>

#include "IsolatedSettings.h"
#include "Startup.h"

class PanelsQmlSetup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable() { registerApplicationTypes(); }
    void qmlEngineAvailable(QQmlEngine* engine) { addModuleImportPath(engine); }
};

QUICK_TEST_MAIN_WITH_SETUP(panels, PanelsQmlSetup)
#include "tst_panels_qml.moc"
