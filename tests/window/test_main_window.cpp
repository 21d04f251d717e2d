// The real main document with the real model and wiring, driven the way an
// operator drives it: by pointer positions and keys. The session with the
// simulated head runs in a private network namespace, so the production
// ports are free and nothing leaves this machine.
#include <QtTest>

#include <QDir>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <functional>

#include "WarningCollector.h"
#include "InformationCenter.h"
#include "IsolatedSettings.h"
#include "LanguageSet.h"
#include "MainWindow.h"
#include "NetNamespace.h"
#include "ShowImage.h"
#include "SimProcess.h"
#include "Startup.h"
#include "ShownItem.h"

namespace {
// Warnings that come from this window's own documents.
QStringList windowWarnings()
{
    static const QRegularExpression mine(QStringLiteral(
        "main\\.qml|FunctionBtn|FunctionBtnWork|Ruler\\.qml|ColorTableObjModel|IconBtnStyle|PublicFunction|qrc:/RovaSonar/main\\.qml:"));
    return g_warnings.filter(mine);
}

quint16 testDataPort()
{
    return static_cast<quint16>(20000 + (QCoreApplication::applicationPid() % 20000));
}

bool isUniform(const QImage& img)
{
    const QRgb first = img.pixel(0, 0);
    for (int y = 0; y < img.height(); y += 7)
        for (int x = 0; x < img.width(); x += 7)
            if (img.pixel(x, y) != first)
                return false;
    return true;
}

bool hasChinese(const QString& s)
{
    for (const QChar c : s)
        if (c.unicode() >= 0x3000 && c.unicode() <= 0x9fff)
            return true;
    return false;
}

QQuickItem* shownItemWithText(QQuickItem* root, const QString& text)
{
    return shownItem(root, [&](QQuickItem* i) {
        return i->inherits("QQuickAbstractButton") && i->property("text").toString() == text;
    });
}
QQuickItem* shownItemNamed(QQuickItem* root, const QString& name)
{
    return shownItem(root, [&](QQuickItem* i) { return i->objectName() == name; });
}

struct Window {
    SonarApplication app;
    QQuickWindow* window = nullptr;
    InformationCenter* info = nullptr;

