#pragma once
// Start-up of the viewer: application settings, UI types, engine, language,
// main document and wiring. Shared by the program entry and the tests.
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <atomic>
#include <thread>

class QApplication;
class QQmlApplicationEngine;
class QQmlComponent;
class QQmlEngine;
class GraphicsSetting;
class LanguageSet;
class MainWindow;
class NavigationCenter;
class NetworkStatus;
class RecentHeads;
class SessionPlace;
class QObject;

// What the command line asks for. Parsed before the application object
// exists, so --help and --version work without a display.
struct StartupOptions {
    QString connectAddress;   // --connect: IPv4 address of a head
    QString playFile;         // --play: absolute path of a recording
    int nmeaUdpPort = -1;     // --nmea-udp: NMEA port for this run (0: none), -1: as set
    QString language;         // --language: "zh_CN" or "en_US"; empty keeps the kept choice
    QString graphics;         // --graphics: one of graphics::choices(); empty keeps the kept choice
    bool exitNow = false;     // --help, --version or a bad command line
    int exitCode = 0;         // 0 for --help/--version, 2 for bad input
    QString output;           // text for stdout (exit code 0) or stderr
};
// `lenient`: leave arguments that are not ours alone (Qt's own options, such
// as -platform or -qwindowgeometry, before QApplication has taken them out).
StartupOptions parseStartupOptions(const QStringList& arguments, bool lenient = false);

// The arguments (program name left out) that start the viewer again as
// `commandLine` did, but drawing in software.
QStringList softwareRestartArguments(const QStringList& commandLine);

// Steps done before QApplication exists: the graphics interface of the
// windows (`graphics` from the command line, else the kept choice).
void prepareProcess(const QString& graphics = QString());
// Application-wide settings (style, organisation, version).
void registerApplicationTypes();
// Lets `engine` import the UI module RovaSonar from the resources.
void addModuleImportPath(QQmlEngine* engine);

namespace sonarexport { class ExportJob; }

class SonarApplication {
public:
    SonarApplication();
    ~SonarApplication();

    // The program's own command line, for starting it again with the
    // software renderer should the graphics interface fail. Without one (in
    // tests) a failure is only reported.
    void setCommandLine(const QStringList& arguments) { m_commandLine = arguments; }

    // Loads the main document and wires it. False, with a log line saying
    // why, when the document fails to load or lacks a named object.
    bool load(const QUrl& document = mainDocument(), quint16 firstDataPort = 5008);
    static QUrl mainDocument() { return QUrl(QStringLiteral("qrc:/RovaSonar/main.qml")); }

    // Gives the window its export job (before load()); a window without one
    // has no export button. The job lives as long as the engine.
    sonarexport::ExportJob* installExportJob();

    QQmlApplicationEngine* engine() const { return m_engine.get(); }
    QObject* root() const { return m_root; }
    MainWindow* mainWindow() const { return m_mainWindow.get(); }
    LanguageSet* languageSet() const { return m_languageSet.get(); }
    // Heading and position sources; the window document sees it as its "navigation" property.
    NavigationCenter* navigation() const { return m_navigation.get(); }
    RecentHeads* recentHeads() const { return m_recentHeads.get(); }
    NetworkStatus* networkStatus() const { return m_networkStatus.get(); }
    SessionPlace* session() const { return m_session.get(); }

    // The head to connect to at start: `commandLine` (--connect) when given,
    // else the last connected head if the operator chose so, else none.
    QString startAddress(const QString& commandLine) const;

    // Connects to the head at `address` through the connection dialog, as if
    // the operator had typed it there.
    bool connectAtStart(const QString& address);
    // Opens the recording at `localPath` as the playback button does.
    bool playAtStart(const QString& localPath);
    // Mends, on a thread of its own, the films a crash left unfinished,
    // completes them from their recordings and tells the tip list about each.
    void repairUnfinishedFilms();
    // Waits for that thread (the destructor does too).
    void waitForFilmRepair();

private:
    // The window's place, the model's record and playback folders.
    void restoreSession();
    void graphicsFailed(const QString& why);

    QStringList m_commandLine;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::unique_ptr<LanguageSet> m_languageSet;
    sonarexport::ExportJob* m_exportJob = nullptr;
    std::unique_ptr<NavigationCenter> m_navigation;
    std::unique_ptr<RecentHeads> m_recentHeads;
    std::unique_ptr<NetworkStatus> m_networkStatus;
    std::unique_ptr<SessionPlace> m_session;
    std::unique_ptr<GraphicsSetting> m_graphicsSetting;
    std::unique_ptr<QQmlComponent> m_component;
    QObject* m_root = nullptr;
    std::unique_ptr<MainWindow> m_mainWindow;
    std::thread m_filmRepair;
    std::atomic<bool> m_stopFilmRepair{false};
};
