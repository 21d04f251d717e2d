/*
 * Brings the viewer up and takes it down in a fixed order. The QML types are registered before a
 * document that imports them is loaded; the SonarApplication constructor creates the engine and
 * language, and load() creates the document's objects and then the MainWindow that works on them.
 * The destructor undoes this in reverse.
 */
#include "Startup.h"

#include <QApplication>
#include <QDebug>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickStyle>
#include <qqml.h>

#include "CmdDialog.h"
#include "Globals.h"
#include "InformationCenter.h"
#include "LanguageSet.h"
#include "MainWindow.h"
#include "ShowImage.h"

void prepareProcess()
{
    g_packetLength = kSonarPacketLength;
}

void registerApplicationTypes()
{
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QCoreApplication::setOrganizationName(QStringLiteral("nothing"));
    qmlRegisterType<ShowImage>("ShowImage.module", 1, 0, "ShowImage");
    qmlRegisterType<InformationCenter>("InformationCenter.module", 1, 0, "InformationCenter");
    qmlRegisterType<CmdDialog>("CmdDialog.module", 1, 0, "CmdDialog");
}

SonarApplication::SonarApplication()
    : m_engine(std::make_unique<QQmlApplicationEngine>())
{
    m_languageSet = std::make_unique<LanguageSet>(QCoreApplication::instance(), m_engine.get());
    // Set before load() so the document can use the name while it is being created. The engine
    // does not take ownership.
    m_engine->rootContext()->setContextProperty(QStringLiteral("_mLanguageSet"), m_languageSet.get());
}

SonarApplication::~SonarApplication()
{
    // Workers stop and the ring is freed before the document goes away.
    m_mainWindow.reset();
    // create() hands the root object to the caller, so it is deleted here, while its engine still
    // exists.
    delete m_root;
    m_component.reset();
    m_engine.reset();
    // Last, because the engine's root context refers to it.
    m_languageSet.reset();
}

bool SonarApplication::load(const QUrl& document, quint16 firstDataPort)
{
    m_component = std::make_unique<QQmlComponent>(m_engine.get(), document);
    m_root = m_component->create();
    qDebug() << m_component->errors();
    if (!m_root) {
        qCritical().noquote() << "主界面文档加载失败：" << document.toString() << m_component->errorString();
        return false;
    }
    m_mainWindow = std::make_unique<MainWindow>(m_root, nullptr, firstDataPort);
    if (!m_mainWindow->isValid()) {
        qCritical().noquote() << "主界面文档缺少必需的对象，程序退出";
        // m_root stays until the destructor; only the window is dropped.
        m_mainWindow.reset();
        return false;
    }
    return true;
}
