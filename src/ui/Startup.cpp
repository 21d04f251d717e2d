#include "Startup.h"
#include "TipText.h"

#include <QApplication>
#include <QFileInfo>
#include <QHostAddress>
#include <QMetaObject>
#include <QDebug>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QQmlComponent>
#include <QQuickStyle>
#include <QWindow>
#include <QRegularExpression>
#include <qqml.h>

// Made by the UI module's type registration.
void qml_register_types_RovaSonar();

#include "AppVersion.h"
#include "ExportJob.h"
#include "FileSave.h"
#include "FilmRecovery.h"
#include "Globals.h"
#include "GraphicsChoice.h"
#include "HeadSetup.h"
#include "InformationCenter.h"
#include "LanguageSet.h"
#include "MainWindow.h"
#include "NavigationCenter.h"
#include "NetworkStatus.h"
#include "RecentHeads.h"
#include "SearchDev.h"
#include "SessionPlace.h"

#include "SonarVersion.h"

namespace {
const char* const kUsage =
    "Usage: rova-sonar [--connect ADDRESS] [--play FILE.DB] [--nmea-udp PORT] [--language zh|en] [--graphics API]\n"
    "\n"
    "Sonar viewer BenthoraScan7214.\n"
    "\n"
    "  --connect ADDRESS  connect to the sonar head at this IPv4 address at start\n"
    "  --play FILE.DB     play this recording at start\n"
    "  --nmea-udp PORT    take NMEA 0183 heading and position on this UDP port, all\n"
    "                     interfaces, for this run (default: as set, first 10110; 0: none)\n"
    "  --language zh|en   interface in Chinese or English (kept for the next start)\n"
    "  --graphics API     draw with %1 (kept for the next start;\n"
    "                     auto: Qt's pick, software: no GPU needed)\n"
    "  -h, --help         show this help and exit\n"
    "  -v, --version      show the version and exit\n";

// Qt's own options (taken out by QApplication), with one dash or two; the
// first list takes a value.
const char* const kQtValueOptions[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                       "qwindowgeometry", "qwindowicon", "qwindowtitle", "session",
                                       "display", "geometry", "style", "stylesheet", "title", "name",
                                       "visual", "ncols", "cmap", "fn", "font", "bg", "background",
                                       "fg", "foreground", "btn", "button", "im", "inputstyle"};
const char* const kQtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability",
                                      "qmljsdebugger"};

// 0: not one of Qt's options; 1: one without a value (or with it after
// '='); 2: one whose value is the next argument.
int qtOptionKind(const QString& argument)
{
    if (!argument.startsWith(QLatin1Char('-')))
        return 0;
    QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    const int eq = name.indexOf(QLatin1Char('='));
    const bool hasValue = eq >= 0;
    if (hasValue)
        name.truncate(eq);
    for (const char* o : kQtFlagOptions)
        if (name == QLatin1String(o))
            return 1;
    for (const char* o : kQtValueOptions)
        if (name == QLatin1String(o))
            return hasValue ? 1 : 2;
    return 0;
}

StartupOptions badInput(const QString& why)
{
    StartupOptions o;
    o.exitNow = true;
    o.exitCode = 2;
    o.output = QStringLiteral("rova-sonar: ") + why + QStringLiteral("\nTry 'rova-sonar --help'.\n");
    return o;
}

// Dotted IPv4 as the connection dialog accepts it, with real octets.
bool isUsableIpv4(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}$"));
    if (!pattern.match(text).hasMatch())
        return false;
    QHostAddress a;
    return a.setAddress(text) && a.protocol() == QAbstractSocket::IPv4Protocol;
}

QObject* findByObjectName(QObject* root, const char* name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == QLatin1String(name))
        return root;
    return root->findChild<QObject*>(QLatin1String(name));
}
} // namespace

