#pragma once
// Runs a test case inside a private network namespace of its own, where it may
// use the production ports and broadcast without touching this machine's real
// interfaces. The test binary re-executes itself under `unshare --net` with
// only the loopback interface up; inside, SONAR_IN_NETNS is set.
//
//   SONAR_RUN_IN_NET_NAMESPACE(QStringLiteral("myTestFunction"));
//   ... the real test, inside the namespace ...
#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <cstdio>

namespace NetNamespace {

inline bool inside()
{
    return qEnvironmentVariableIsSet("SONAR_IN_NETNS");
}

struct Result {
    bool unavailable = false;   // no namespaces here (not root, no unshare): skip
    int exitCode = -1;
    QString output;
};

// Runs this test binary's `testFunction` inside a new network namespace.
inline Result runSelf(const QString& testFunction, int timeoutMs = 120000)
{
    Result r;
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    const QString ip = QStandardPaths::findExecutable(QStringLiteral("ip"));
    if (unshare.isEmpty() || ip.isEmpty()) {
        r.unavailable = true;
        r.output = QStringLiteral("network namespaces unavailable: unshare or ip not found");
        return r;
    }
    // Probe first, so a machine without the right privileges skips instead of failing.
    QProcess probe;
    probe.start(unshare, {QStringLiteral("--net"), ip, QStringLiteral("link"), QStringLiteral("set"),
                          QStringLiteral("lo"), QStringLiteral("up")});
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        r.unavailable = true;
        r.output = QStringLiteral("network namespaces unavailable here (unshare --net failed: %1)")
                       .arg(QString::fromLocal8Bit(probe.readAllStandardError()).trimmed());
        return r;
    }

    QProcess child;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SONAR_IN_NETNS"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // `ip link set lo up` then the test binary itself, running just this function.
    child.start(unshare, {QStringLiteral("--net"), QStringLiteral("sh"), QStringLiteral("-c"),
                          QStringLiteral("\"$0\" link set lo up && exec \"$1\" \"$2\""),
                          ip, QCoreApplication::applicationFilePath(), testFunction});
    if (!child.waitForFinished(timeoutMs)) {
        child.kill();
        child.waitForFinished(2000);
        r.output = QStringLiteral("timed out inside the namespace:\n") + QString::fromLocal8Bit(child.readAll());
        return r;
    }
    r.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    r.output = QString::fromLocal8Bit(child.readAll());
    return r;
}

// QtTest cuts a long failure message short: the message is the inner run's
// verdicts, and the whole inner output goes to standard error beside it.
inline QString failureSummary(const Result& r)
{
    QStringList verdicts;
    const QStringList lines = r.output.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        if (!lines[i].startsWith(QLatin1String("FAIL!")))
            continue;
        // The verdict, its compared values and where it failed.
        verdicts << lines[i].left(400);
        for (int j = i + 1; j < lines.size() && j <= i + 6; ++j) {
            verdicts << lines[j].left(400);
            if (lines[j].trimmed().startsWith(QLatin1String("Loc:")))
                break;
        }
    }
    if (verdicts.isEmpty())
        verdicts << QStringLiteral("the inner run ended with %1: %2")
                        .arg(r.exitCode)
                        .arg(r.output.section(QLatin1Char('\n'), 0, 0).left(400));
    return QStringLiteral("inside the namespace: ") + verdicts.join(QLatin1Char('\n'))
           + QStringLiteral("\n(its whole output is on standard error)");
}

} // namespace NetNamespace

// Outside the namespace: runs the named test function inside one (optional
// second argument: time-out in ms), skips where namespaces are unavailable,
// passes on the inner run's verdict and returns. Inside it does nothing.
#define SONAR_RUN_IN_NET_NAMESPACE(function, ...)                                        \
    do {                                                                               \
        if (!NetNamespace::inside()) {                                                 \
            const auto nsRun_ = NetNamespace::runSelf(function, ##__VA_ARGS__);        \
            if (nsRun_.unavailable)                                                    \
                QSKIP(qPrintable(nsRun_.output));                                      \
            if (nsRun_.exitCode != 0) {                                                \
                std::fputs(qPrintable(nsRun_.output), stderr);                         \
                QFAIL(qPrintable(NetNamespace::failureSummary(nsRun_)));               \
            }                                                                          \
            return;                                                                    \
        }                                                                              \
    } while (false)
