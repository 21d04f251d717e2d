// Connecting works whenever the operator presses connect: presses from 0.1 s
// to 4 s after the search starts, in 0.1 s steps, against the simulated head,
// whose directed replies are the only ones (its broadcast goes nowhere), so
// every press waits for the reply to its own request across the search
// cycle's 2-second ticks. Each press has its own model, command object and
// search; four of them (1 s apart) run side by side in each of ten rounds
// (0.1 s apart between rounds). More at once starve the GUI thread of a
// loaded machine, and the 2-second connect time-out then fires before the
// reply is handled.
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTest>
#include <memory>

#include "CmdDialog.h"
#include "InformationCenter.h"
#include "SearchDev.h"
#include "SimProcess.h"

class TestConnectTiming : public QObject {
    Q_OBJECT

    struct Press {
        int afterMs = 0;
        InformationCenter* info = nullptr;
        CmdDialog* cmd = nullptr;
        std::unique_ptr<SearchDev> search;
        qint64 connectedAt = -1;
        qint64 failedAt = -1;
        bool refused = false;   // the head's reply came, the TCP connect failed
    };

private slots:
    void connectAtAnyMoment()
    {
        SimProcess sim;
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
        CmdDialog::setCommandPortForTesting(sim.commandPort());

        QStringList failed;
        for (int round = 1; round <= 10; ++round) {
            std::vector<std::unique_ptr<Press>> presses;
            // Everything a press made goes, whatever the verdict.
            auto cleanup = qScopeGuard([&presses] {
                for (auto& p : presses) {
                    p->search.reset();
                    delete p->cmd;
                    delete p->info;
                }
            });
            for (int step = round; step <= 40; step += 10) {
                auto p = std::make_unique<Press>();
                p->afterMs = step * 100;
                p->info = new InformationCenter;
                p->cmd = new CmdDialog;
                // The broadcast goes to a loopback address nobody listens on.
                p->search = std::make_unique<SearchDev>(p->info, p->cmd, nullptr, sim.discoveryPort(),
                                                        QStringLiteral("127.0.0.2"));
                p->search->setHostAddressProvider([] { return QStringList{QStringLiteral("127.0.0.1")}; });
                presses.push_back(std::move(p));
            }

            QElapsedTimer clock;
            clock.start();
            for (auto& p : presses) {
                Press* raw = p.get();
                connect(raw->info, &InformationCenter::connectStatusChanged, this, [raw, &clock] {
                    if (raw->connectedAt < 0 && raw->info->f_connnectStatusIsConnected(raw->info->m_connectStatus()))
                        raw->connectedAt = clock.elapsed();
                });
                connect(raw->cmd, &CmdDialog::sigFailed, this, [raw] { raw->refused = true; });
                connect(raw->info, &InformationCenter::sigTryConnectFailed, this, [raw, &clock] {
                    if (raw->failedAt < 0)
                        raw->failedAt = clock.elapsed();
                });
                // The dialog opens: the search starts.
                emit raw->info->sigCreateSearchThread(true);
                emit raw->info->sigSearching(true);
                QTimer::singleShot(raw->afterMs, Qt::PreciseTimer, raw->info,
                                   [raw] { emit raw->info->sigConnecting(true, QStringLiteral("127.0.0.1")); });
            }

            QTRY_VERIFY_WITH_TIMEOUT(std::all_of(presses.begin(), presses.end(),
                                                 [](const auto& p) { return p->connectedAt >= 0 || p->failedAt >= 0; }),
                                     20000);
            for (const auto& p : presses)
                if (p->connectedAt < 0 || p->failedAt >= 0)
                    failed << QStringLiteral("%1 ms%2").arg(p->afterMs).arg(p->refused ? QStringLiteral(" (connect failed)")
                                                                                       : QString());
        }
        QVERIFY2(failed.isEmpty(), qPrintable(QStringLiteral("presses that failed: ") + failed.join(QStringLiteral(", "))));

        CmdDialog::setCommandPortForTesting(5007);
    }
};

QTEST_MAIN(TestConnectTiming)
#include "test_connect_timing.moc"