StartupOptions parseStartupOptions(const QStringList& arguments, bool lenient)
{
    StartupOptions o;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        QString value;
        const int eq = a.indexOf(QLatin1Char('='));
        const QString key = (a.startsWith(QLatin1String("--")) && eq > 0) ? a.left(eq) : a;
        const bool takesValue = key == QLatin1String("--connect") || key == QLatin1String("--play")
            || key == QLatin1String("--language") || key == QLatin1String("--graphics")
            || key == QLatin1String("--nmea-udp");
        if (key != a) {
            value = a.mid(eq + 1);
        } else if (takesValue) {
            if (i + 1 >= arguments.size())
                return badInput(QStringLiteral("option %1 needs a value").arg(a));
            value = arguments.at(++i);
        }
        if (key == QLatin1String("-h") || key == QLatin1String("--help")) {
            o.exitNow = true;
            o.exitCode = 0;
            o.output = QString::fromLatin1(kUsage).arg(graphics::choices().join(QLatin1Char('|')));
            return o;
        }
        if (key == QLatin1String("-v") || key == QLatin1String("--version")) {
            o.exitNow = true;
            o.exitCode = 0;
            // The program's name first, as manual page generators read it.
            o.output = QStringLiteral("rova-sonar " SONAR_VERSION " (BenthoraScan7214 " SONAR_VERSION_SHOWN
                                      " " SONAR_RELEASE_DATE ")\n");
            return o;
        }
        if (key == QLatin1String("--connect")) {
            if (!isUsableIpv4(value))
                return badInput(QStringLiteral("'%1' is not an IPv4 address such as 192.168.1.100").arg(value));
            o.connectAddress = value;
        } else if (key == QLatin1String("--play")) {
            // Only an empty name is a bad command line. A file that is
            // missing, unreadable or no recording is the window's to say:
            // whoever double-clicked a recording sees no terminal.
            if (value.isEmpty())
                return badInput(QStringLiteral("option --play needs a file name"));
            o.playFile = QFileInfo(value).absoluteFilePath();
        } else if (key == QLatin1String("--nmea-udp")) {
            bool ok = false;
            const int port = value.toInt(&ok);
            if (!ok || port < 0 || port > 65535)
                return badInput(QStringLiteral("'%1' is not a UDP port (0 to 65535)").arg(value));
            o.nmeaUdpPort = port;
        } else if (key == QLatin1String("--language")) {
            const QString v = value.toLower();
            if (v == QLatin1String("zh") || v == QLatin1String("zh_cn"))
                o.language = QStringLiteral("zh_CN");
            else if (v == QLatin1String("en") || v == QLatin1String("en_us"))
                o.language = QStringLiteral("en_US");
            else
                return badInput(QStringLiteral("--language takes zh or en, not '%1'").arg(value));
        } else if (key == QLatin1String("--graphics")) {
            if (!graphics::isChoice(value))
                return badInput(QStringLiteral("--graphics takes %1, not '%2'")
                                    .arg(graphics::choices().join(QStringLiteral(", ")), value));
            o.graphics = value;
        } else if (lenient && qtOptionKind(a) > 0) {
            // Qt's to check; its value is not ours either.
            if (qtOptionKind(a) == 2)
                ++i;
        } else {
            return badInput(QStringLiteral("unknown option '%1'").arg(a));
        }
    }
    return o;
}

QStringList softwareRestartArguments(const QStringList& commandLine)
{
    QStringList arguments;
    for (int i = 1; i < commandLine.size(); ++i) {
        const QString& a = commandLine.at(i);
        if (a == QLatin1String("--graphics"))
            ++i;
        else if (!a.startsWith(QLatin1String("--graphics=")))
            arguments << a;
    }
    return arguments << QStringLiteral("--graphics") << QStringLiteral("software");
}

void prepareProcess(const QString& graphicsChoice)
{
    g_packetLength = kSonarPacketLength;
    const QString choice = graphicsChoice.isEmpty() ? graphics::saved() : graphicsChoice;
    if (!graphicsChoice.isEmpty() && graphics::fallbackReason().isEmpty())
        graphics::save(graphicsChoice);
    graphics::apply(choice);
}

void registerApplicationTypes()
{
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QCoreApplication::setOrganizationName(QStringLiteral("nothing"));
    QCoreApplication::setApplicationVersion(AppVersion::full());
}

void addModuleImportPath(QQmlEngine* engine)
{
    // The module registers its types when its registration object is in the
    // program; a static library leaves that object out unless something
    // refers to it. Every engine that loads the documents comes here.
    void (*volatile keepModule)() = &qml_register_types_RovaSonar;
    Q_UNUSED(keepModule);
    engine->addImportPath(QStringLiteral("qrc:/"));
}

SonarApplication::SonarApplication()
    : m_engine(std::make_unique<QQmlApplicationEngine>())
{
    // Films written from here on leave a note while they are open.
    filmrecovery::setJournalEnabled(true);
    m_languageSet = std::make_unique<LanguageSet>(QCoreApplication::instance(), m_engine.get());
    m_graphicsSetting = std::make_unique<GraphicsSetting>();
    addModuleImportPath(m_engine.get());
    m_navigation = std::make_unique<NavigationCenter>();
    // Made before the document loads and given to it as properties of the
    // main document, so the connection dialog binds to them from the start.
    m_recentHeads = std::make_unique<RecentHeads>();
    m_networkStatus = std::make_unique<NetworkStatus>();
    m_session = std::make_unique<SessionPlace>();
}

