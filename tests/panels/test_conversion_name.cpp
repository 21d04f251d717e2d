// Converting a recording never replaces a film that is already beside it
// (the one a Pro-mode recording writes, for example).
#include <QtTest>

#include <QTemporaryDir>

#include "../recording/RecordingFixture.h"
#include "DbToMp4.h"

// Writes a synthetic recording into a temporary folder, starts a conversion and checks the output
// name, which is already settled once start() returns. One test runs the conversion to its end and
// compares the older films byte for byte; the other needs just the name and aborts.
class TestConversionName : public QObject {
    Q_OBJECT
private slots:
    void existingFilmsKept()
    {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("run.DB"));
        QVERIFY(fixture::writeFile(db, fixture::recordingBytes(fixture::sweep(30))));
        const QByteArray film("recorded film");
        QVERIFY(fixture::writeFile(dir.filePath(QStringLiteral("run.mp4")), film));
        // With run.mp4 and run (2).mp4 both taken, the search has to reach run (3).mp4; a single
        // film would not show that it goes on past the first suffix.
        QVERIFY(fixture::writeFile(dir.filePath(QStringLiteral("run (2).mp4")), film));

        DbToMp4 conv(Mp4Writer::Mode::Inline);
        QVERIFY(conv.start({db}));
        QCOMPARE(conv.outputPath(), dir.filePath(QStringLiteral("run (3).mp4")));
        QCOMPARE(conv.runToEnd(), DbToMp4::State::Finished);
        QCOMPARE(fixture::readFile(dir.filePath(QStringLiteral("run.mp4"))), film);
        QCOMPARE(fixture::readFile(dir.filePath(QStringLiteral("run (2).mp4"))), film);
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("run (3).mp4"))).size() > 0);
    }

    void freeNameUsedAsIs()
    {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("run.DB"));
        QVERIFY(fixture::writeFile(db, fixture::recordingBytes(fixture::sweep(3))));
        DbToMp4 conv(Mp4Writer::Mode::Inline);
        QVERIFY(conv.start({db}));
        QCOMPARE(conv.outputPath(), dir.filePath(QStringLiteral("run.mp4")));
        conv.abort();
    }
};

QTEST_MAIN(TestConversionName)
#include "test_conversion_name.moc"
