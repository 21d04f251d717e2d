/*
 * Maps the names of the graphics interfaces to Qt's values and carries a choice from the settings
 * to Qt Quick. One table, built per platform, serves the list of choices, the check of a name,
 * apply() and active(). Saving a name does not apply it; fallBackIfUnusable() tests what Qt Quick
 * is set to use and may override it with software. The reason is kept in a file-wide string that
 * fallbackReason() reads.
 */
#include "GraphicsChoice.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSettings>

#include "LanguageSet.h"

// Qt's Vulkan classes are whole only with the Vulkan headers at hand (on
// Windows they come with the Vulkan SDK, which a build may lack).
#if QT_CONFIG(vulkan) && __has_include(<vulkan/vulkan.h>)
#define SONAR_WITH_VULKAN 1
#include <QVulkanInstance>
#endif

namespace graphics {
namespace {
constexpr const char* kSettingsKey = "Graphics";

struct Api {
    const char* name;
    QSGRendererInterface::GraphicsApi api;
};
// What Qt Quick can draw with on each system; "auto" and "software" everywhere.
const Api kApis[] = {
    {"software", QSGRendererInterface::Software},
#if QT_CONFIG(opengl)
    {"opengl", QSGRendererInterface::OpenGL},
#endif
#ifdef Q_OS_WIN
    {"d3d11", QSGRendererInterface::Direct3D11},
#endif
#if defined(Q_OS_MACOS) || defined(Q_OS_IOS)
    {"metal", QSGRendererInterface::Metal},
#endif
#ifdef SONAR_WITH_VULKAN
    {"vulkan", QSGRendererInterface::Vulkan},
#endif
};

QString g_fallbackReason;

QSettings store()
{
    // Beside the language choice.
    return QSettings(QString::fromLatin1(LanguageSet::kSettingsOrganization),
                     QString::fromLatin1(LanguageSet::kSettingsApplication));
}
} // namespace

QStringList choices()
{
    QStringList names{QStringLiteral("auto")};
    for (const Api& a : kApis)
        names << QString::fromLatin1(a.name);
    return names;
}

bool isChoice(const QString& name)
{
    return choices().contains(name);
}

QString saved()
{
    const QString name = store().value(QString::fromLatin1(kSettingsKey)).toString();
    // A name saved by a build with other interfaces may have no row here, such as d3d11 on Linux;
    // it reads as "auto" while the stored value stays.
    return isChoice(name) ? name : QStringLiteral("auto");
}

void save(const QString& name)
{
    if (isChoice(name))
        store().setValue(QString::fromLatin1(kSettingsKey), name);
}

void apply(const QString& name)
{
    // "auto" has no row in the table, so it matches nothing and no interface is set.
    for (const Api& a : kApis)
        if (name == QLatin1String(a.name))
            QQuickWindow::setGraphicsApi(a.api);
}

QString active()
{
    // The software backend, once chosen, draws whatever interface the
    // (earlier configured) hardware path still names.
    if (QQuickWindow::sceneGraphBackend() == QLatin1String("software"))
        return QStringLiteral("software");
    const QSGRendererInterface::GraphicsApi api = QQuickWindow::graphicsApi();
    for (const Api& a : kApis)
        if (a.api == api)
            return QString::fromLatin1(a.name);
    // Values without a row, such as Unknown, come out as "auto".
    return QStringLiteral("auto");
}

QString fallBackIfUnusable()
{
    const QSGRendererInterface::GraphicsApi api = QQuickWindow::graphicsApi();
    QString why;
#ifdef SONAR_WITH_VULKAN
    if (api == QSGRendererInterface::Vulkan) {
        QVulkanInstance instance;
        if (!instance.create())
            why = QStringLiteral("vulkan: no Vulkan instance (%1)").arg(instance.errorCode());
    }
#endif
#if QT_CONFIG(opengl) && !defined(Q_OS_WIN) && !defined(Q_OS_MACOS)
    // Qt's own pick here is OpenGL.
    const bool openGl = api == QSGRendererInterface::OpenGL || api == QSGRendererInterface::Unknown;
#elif QT_CONFIG(opengl)
    // Unknown does not stand for OpenGL here, so only an explicit choice is probed.
    const bool openGl = api == QSGRendererInterface::OpenGL;
#else
    const bool openGl = false;
#endif
#if QT_CONFIG(opengl)
    // Creating a context is not enough: it must also become current on a surface, here an
    // offscreen one that needs no window. Both objects are local and go away when the block ends.
    if (openGl) {
        QOpenGLContext context;
        QOffscreenSurface surface;
        surface.create();
        if (!context.create())
            why = QStringLiteral("opengl: no OpenGL context");
        else if (!context.makeCurrent(&surface))
            why = QStringLiteral("opengl: the OpenGL context cannot draw");
        else
            context.doneCurrent();
    }
#else
    (void)openGl;
#endif
    // An empty reason leaves the interface and the stored reason as they were.
    if (!why.isEmpty()) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        g_fallbackReason = why;
    }
    return why;
}

QString fallbackReason()
{
    // A failure found in this process goes before one handed over in the environment.
    return g_fallbackReason.isEmpty() ? qEnvironmentVariable(kFallbackVariable) : g_fallbackReason;
}

} // namespace graphics

void GraphicsSetting::setChoice(const QString& name)
{
    // Comparing with the saved name keeps a repeated pick from writing and signalling again.
    if (!graphics::isChoice(name) || name == graphics::saved())
        return;
    graphics::save(name);
    emit choiceChanged();
}
