// How long a transmitting head may stay quiet before the window says it
// sends nothing: 2 s, or three pings of a slow work cycle.
#include <QTest>
#include <cmath>
#include <limits>

#include "LinkKeeper.h"

class TestLinkRules : public QObject {
    Q_OBJECT
private slots:
    void silenceLimit_data()
    {
        QTest::addColumn<float>("workCycle");
        QTest::addColumn<int>("limitMs");
        QTest::newRow("fast-head") << 0.02f << 2000;
        QTest::newRow("two-thirds-of-a-second") << 0.5f << 2000;
        QTest::newRow("slow-head") << 1.5f << 4500;
        QTest::newRow("no-cycle-reported") << 0.0f << 2000;
        QTest::newRow("garbage-cycle") << std::numeric_limits<float>::quiet_NaN() << 2000;
        QTest::newRow("absurd-cycle") << 1e9f << 3600 * 1000;
    }
    void silenceLimit()
    {
        QFETCH(float, workCycle);
        QFETCH(int, limitMs);
        QCOMPARE(LinkKeeper::silenceLimitMs(workCycle), limitMs);
    }
};

QTEST_APPLESS_MAIN(TestLinkRules)
#include "test_link_rules.moc"