    bool load(quint16 port)
    {
        // Every case starts as a first start: no window place kept by the one before.
        QSettings().remove(QStringLiteral("Session"));
        if (!app.load(SonarApplication::mainDocument(), port))
            return false;
        window = qobject_cast<QQuickWindow*>(app.root());
        info = app.root()->findChild<InformationCenter*>(QStringLiteral("c_cppInformationCenter"));
        return window && info && QTest::qWaitForWindowExposed(window);
    }
    QQuickItem* item(const char* name) const
    {
        return app.root()->findChild<QQuickItem*>(QString::fromLatin1(name));
    }
    QObject* object(const char* name) const
    {
        return app.root()->findChild<QObject*>(QString::fromLatin1(name));
    }
    QPoint centre(QQuickItem* it) const
    {
        return it->mapToScene(QPointF(it->width() / 2, it->height() / 2)).toPoint();
    }
    void click(QQuickItem* it) const { QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre(it)); }
    void click(QPoint p) const { QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, p); }
    QString focusName() const
    {
        return window->activeFocusItem() ? window->activeFocusItem()->objectName() : QString();
    }
    void type(const char* text) const
    {
        for (const char* c = text; *c; ++c)
            QTest::keyClick(window, *c);
    }
    QRectF sceneRect(QQuickItem* it) const { return it->mapRectToScene(QRectF(0, 0, it->width(), it->height())); }
};
} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        registerApplicationTypes();
        installWarningCollector();
    }
    void init() { g_warnings.clear(); }

    // The areas, the picture and the button rows at the default size and
    // when the window is made larger (as maximising does, up to tall screens).
    void layoutFollowsTheWindow()
    {
        Window w;
        QVERIFY(w.load(testDataPort()));
        auto* control = w.item("controlArea");
        auto* status = w.item("statusArea");
        auto* work = w.item("workArea");
        auto* image = w.item("c_cppShowImage");
        auto* workRow = w.item("c_functionBtnWork");
        auto* mainRow = w.item("c_functionBtn");
        QVERIFY(control && status && work && image && workRow && mainRow);

        QCOMPARE(control->width(), 277.5);
        QCOMPARE(control->height(), 520.0);
        QCOMPARE(status->height(), 250.0);
        QCOMPARE(status->y(), 520.0);
        QCOMPARE(work->x(), 277.5);
        QCOMPARE(work->width(), 832.5);
        QCOMPARE(work->height(), 770.0);
        QCOMPARE(image->width(), 770.0);
        QCOMPARE(image->x(), 31.25);
        QCOMPARE(image->y(), 0.0);
        QCOMPARE(image->scale(), 1.0);
        QCOMPARE(workRow->height(), 44.0);
        QCOMPARE(mainRow->height(), 44.0);
        auto* connect = w.item("c_connectBtn");
        QCOMPARE(connect->width(), 44.0);

        // Sector mode: the apex above the middle, the picture enlarged by
        // the sector width (300 to 60 degrees: 120 wide).
        w.info->setDoaFreq(300);
        w.info->setDoaFregValue(60);
        w.info->setBlank(2);
        QCOMPARE(image->y(), 220.0);
        QCOMPARE(image->property("scopeDeg").toDouble(), 120.0);
        QCOMPARE(image->property("centerDeg").toDouble(), 0.0);
        QCOMPARE(image->property("rotateDeg").toDouble(), -90.0);
        QVERIFY(qAbs(image->scale() - (1.5 - (80.0 / 140.0) * 0.45)) < 1e-9);
        // 0 to 360 is a full turn.
        w.info->setDoaFreq(0);
        w.info->setDoaFregValue(360);
        QCOMPARE(image->property("scopeDeg").toDouble(), 360.0);
        QCOMPARE(image->scale(), 1.05);
        w.info->setBlank(0);

        w.window->resize(1600, 1000);
        QTRY_COMPARE(work->width(), 1200.0);
        QCOMPARE(control->width(), 400.0);
        QCOMPARE(control->height(), 650.0);
        QCOMPARE(status->height(), 320.0);
        QCOMPARE(work->height(), 970.0);
        QCOMPARE(image->width(), 970.0);
        QCOMPARE(image->x(), 115.0);
        QCOMPARE(workRow->height(), 970.0 / 17.5);
        QCOMPARE(mainRow->height(), workRow->height());
        QCOMPARE(connect->width(), connect->height());
        QVERIFY(w.sceneRect(connect).right() < control->width());

        // Maximised on tall screens the buttons would outgrow the panel: the
        // five function buttons stay inside it and clear of the picture's
        // buttons, and the sliders keep their room.
        w.info->setConnectOK(true);   // the slider rows show
        w.info->setHeadSettingsKnown(true);
        for (const QSize size : {QSize(1110, 800), QSize(2560, 1440), QSize(2400, 1700), QSize(3840, 2100)}) {
            w.window->resize(size);
            QTRY_COMPARE(control->width(), std::min(size.width() * 0.25, 400.0));
            QTest::qWait(50);
            const QString where = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
            const QRectF controlRect = w.sceneRect(control);
            QVERIFY2(w.sceneRect(w.item("c_settings")).right() <= controlRect.right() - 8, qPrintable(where));
            QVERIFY2(w.sceneRect(workRow).left() >= controlRect.right(), qPrintable(where));
            // The sliders keep a good part of their rows.
            int sliders = 0;
            for (QQuickItem* slider : w.app.root()->findChildren<QQuickItem*>(QStringLiteral("c_rowSlider"))) {
                if (!slider->isVisible())
                    continue;
                ++sliders;
                QVERIFY2(slider->width() >= 0.3 * control->width(),
                         qPrintable(where + QStringLiteral(": slider %1 of %2").arg(slider->width()).arg(control->width())));
            }
            QVERIFY(sliders >= 3);
        }
        QTest::qWait(100);
        QVERIFY2(windowWarnings().isEmpty(), qPrintable(windowWarnings().join(QLatin1Char('\n'))));
    }

    // At the window's smallest size, in both languages and in the busiest
    // states (sector rows shown; a recording playing with every status line),
    // the buttons stay inside their panel, the rows and status lines inside
    // their areas, and the settings panel inside the window.
    void smallestWindowFits()
    {
        Window w;
        QVERIFY(w.load(testDataPort()));
        const int minW = w.window->minimumWidth();
        const int minH = w.window->minimumHeight();
        QVERIFY(minW > 0 && minH > 0);
        w.window->resize(minW, minH);
        auto* control = w.item("controlArea");
        auto* status = w.item("statusArea");
        QTRY_COMPARE(control->width(), std::min(minW * 0.25, 400.0));
        w.info->setDeviceName(QStringLiteral("BQ7214-SIM-0001"));
        w.info->setDstIp(QStringLiteral("192.168.100.200"));
        w.info->setFrameSerialNum(4294967295u);
        w.info->setMaxDist(150.25f);
        w.info->setDirection(359.99f);
        w.info->setLostPackets(1234567);
        w.info->setConnectOK(true);
        w.info->setHeadSettingsKnown(true);
        w.info->setDoaFreq(300);
        w.info->setDoaFregValue(60);
        w.info->setBlank(2);
        auto* setting = w.item("c_setting");
        setting->setVisible(true);

        for (const char* lang : {"zh_CN", "en_US"}) {
            w.app.languageSet()->setLanguage(QString::fromLatin1(lang));
            for (bool playing : {false, true}) {
                if (playing)
                    w.info->f_setFileStatusReading();
                else
                    w.info->f_setFileStatusNone();
                QTest::qWait(50);
                const QString where = QString::fromLatin1(lang) + (playing ? " playing" : " sector");
                const QRectF controlRect = w.sceneRect(control);
                QVERIFY2(w.sceneRect(w.item("c_settings")).right() <= controlRect.right() - 8, qPrintable(where));
                QVERIFY2(w.sceneRect(w.item("c_rangeAngleSlider")).bottom() <= controlRect.bottom(), qPrintable(where));
                const QRectF statusRect = w.sceneRect(status);
                const QRectF panel = w.sceneRect(w.item("c_ConnectStatusMsg"));
                QVERIFY2(statusRect.adjusted(8, 8, -8, -8).contains(panel),
                         qPrintable(where + QStringLiteral(": status panel %1x%2 in %3x%4")
                                               .arg(panel.width()).arg(panel.height())
                                               .arg(statusRect.width()).arg(statusRect.height())));
                QVERIFY2(QRectF(0, 0, minW, minH - 30).contains(w.sceneRect(setting)), qPrintable(where));
            }
        }
        w.info->f_setFileStatusNone();
        w.app.languageSet()->setLanguage(QStringLiteral("zh_CN"));
    }

    // A range from a stream or a file may be anything: the overlays always
    // finish painting.
    void overlaysPaintForAnyRange()
    {
        Window w;
        QVERIFY(w.load(testDataPort()));
        const float ranges[] = {0.0f, -3.0f, std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::quiet_NaN(), 0.7f};
        for (quint8 blank : {quint8(0), quint8(2)}) {
            w.info->setBlank(blank);
            for (bool grid : {true, false}) {
                w.app.root()->setProperty("gridVisible", grid);
                for (float m : ranges) {
                    w.info->setMaxDist(m);
                    // Rendering runs every pending paint; a loop that does not
                    // end would never return from here.
                    const QImage shot = w.window->grabWindow();
                    QVERIFY(!shot.isNull());
                }
            }
        }
        QVERIFY2(windowWarnings().isEmpty(), qPrintable(windowWarnings().join(QLatin1Char('\n'))));
    }

    // Every range ring is labelled on both sides of the whole picture, the
    // apex once, in both window sizes an operator meets first; a label whose
    // place above the line is taken goes below it instead of being left out.
    void everyRingLabelledOnBothSides()
    {
        Window w;
        QVERIFY(w.load(testDataPort()));
        QObject* cover = w.object("cover");
        QVERIFY(cover);
        for (const QSize size : {QSize(1110, 800), QSize(1920, 1050)}) {
            w.window->resize(size);
            for (float range : {50.0f, 20.0f, 1.0f, 150.0f}) {
                w.info->setMaxDist(range);
                QVERIFY(!w.window->grabWindow().isNull());   // runs the pending paint
                const QStringList labels = cover->property("m_drawnLabels").toStringList();
                const QString where = QStringLiteral("%1x%2, %3 m: %4")
                                          .arg(size.width()).arg(size.height()).arg(double(range))
                                          .arg(labels.join(QLatin1Char(' ')));
                QStringList distances;
                for (const QString& l : labels)
                    if (l.endsWith(QLatin1Char('m')))
                        distances << l;
                QVERIFY2(distances.size() >= 5, qPrintable(where));
                for (const QString& d : distances) {
                    const bool apex = d.chopped(1).toDouble() == 0.0;
                    QVERIFY2(distances.count(d) == (apex ? 1 : 2), qPrintable(where));
                }
            }
        }
    }

    // While a recording is converted, only the freeze layer's cancel button
    // (and Escape) does anything.
    void freezeLayerSwallowsInput()
    {
        Window w;
        QVERIFY(w.load(testDataPort()));
        QSignalSpy stop(w.info, &InformationCenter::sigStopDBToMP4);
        QSignalSpy tips(w.info, &InformationCenter::sigTipsCMD);
        auto* setting = w.object("c_setting");
        auto* settingsBtn = w.item("c_settings");
        auto* grid = w.item("c_grid");
        QVERIFY(setting && settingsBtn && grid);

        w.info->setIsDBToMP4(true);
        QTRY_COMPARE(w.focusName(), QStringLiteral("freezeMask"));
        w.click(settingsBtn);
        w.click(grid);
        QTest::keyClick(w.window, Qt::Key_F12);
        QTest::keyClick(w.window, Qt::Key_Tab);
        QTest::keyClick(w.window, Qt::Key_Space);
        QTest::qWait(100);
        QVERIFY(!setting->property("visible").toBool());
        QVERIFY(w.app.root()->property("gridVisible").toBool());
        QCOMPARE(tips.count(), 0);
        QCOMPARE(w.focusName(), QStringLiteral("freezeMask"));
        QCOMPARE(stop.count(), 0);

        // Cancelling ends the conversion, which takes the layer away: show
        // it again for the second way out.
        w.click(w.item("c_freezeCancel"));
        QCOMPARE(stop.count(), 1);
        w.info->setIsDBToMP4(true);
        QTRY_COMPARE(w.focusName(), QStringLiteral("freezeMask"));
        QTest::keyClick(w.window, Qt::Key_Escape);
        QCOMPARE(stop.count(), 2);

        // The same positions work again once the conversion is over.
        w.info->setIsDBToMP4(false);
        w.click(settingsBtn);
        QVERIFY(setting->property("visible").toBool());
    }

    // The pointer readout and the snapshot key.
    void readoutAndSnapshot()
    {
        Window w;
        QVERIFY(w.load(testDataPort()));
        w.info->setMaxDist(20);
        auto* image = w.item("c_cppShowImage");
        auto* readout = w.item("c_readout");
        auto* text = w.item("c_readoutText");
        QVERIFY(image && readout && text);

        // Half way out, straight up: 10 m at 0 degrees.
        const QPointF c = image->mapToScene(QPointF(385, 385));
        QTest::mouseMove(w.window, (c + QPointF(0, -150)).toPoint());
        QTest::mouseMove(w.window, (c + QPointF(0, -175)).toPoint());
        QTRY_VERIFY(readout->isVisible());
        // Pointer positions are whole pixels: allow for the rounding.
        const auto reads = [&](double dist, double bearing) {
            const QStringList parts = text->property("text").toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
            return parts.size() == 3 && parts[1] == QStringLiteral("m") && parts[2].endsWith(QChar(0x00B0))
                && qAbs(parts[0].toDouble() - dist) < 0.1 && qAbs(parts[2].chopped(1).toDouble() - bearing) < 0.3;
        };
        QTRY_VERIFY2(reads(10, 0), qPrintable(text->property("text").toString()));
        // Mirrored horizontally the right side reads 270.
        w.info->setIsMirrorHor(true);
        QTest::mouseMove(w.window, (c + QPointF(175, 0)).toPoint());
        QTRY_VERIFY2(reads(10, 270), qPrintable(text->property("text").toString()));
        w.info->setIsMirrorHor(false);
        // Off the picture it goes.
        QTest::mouseMove(w.window, QPoint(100, 300));
        QTRY_VERIFY(!readout->isVisible());

        // With the ruler in use the readout stays off the ruler's label.
        w.click(w.item("c_distances"));
        auto* ruler = w.item("c_ruler");
        QVERIFY(ruler->isVisible());
        const QPoint end = (c + QPointF(100, 100)).toPoint();
        w.click((c + QPointF(-100, -100)).toPoint());
        w.click(end);
        QCOMPARE(ruler->property("clickNum").toInt(), 2);
        QTRY_VERIFY(ruler->property("m_labelRect").isValid() && !ruler->property("m_labelRect").isNull());
        for (const QPointF d : {QPointF(20, 20), QPointF(40, 15), QPointF(10, 30), QPointF(-5, 5)}) {
            QTest::mouseMove(w.window, end + d.toPoint());
            QTRY_VERIFY(readout->isVisible());
            const QVariantMap lr = ruler->property("m_labelRect").toMap();
            const QRectF label = QRectF(lr.value("x").toDouble(), lr.value("y").toDouble(),
                                        lr.value("width").toDouble(), lr.value("height").toDouble())
                                     .translated(w.item("workArea")->mapToScene(QPointF(0, 0)));
            QVERIFY2(!w.sceneRect(readout).intersects(label), qPrintable(QString::number(d.x())));
        }
        w.click(w.item("c_distances"));

        // Snapshot beside the recordings, named in a tip.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("runs #1")));
        const QString folder = dir.filePath(QStringLiteral("runs #1"));
        w.object("c_functionBtn")->setProperty("m_recordingFolder", QUrl::fromLocalFile(folder));
        QSignalSpy tips(w.info, &InformationCenter::sigTipsCMD);
        // The pointer off the picture: no readout in the button corner below.
        QTest::mouseMove(w.window, QPoint(100, 300));
        QTRY_VERIFY(!readout->isVisible());
        QTest::keyClick(w.window, Qt::Key_F12);
        QTRY_COMPARE(tips.count(), 1);
        const QStringList pngs = QDir(folder).entryList({QStringLiteral("snapshot_*.png")});
        QCOMPARE(pngs.size(), 1);
        QVERIFY(tips.first().first().toString().contains(pngs.first()));
        const QImage shot(QDir(folder).filePath(pngs.first()));
        QCOMPARE(shot.height(), 770);
        QVERIFY(shot.width() == 832 || shot.width() == 833);
        QVERIFY(!isUniform(shot));
        // The work buttons are controls, not picture: their corner of the
        // area (outside the rings) is plain background in the file, and
        // they are back in the window.
        auto* buttons = w.item("c_functionBtnWork");
        QVERIFY(buttons->isVisible());
        QVERIFY(buttons->width() > 100);
        const QRect buttonRect = QRectF(buttons->x(), buttons->y(), buttons->width(), buttons->height()).toRect();
        QVERIFY(isUniform(shot.copy(buttonRect)));
        QVERIFY(!isUniform(w.window->grabWindow().copy(buttonRect.translated(w.sceneRect(w.item("workArea")).topLeft().toPoint()))));

        // No recording folder chosen: the Pictures folder, never the working folder.
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QByteArray oldHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        w.object("c_functionBtn")->setProperty("m_recordingFolder", QUrl());
        QTest::keyClick(w.window, Qt::Key_F12);
        QTRY_COMPARE(tips.count(), 2);
        qputenv("HOME", oldHome);
        const QDir pictures(home.filePath(QStringLiteral("Pictures")));
        QCOMPARE(pictures.entryList({QStringLiteral("snapshot_*.png")}).size(), 1);
        QVERIFY(tips.last().first().toString().contains(pictures.path()));
    }

    // The playback dialog opens with a recording highlighted: its "Open"
    // button takes it, and so does a double click on it.
    void openDialogTakesTheHighlightedFile()
    {
        Window w;
        QVERIFY(w.load(testDataPort()));
        w.app.languageSet()->setLanguage(QStringLiteral("zh_CN"));
        QTemporaryDir dir;
        for (const char* name : {"a.DB", "b.DB"}) {
            QFile f(dir.filePath(QString::fromLatin1(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        w.object("c_openDialog")->setProperty("currentFolder", QUrl::fromLocalFile(dir.path()));
        QSignalSpy reads(w.info, &InformationCenter::sigReadFile);
        const QString first = QUrl::fromLocalFile(dir.filePath(QStringLiteral("a.DB"))).toString();

        w.click(w.item("c_readFile"));
        QQuickItem* open = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((open = shownItemWithText(w.window->contentItem(), QStringLiteral("打开")))
                                     && open->isEnabled(), 10000);
        w.click(open);
        QTRY_COMPARE(reads.count(), 1);
        QCOMPARE(reads.at(0).at(0).toString(), first);
        QTRY_VERIFY(!w.object("c_openDialog")->property("visible").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(w.info->f_filestatusIsNone(w.info->m_fileStatus()), 10000);

        w.click(w.item("c_readFile"));
        QQuickItem* row = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((row = shownItemNamed(w.window->contentItem(), QStringLiteral("fileDialogDelegate0")))
                                     && shownItemWithText(w.window->contentItem(), QStringLiteral("打开"))->isEnabled(),
                                 10000);
        QTest::mouseDClick(w.window, Qt::LeftButton, Qt::NoModifier, w.centre(row));
        QTRY_COMPARE(reads.count(), 2);
        QCOMPARE(reads.at(1).at(0).toString(), first);
    }

    // With English chosen, the window's own texts carry no Chinese.
    void englishTexts()
    {
        Window w;
        QVERIFY(w.load(testDataPort()));
        w.app.languageSet()->setLanguage(QStringLiteral("en_US"));
        QQmlContext* ctx = qmlContext(w.item("c_connectBtn"));
        QVERIFY(ctx);
        const char* buttons[] = {"c_connectBtn", "c_startSonar", "c_saveFile", "c_readFile", "c_settings",
                                 "c_distances", "c_grid", "c_colorTable"};
        for (const char* name : buttons) {
            QQmlProperty tip(w.item(name), QStringLiteral("ToolTip.text"), qmlContext(w.item(name)));
            const QString t = tip.read().toString();
            QVERIFY2(!t.isEmpty() && !hasChinese(t), name);
        }
        QCOMPARE(QQmlProperty(w.item("c_startSonar"), QStringLiteral("ToolTip.text"),
                              qmlContext(w.item("c_startSonar"))).read().toString(),
                 QStringLiteral("Start"));
        w.info->setIsDBToMP4(true);
        const auto texts = w.item("freezeMask")->findChildren<QQuickItem*>();
        for (QQuickItem* t : texts) {
            const QVariant v = t->property("text");
            if (v.isValid())
                QVERIFY2(!hasChinese(v.toString()), qPrintable(v.toString()));
        }
        w.info->setIsDBToMP4(false);
        w.app.languageSet()->setLanguage(QStringLiteral("zh_CN"));
    }

    // Connect, start, record a few seconds, stop, play the recording back:
    // all through the window's buttons and dialogs.
    void operatorSession()
    {
        SONAR_RUN_IN_NET_NAMESPACE(QStringLiteral("operatorSession"));
        SimProcess sim(SimProcess::onViewerPorts({QStringLiteral("--work-cycle"), QStringLiteral("0.005")}));
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));

        Window w;
        QVERIFY(w.load(5008));
        auto* image = w.app.root()->findChild<ShowImage*>(QStringLiteral("c_cppShowImage"));
        QVERIFY(image);
        QTRY_COMPARE(w.info->hostUdpPort(), QStringLiteral("5008"));

        // Connect: the button starts the search and shows the connection
        // dialog; the operator types the head's address over whatever the
        // search filled in and presses the dialog's connect button.
        QSignalSpy searching(w.info, &InformationCenter::sigSearching);
        QSignalSpy connecting(w.info, &InformationCenter::sigConnecting);
        w.click(w.item("c_connectBtn"));
        QCOMPARE(searching.count(), 1);
        auto* dialog = w.item("c_connectToSonar");
        QVERIFY(dialog && dialog->isVisible());
        auto* ipEdit = dialog->findChild<QQuickItem*>(QStringLiteral("c_connectIpEdit"));
        auto* dialogConnect = dialog->findChild<QQuickItem*>(QStringLiteral("c_connectDialogConnectBtn"));
        QVERIFY(ipEdit && dialogConnect);
        w.click(ipEdit);
        QTRY_COMPARE(w.focusName(), QStringLiteral("c_connectIpEdit"));
        QTest::keyClick(w.window, Qt::Key_A, Qt::ControlModifier);
        w.type("127.0.0.1");
        QCOMPARE(ipEdit->property("text").toString(), QStringLiteral("127.0.0.1"));
        w.click(dialogConnect);
        // The head may answer while the click is still being handled: the
        // dialog then closes at once and says the attempt is over (false).
        QVERIFY(connecting.count() >= 1);
        QCOMPARE(connecting.first().at(0).toBool(), true);
        QCOMPARE(connecting.first().at(1).toString(), QStringLiteral("127.0.0.1"));
        QTRY_VERIFY_WITH_TIMEOUT(w.info->connectOK(), 15000);
        QTRY_VERIFY(!dialog->isVisible());

        // Start.
        auto* start = w.item("c_startSonar");
        QTRY_VERIFY(start->isEnabled());
        w.click(start);
        QVERIFY(start->property("checked").toBool());
        QVERIFY(sim.waitForEvent([](const QJsonObject& e) {
            return e.value(QStringLiteral("hex")).toString() == QStringLiteral("43 4D 44 06 01");
        }, 10000));
        QTRY_VERIFY_WITH_TIMEOUT(!isUniform(image->pixmap().toImage()), 30000);

        // Record: the save dialog opens with the keyboard in its name field;
        // a lower-case suffix becomes ".DB".
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.filePath(QStringLiteral("runs #1 100%"));
        QVERIFY(QDir().mkpath(folder));
        QFile existing(QDir(folder).filePath(QStringLiteral("old.DB")));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("keep");
        existing.close();
        w.object("c_saveDialog")->setProperty("currentFolder", QUrl::fromLocalFile(folder));
        w.click(w.item("c_saveFile"));
        QTRY_COMPARE_WITH_TIMEOUT(w.focusName(), QStringLiteral("fileNameTextField"), 10000);
        w.type("run.db");
        QTest::keyClick(w.window, Qt::Key_Return);
        const QString recording = QDir(folder).filePath(QStringLiteral("run.DB"));
        QTRY_VERIFY_WITH_TIMEOUT(w.info->f_fileStatusIsSaving(w.info->m_fileStatus()), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(recording).size() >= 200 * 1016, 30000);
        QTest::qWait(2000);
        w.click(w.item("c_saveFile"));
        QTRY_VERIFY_WITH_TIMEOUT(w.info->f_filestatusIsNone(w.info->m_fileStatus()), 15000);
        QCOMPARE(QFileInfo(existing.fileName()).size(), 4);   // untouched
        QVERIFY(!QFileInfo::exists(QDir(folder).filePath(QStringLiteral("run.db.DB"))));
        const qint64 size = QFileInfo(recording).size();
        QVERIFY(size > 0);
        QCOMPARE(size % 1016, 0);

        // Choosing a name that is taken asks before replacing it; "No"
        // brings the save dialog back and nothing is recorded.
        const QString plain = dir.filePath(QStringLiteral("plain"));
        QVERIFY(QDir().mkpath(plain));
        QVERIFY(QFile::copy(recording, QDir(plain).filePath(QStringLiteral("run.DB"))));
        w.object("c_functionBtn")->setProperty("m_recordingFolder", QUrl::fromLocalFile(plain));
        w.click(w.item("c_saveFile"));
        QTRY_COMPARE_WITH_TIMEOUT(w.focusName(), QStringLiteral("fileNameTextField"), 10000);
        w.type("run");
        QTest::keyClick(w.window, Qt::Key_Return);
        auto* replace = w.object("c_replaceDialog");
        QTRY_VERIFY_WITH_TIMEOUT(replace->property("opened").toBool(), 10000);
        QVERIFY(w.info->f_filestatusIsNone(w.info->m_fileStatus()));
        QMetaObject::invokeMethod(replace, "reject");
        QTRY_COMPARE_WITH_TIMEOUT(w.focusName(), QStringLiteral("fileNameTextField"), 10000);
        QTest::keyClick(w.window, Qt::Key_Escape);
        QTRY_VERIFY(!w.object("c_saveDialog")->property("visible").toBool());
        QCOMPARE(QFileInfo(recording).size(), size);
        QVERIFY(w.info->f_filestatusIsNone(w.info->m_fileStatus()));

        // Stop transmission and disconnect: what is shown next comes from the file.
        w.click(start);
        QVERIFY(sim.waitForEvent([](const QJsonObject& e) {
            return e.value(QStringLiteral("hex")).toString() == QStringLiteral("43 4D 44 06 00");
        }, 10000));
        w.click(w.item("c_connectBtn"));
        QTRY_VERIFY(!w.info->connectOK());
        QTest::qWait(500);
        const quint32 lastLive = w.info->frameSerialNum();

        // Play back: the open dialog lists the recordings; Enter takes the
        // current one.
        // (Qt's own dialog of this version cannot list a folder whose name
        // holds a "#": play the copy from the plain folder.)
        w.object("c_openDialog")->setProperty("currentFolder", QUrl::fromLocalFile(plain));
        auto* read = w.item("c_readFile");
        QVERIFY(read->isEnabled());
        w.click(read);
        QTRY_VERIFY_WITH_TIMEOUT(w.focusName().startsWith(QStringLiteral("fileDialogDelegate")), 10000);
        QTest::keyClick(w.window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(w.info->f_fileStatusIsReading(w.info->m_fileStatus()), 10000);
        QTRY_VERIFY(w.item("c_readFileCtl")->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(w.info->frameSerialNum() != lastLive, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!isUniform(image->pixmap().toImage()), 30000);
        w.click(read);
        QTRY_VERIFY_WITH_TIMEOUT(w.info->f_filestatusIsNone(w.info->m_fileStatus()), 15000);
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
