// The flood driver's command line and verdict: a benchmark must never report
// success on nothing.
#include <QtTest>

#include "FloodOptions.h"

// Tests the parsing and the verdict as plain functions. flood::parse reports through the Options
// it returns: a help flag, an error text, or the values to run with.
class TestFloodOptions : public QObject {
    Q_OBJECT

private slots:
    void arguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QList<int>>("rates");
        // Expected when the command line names no rates; change it together with the parser's own
        // defaults.
        const QList<int> defaults{24000, 48000, 96000, 144000, 192000};
        QTest::newRow("none") << QStringList{} << true << 2.0 << defaults;
        QTest::newRow("seconds and rates") << QStringList{"0.5", "1000", "2000"} << true << 0.5 << QList<int>{1000, 2000};
        QTest::newRow("seconds only") << QStringList{"3"} << true << 3.0 << defaults;
        // The 0.0 and the empty list in refused rows are not compared, because arguments() returns
        // before it reaches them.
        QTest::newRow("word for seconds") << QStringList{"fast"} << false << 0.0 << QList<int>{};
        QTest::newRow("zero seconds") << QStringList{"0"} << false << 0.0 << QList<int>{};
        QTest::newRow("negative seconds") << QStringList{"-1"} << false << 0.0 << QList<int>{};
        // Qt converts nan and inf to a double without an error, so a failed conversion is not
        // enough to catch these two rows.
        QTest::newRow("not a number") << QStringList{"nan"} << false << 0.0 << QList<int>{};
        QTest::newRow("infinite") << QStringList{"inf"} << false << 0.0 << QList<int>{};
        QTest::newRow("word for a rate") << QStringList{"1", "many"} << false << 0.0 << QList<int>{};
        // One bad rate refuses the whole line, even behind a good one.
        QTest::newRow("zero rate") << QStringList{"1", "1000", "0"} << false << 0.0 << QList<int>{};
        QTest::newRow("fractional rate") << QStringList{"1", "1.5"} << false << 0.0 << QList<int>{};
        // --busy takes the word after it, so the seconds here are 10 and not 2.
        QTest::newRow("busy threads before the rest") << QStringList{"--busy", "2", "10", "24000"} << true << 10.0
                                                      << QList<int>{24000};
        QTest::newRow("busy threads after the rest") << QStringList{"1", "--busy", "3"} << true << 1.0 << defaults;
        QTest::newRow("busy without a count") << QStringList{"1", "--busy"} << false << 0.0 << QList<int>{};
        QTest::newRow("busy with a word") << QStringList{"--busy", "all", "1"} << false << 0.0 << QList<int>{};
        QTest::newRow("sender mode with its arguments missing") << QStringList{"--send", "9000"} << false << 0.0
                                                                << QList<int>{};
    }

    void arguments()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, accepted);
        QFETCH(double, seconds);
        QFETCH(QList<int>, rates);
        const flood::Options o = flood::parse(args);
        QVERIFY(!o.help);
        // An empty error text is the sign of acceptance, so a refused line has to carry a message.
        QCOMPARE(o.error.isEmpty(), accepted);
        if (!accepted)
            return;
        QCOMPARE(o.seconds, seconds);
        QCOMPARE(o.rates, rates);
        // The expected count is taken from the arguments themselves. Reading the word after --busy
        // cannot run off the list, as the row that lacks it is refused and has returned above.
        QCOMPARE(o.busyThreads, args.contains("--busy") ? args[args.indexOf("--busy") + 1].toInt() : 0);
    }

    void helpWins()
    {
        QVERIFY(flood::parse({"--help"}).help);
        QVERIFY(flood::parse({"2", "-h"}).help);
        QVERIFY(QString::fromLatin1(flood::kUsage).startsWith("usage: datapath_flood"));
    }

    void nothingSentIsNotLossless()
    {
        QVERIFY(flood::lossless(1190, 1190, 1190));
        QVERIFY(!flood::lossless(0, 0, 0));         // a trial too short for one frame
        // One short is enough to fail, and the next line shows that the third count matters even
        // when the first two agree.
        QVERIFY(!flood::lossless(1190, 1189, 1189));
        QVERIFY(!flood::lossless(1190, 1190, 1100));
    }
};

QTEST_GUILESS_MAIN(TestFloodOptions)
#include "tst_flood_options.moc"