sonarexport::ExportJob* SonarApplication::installExportJob()
{
    if (!m_exportJob)
        m_exportJob = new sonarexport::ExportJob(m_engine.get());
    return m_exportJob;
}

QString SonarApplication::startAddress(const QString& commandLine) const
{
    return m_session->startAddress(commandLine, m_recentHeads.get());
}

SonarApplication::~SonarApplication()
{
    // A completion left off goes on at the next start.
    m_stopFilmRepair.store(true);
    waitForFilmRepair();
    // The window's place for the next start, while the window still exists.
    m_session->saveWindow(qobject_cast<QWindow*>(m_root));
    // Workers stop and the ring is freed before the document goes away.
    m_mainWindow.reset();
    delete m_root;
    m_component.reset();
    // After the documents that read it.
    m_navigation.reset();
    m_engine.reset();
    m_languageSet.reset();
    m_networkStatus.reset();
    m_recentHeads.reset();
    m_session.reset();
    m_graphicsSetting.reset();
}

bool SonarApplication::load(const QUrl& document, quint16 firstDataPort)
{
    m_component = std::make_unique<QQmlComponent>(m_engine.get(), document);
    // The window's single instances, as the main document's properties.
    QVariantMap initial{{QStringLiteral("languageSet"), QVariant::fromValue<QObject*>(m_languageSet.get())},
                        {QStringLiteral("navigation"), QVariant::fromValue<QObject*>(m_navigation.get())},
                        {QStringLiteral("recentHeads"), QVariant::fromValue<QObject*>(m_recentHeads.get())},
                        {QStringLiteral("networkStatus"), QVariant::fromValue<QObject*>(m_networkStatus.get())},
                        {QStringLiteral("session"), QVariant::fromValue<QObject*>(m_session.get())},
                        {QStringLiteral("graphicsSetting"), QVariant::fromValue<QObject*>(m_graphicsSetting.get())}};
    if (m_exportJob)
        initial.insert(QStringLiteral("exportJob"), QVariant::fromValue<QObject*>(m_exportJob));
    // A document that failed to compile has nothing to set the properties on.
    // Created in two steps so that the window's scene graph failure is
    // watched before the window shows (unwatched, Qt ends the program).
    if (m_component->isReady())
        m_root = m_component->beginCreate(m_engine->rootContext());
    if (m_root) {
        m_component->setInitialProperties(m_root, initial);
        if (auto* window = qobject_cast<QQuickWindow*>(m_root)) {
            QObject::connect(window, &QQuickWindow::sceneGraphError, window,
                             [this](QQuickWindow::SceneGraphError, const QString& message) { graphicsFailed(message); },
                             Qt::QueuedConnection);
        }
        m_component->completeCreate();
    }
    if (!m_root) {
        qCritical().noquote() << "主界面文档加载失败：" << document.toString() << m_component->errorString();
        return false;
    }
    m_mainWindow = std::make_unique<MainWindow>(m_root, nullptr, firstDataPort);
    if (!m_mainWindow->isValid()) {
        qCritical().noquote() << "主界面文档缺少必需的对象，程序退出";
        m_mainWindow.reset();
        return false;
    }
    if (InformationCenter* info = m_mainWindow->info()) {
        QObject::connect(m_navigation.get(), &NavigationCenter::sourceMessage, info,
                         [info](const QString& form) { info->f_addTip(form); });
    }
    m_mainWindow->searchDev()->setRecentHeads(m_recentHeads.get());
    m_mainWindow->searchDev()->setNetworkStatus(m_networkStatus.get());
    // Made with the model, which the document declares: the document's
    // bindings see it from here on (null before).
    m_root->setProperty("headSetup", QVariant::fromValue(m_mainWindow->headSetup()));
    restoreSession();
    const QString fallback = graphics::fallbackReason();
    if (!fallback.isEmpty()) {
        // Once the window is up, where the operator sees it.
        if (auto* info = qobject_cast<InformationCenter*>(findByObjectName(m_root, "c_cppInformationCenter"))) {
            const QString tip = Tips::source("Startup", "显卡绘图无法启动，已改用软件绘图（较慢）：") + fallback;
            QMetaObject::invokeMethod(info, [info, tip] { info->f_addTip(tip); }, Qt::QueuedConnection);
        }
    }
    return true;
}

