// The window's export, through the real main document: marks set on the
// frame slider of a recording being played, the format menu and the save
// dialog, the background job with its progress bar, cancel, and the tip.
#include <QtTest>

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include "ExportJob.h"
#include "InformationCenter.h"
#include "IsolatedSettings.h"
#include "RecordingFixture.h"
#include "Startup.h"
#include "ShownItem.h"

namespace {

quint16 testDataPort()
{
    // Derived from the process id, so test processes running side by side rarely share a port: pid
    // 45123 gives 21000 + 5123 = 26123. The result stays within 21000 to 40999 and fits a quint16.
    return static_cast<quint16>(21000 + (QCoreApplication::applicationPid() % 20000));
}

// One running application per test. The pointers stay null until load() has succeeded, so the
// other helpers may be used only after that.
struct Window {
    SonarApplication app;
    sonarexport::ExportJob* job = nullptr;
    QQuickWindow* window = nullptr;
    InformationCenter* info = nullptr;

    bool load()
    {
        job = app.installExportJob();
        if (!app.load(SonarApplication::mainDocument(), testDataPort()))
            return false;
        window = qobject_cast<QQuickWindow*>(app.root());
        info = app.root()->findChild<InformationCenter*>(QStringLiteral("c_cppInformationCenter"));
        // The && order matters: the exposure wait is reached only with a non-null window.
        return window && info && QTest::qWaitForWindowExposed(window);
    }
    // Gives null when no object has that name. The callers use the result directly, so renaming an
    // object in the document means changing the name here too.
    QQuickItem* item(const char* name) const { return app.root()->findChild<QQuickItem*>(QString::fromLatin1(name)); }
    QObject* object(const char* name) const { return app.root()->findChild<QObject*>(QString::fromLatin1(name)); }
    void click(QQuickItem* it) const
    {
        // mouseClick() takes window coordinates, so the item's centre is mapped to the scene
        // first.
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                          it->mapToScene(QPointF(it->width() / 2, it->height() / 2)).toPoint());
    }
    bool play(const QString& path)
    {
        if (!app.playAtStart(path))
            return false;
        // Starting playback is not enough: the wait processes events until the controls are
        // visible and the slider has a range, which the tests then set values in and divide by.
        return QTest::qWaitFor([&] { return item("c_readFileCtl")->isVisible()
                                            && item("c_frameSlider")->property("to").toDouble() > 1; }, 15000);
    }
};

QByteArray recordingOf(int frames)
{
    fixture::FrameSpec f;
    f.time = 1767225600000;
    return fixture::recordingBytes(fixture::sweep(frames, 1, 0.0f, 3.6f, f));
}

} // namespace

class TestExportWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { registerApplicationTypes(); }

    // Marks at frames 30 and 10 (set in either order), CSV through the menu
    // and the save dialog: the pings between the marks, and a tip naming the file.
    void exportsTheMarkedSpan()
    {
        // Declared before the Window and so destroyed after it: the application is gone before the
        // directory is removed.
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("run.DB"));
        QVERIFY(fixture::writeFile(db, recordingOf(100)));
        Window w;
        QVERIFY(w.load());
        QVERIFY(w.play(db));
        // The spies are attached before the export starts, so none of its signals can be missed.
        QSignalSpy tips(w.info, &InformationCenter::sigTipsCMD);
        QSignalSpy finished(w.job, &sonarexport::ExportJob::finished);

        QQuickItem* slider = w.item("c_frameSlider");
        // Paused first, so that playback does not move the slider between setting a value and
        // clicking a mark button.
        w.click(w.item("c_pauseBtn"));
        slider->setProperty("value", 30);
        w.click(w.item("c_markToBtn"));
        slider->setProperty("value", 10);
        w.click(w.item("c_markFromBtn"));
        QQuickItem* ctl = w.item("c_readFileCtl");
        QCOMPARE(ctl->property("m_markFrom").toInt(), 10);
        QCOMPARE(ctl->property("m_markTo").toInt(), 30);
        // The span shows on the slider, from the first mark to the second.
        QQuickItem* span = shownItem(slider, [](QQuickItem* i) { return i->objectName() == QLatin1String("c_exportSpan"); });
        QVERIFY(span);
        // Marks 10 and 30 start the span at 10/to of the track and make it 20/to wide. With a
        // track of 990 and a range of 99 that is x 100, width 200; under one pixel of rounding is
        // accepted.
        const double track = span->parentItem()->width();
        const double to = slider->property("to").toDouble();
        QVERIFY(qAbs(span->x() - track * 10 / to) < 1.0);
        QVERIFY(qAbs(span->width() - track * 20 / to) < 1.0);

        w.click(w.item("c_exportBtn"));
        QQuickItem* csvItem = nullptr;
        // The menu entry is looked up again on each poll, because it can be found only once the
        // opened menu is showing.
        QVERIFY(QTest::qWaitFor([&] {
            csvItem = shownItem(w.window->contentItem(), [](QQuickItem* i) {
                return i->inherits("QQuickMenuItem") && i->property("text").toString().startsWith(QLatin1String("CSV"));
            });
            return csvItem != nullptr;
        }, 5000));
        w.click(csvItem);
        // Looked up as a plain QObject, since a dialog is not a QQuickItem and item() would not
        // find it.
        QObject* dialog = w.object("c_exportDialog");
        QTRY_VERIFY(dialog->property("visible").toBool());
        const QString out = dir.filePath(QStringLiteral("run.csv"));
        // Offered beside the recording, under its name: taken as offered.
        QCOMPARE(dialog->property("currentFile").toUrl(), QUrl::fromLocalFile(out));
        QMetaObject::invokeMethod(dialog, "accept");

        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        QVERIFY2(finished[0][0].toBool(), qPrintable(finished[0][3].toString()));
        QCOMPARE(finished[0][2].toString(), out);
        const QList<QByteArray> lines = fixture::readFile(out).split('\n');
        // A header line, frames 10 to 30 inclusive (30 - 10 + 1 = 21 rows), and the empty piece
        // that split() leaves after the last newline.
        QCOMPARE(lines.size(), 1 + 21 + 1);
        QVERIFY(lines[1].split(',')[2] == "11");    // index frame 10 is the 11th ping
        QVERIFY(lines[21].split(',')[2] == "31");
        // Retried because the tip may come after finished(), and searched because other tips may
        // have been recorded too.
        QTRY_VERIFY(std::any_of(tips.begin(), tips.end(), [&](const QList<QVariant>& t) {
            return t[0].toString().contains(out);
        }));
        QVERIFY(!w.item("c_exportProgress")->isVisible());
        QVERIFY(w.item("c_exportBtn")->isVisible());
    }

    // A long export shows its progress and stops at cancel, leaving no file;
    // the player keeps playing meanwhile.
    void cancelLeavesNoFile()
    {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("long.DB"));
        // Long enough for the export to be still running when its progress is checked and cancel
        // is clicked.
        QVERIFY(fixture::writeFile(db, recordingOf(60000)));
        Window w;
        QVERIFY(w.load());
        QVERIFY(w.play(db));
        QSignalSpy tips(w.info, &InformationCenter::sigTipsCMD);
        QSignalSpy finished(w.job, &sonarexport::ExportJob::finished);
        QQuickItem* ctl = w.item("c_readFileCtl");
        ctl->setProperty("m_exportFormat", QStringLiteral("npz"));
        const QString out = dir.filePath(QStringLiteral("long.npz"));
        QVariant started;
        // The outer check only shows that the function was found and called; its own answer comes
        // back in started.
        QVERIFY(QMetaObject::invokeMethod(ctl, "f_startExport", Q_RETURN_ARG(QVariant, started),
                                          Q_ARG(QVariant, QUrl::fromLocalFile(out).toString())));
        QVERIFY(started.toBool());
        QTRY_VERIFY(w.item("c_exportProgress")->isVisible());
        QVERIFY(!w.item("c_exportBtn")->isVisible());
        const quint32 before = w.info->frameSerialNum();
        QTRY_VERIFY_WITH_TIMEOUT(w.info->frameSerialNum() != before, 10000);   // still playing
        // Waiting for progress makes the cancel hit a job that has already done some work.
        QTRY_VERIFY(w.job->progress() > 0.0);
        QVERIFY(w.item("c_exportProgress")->property("value").toDouble() > 0.0);
        w.click(w.item("c_exportCancelBtn"));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
        // A cancel also ends in finished(): the first argument is false as for a failure, and the
        // second marks it as cancelled.
        QVERIFY(!finished[0][0].toBool());
        QVERIFY(finished[0][1].toBool());
        // Hidden files are listed too, so a leftover partial file under a dot name would also fail
        // the comparison.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"long.DB"});
        QTRY_VERIFY(std::any_of(tips.begin(), tips.end(), [&](const QList<QVariant>& t) {
            const QString s = t[0].toString();
            return s == QStringLiteral("导出已取消") || s == QLatin1String("Export cancelled");
        }));
        QTRY_VERIFY(!w.item("c_exportProgress")->isVisible());
    }
};

QTEST_MAIN(TestExportWindow)
#include "test_export_window.moc"
