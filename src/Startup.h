#pragma once
// Start-up of the viewer: application settings, UI types, engine, language,
// main document and wiring. Shared by the program entry and the tests.
#include <QString>
#include <QUrl>
#include <memory>

class QApplication;
class QQmlApplicationEngine;
class QQmlComponent;
class LanguageSet;
class MainWindow;
class QObject;

// Steps done before QApplication exists.
void prepareProcess();
// Application-wide settings and the three UI types.
void registerApplicationTypes();

class SonarApplication {
public:
    SonarApplication();
    ~SonarApplication();

    // Loads the main document and wires it. False, with a log line saying
    // why, when the document fails to load or lacks a named object.
    bool load(const QUrl& document = QUrl(QStringLiteral("qrc:/qmlsource/main")), quint16 firstDataPort = 5008);

    QQmlApplicationEngine* engine() const { return m_engine.get(); }
    QObject* root() const { return m_root; }
    MainWindow* mainWindow() const { return m_mainWindow.get(); }
    LanguageSet* languageSet() const { return m_languageSet.get(); }

private:
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::unique_ptr<LanguageSet> m_languageSet;
    std::unique_ptr<QQmlComponent> m_component;
    QObject* m_root = nullptr;
    std::unique_ptr<MainWindow> m_mainWindow;
};