void SonarApplication::restoreSession()
{
    m_session->restoreWindow(qobject_cast<QWindow*>(m_root));
    if (auto* info = qobject_cast<InformationCenter*>(findByObjectName(m_root, "c_cppInformationCenter")))
        m_session->watch(info);
    // The record and playback dialogs open where the last ones were chosen.
    const QUrl recording = m_session->recordingFolder();
    QObject* buttons = findByObjectName(m_root, "c_functionBtn");
    if (buttons && recording.isValid())
        buttons->setProperty("m_recordingFolder", recording);
    const QUrl playback = m_session->playbackFolder();
    QObject* openDialog = findByObjectName(m_root, "c_openDialog");
    if (openDialog && playback.isValid())
        openDialog->setProperty("currentFolder", playback);
}

void SonarApplication::graphicsFailed(const QString& why)
{
    const QString reason = why.simplified().left(200);
    qCritical().noquote() << "图形接口无法启动：" << graphics::active() << reason;
    if (m_commandLine.isEmpty())
        return;   // not the program (a test): reported only
    // Once is enough: software drawing needs no driver, and a second failure
    // would start the program over and over.
    if (graphics::active() == QLatin1String("software") || !graphics::fallbackReason().isEmpty()) {
        QCoreApplication::exit(1);
        return;
    }
    QProcess again;
    again.setProgram(QCoreApplication::applicationFilePath());
    again.setArguments(softwareRestartArguments(m_commandLine));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(graphics::kFallbackVariable),
                       graphics::active() + QStringLiteral(": ") + (reason.isEmpty() ? QStringLiteral("?") : reason));
    again.setProcessEnvironment(environment);
    qint64 pid = 0;
    if (!again.startDetached(&pid)) {
        qCritical().noquote() << "软件绘图的程序无法启动：" << again.errorString();
        QCoreApplication::exit(1);
        return;
    }
    qWarning().noquote() << "graphics failed; started again with software rendering as process" << pid;
    QCoreApplication::exit(0);
}

bool SonarApplication::connectAtStart(const QString& address)
{
    QObject* dialog = findByObjectName(m_root, "c_connectToSonar");
    if (!dialog)
        return false;
    return QMetaObject::invokeMethod(dialog, "f_connectTo", Q_ARG(QVariant, address));
}

bool SonarApplication::playAtStart(const QString& localPath)
{
    auto* info = qobject_cast<InformationCenter*>(findByObjectName(m_root, "c_cppInformationCenter"));
    if (!info)
        return false;
    QObject* control = findByObjectName(m_root, "c_readFileCtl");
    if (control)
        control->setProperty("m_pause", false);
    const QString url = QUrl::fromLocalFile(localPath).toString();
    qDebug().noquote() << "回放文件：" + url;
    emit info->sigReadFile(url);
    return true;
}

void SonarApplication::repairUnfinishedFilms()
{
    if (m_filmRepair.joinable())
        return;
    // The thread ends before the document (and the model) goes away: the
    // destructor stops a completion and joins it first.
    auto* info = qobject_cast<InformationCenter*>(findByObjectName(m_root, "c_cppInformationCenter"));
    // The missing pictures are drawn as the recorder drew the rest.
    filmrecovery::setPictureSettings(filmPictureSettings(info));
    m_stopFilmRepair.store(false);
    m_filmRepair = std::thread([this, info] {
        auto tell = [info](const QString& form) {
            if (info)
                QMetaObject::invokeMethod(info, [info, form] { info->f_addTip(form); }, Qt::QueuedConnection);
        };
        filmrecovery::Hooks hooks;
        hooks.completing = [&tell](const QString& film) {
            tell(Tips::source("FilmRecovery", "正在由录制文件补全影片：") + film);
        };
        hooks.keepGoing = [this] { return !m_stopFilmRepair.load(); };
        const QList<filmrecovery::Outcome> outcomes = filmrecovery::repairUnfinished(hooks);
        for (const filmrecovery::Outcome& o : outcomes) {
            if (o.repaired)
                tell(Tips::source("FilmRecovery", "录制中断的影片已修复：") + o.film);
            else if (!o.error.isEmpty() && !o.completed)
                tell(Tips::source("FilmRecovery", "录制中断的影片无法修复：") + o.film);
            if (o.completed)
                tell(Tips::source("FilmRecovery", "影片已由录制文件补全：") + o.film);
            else if (!o.completionError.isEmpty())
                tell(Tips::source("FilmRecovery", "影片无法由录制文件补全：") + o.film);
        }
    });
}

void SonarApplication::waitForFilmRepair()
{
    if (m_filmRepair.joinable())
        m_filmRepair.join();
}
