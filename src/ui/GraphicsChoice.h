#pragma once
// Which graphics interface Qt Quick draws with: chosen by --graphics or in
// the settings panel (kept in the settings), applied before the first
// window exists. When the chosen one cannot start (no usable GPU driver, a
// remote desktop, a virtual machine) the viewer starts again with Qt's
// software renderer and says so.
#include <QObject>
#include <QString>
#include <QStringList>
#include <qqmlregistration.h>

namespace graphics {

// "auto", "software" and the interfaces Qt offers on this system.
QStringList choices();
bool isChoice(const QString& name);

// The choice kept in the settings ("auto" when none or an unknown one).
QString saved();
void save(const QString& name);

// Makes `name` the interface of every window made from now on. Call before
// the first QQuickWindow; "auto" leaves Qt's own pick.
void apply(const QString& name);

// The interface the windows draw with now, as one of choices().
QString active();

// After QApplication, before the first window: tries whether the interface
// the windows will use can start (a Vulkan instance, an OpenGL context);
// when it cannot, switches to software drawing and returns why (else empty).
// The D3D11 and Metal interfaces are left to the scene graph's own report.
QString fallBackIfUnusable();

// Set in the environment of the viewer started again after a failure: the
// reason, for the tip.
constexpr const char* kFallbackVariable = "ROVA_SONAR_GRAPHICS_FALLBACK";
// Why this start draws in software though another interface was chosen
// (from fallBackIfUnusable or that variable); empty when it does not.
QString fallbackReason();

} // namespace graphics

// The settings panel's view of the choice: the list, the kept choice (it
// takes effect at the next start) and what draws now.
class GraphicsSetting : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("one per application, handed to the main document")
    Q_PROPERTY(QStringList choices READ choices CONSTANT)
    Q_PROPERTY(QString choice READ choice WRITE setChoice NOTIFY choiceChanged)
    Q_PROPERTY(QString active READ active CONSTANT)
public:
    using QObject::QObject;
    QStringList choices() const { return graphics::choices(); }
    QString choice() const { return graphics::saved(); }
    void setChoice(const QString& name);
    QString active() const { return graphics::active(); }
signals:
    void choiceChanged();
};
