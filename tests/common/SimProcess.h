#pragma once
// Starts the simulated sonar head (sonar-sim) for a test, waits for its ready
// line, tells its ports, reads back its JSON-lines log, and ends it in the
// destructor.
//
//   SimProcess sim({"--work-cycle", "0.002"});
//   QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
//   ... connect to 127.0.0.1:sim.commandPort() ...
//   QVERIFY(sim.waitForCommandCount(2));
//   QCOMPARE(sim.commandHex().last(), QString("43 4D 44 06 01"));
//
// Unless the arguments say otherwise it runs with free ports (0), a log in a
// temporary folder, --exit-with-parent and --duration 600, so that it never
// outlives the test. Its stderr goes to the test's stderr (set SONAR_SIM_QUIET=1
// to drop it).
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <functional>

#ifndef SONAR_SIM_PATH
#error "SONAR_SIM_PATH must name the sonar-sim executable (sonar_add_test defines it)"
#endif

class SimProcess {
public:
    explicit SimProcess(const QStringList& extraArguments = {}, int readyTimeoutMs = 20000)
    {
        start(extraArguments, readyTimeoutMs);
    }
    ~SimProcess() { stop(); }
    SimProcess(const SimProcess&) = delete;

    // Arguments for a head on the ports the viewer itself uses (discovery
    // 9001, commands 5007), followed by `extra`: for whole-application tests,
    // which run in a private network namespace.
    static QStringList onViewerPorts(const QStringList& extra = {})
    {
        return QStringList{QStringLiteral("--discovery-port"), QStringLiteral("9001"),
                           QStringLiteral("--command-port"), QStringLiteral("5007")}
               + extra;
    }
    SimProcess& operator=(const SimProcess&) = delete;

    static QString executable() { return QStringLiteral(SONAR_SIM_PATH); }

    bool isReady() const { return m_ready; }
    QString errorString() const { return m_error; }

    QString readyLine() const { return m_readyLine; }
    QString address() const { return m_address; }           // the address it bound, e.g. 127.0.0.1
    quint16 discoveryPort() const { return m_discoveryPort; }
    quint16 commandPort() const { return m_commandPort; }
    QString name() const { return m_fields.value(QStringLiteral("name")); }
    QString field(const QString& key) const { return m_fields.value(key); }

    // A folder that lives as long as this object (for --firmware-out files and the like).
    QString tempPath(const QString& fileName = {}) const
    {
        return fileName.isEmpty() ? m_dir.path() : m_dir.filePath(fileName);
    }
    QString logPath() const { return m_logPath; }

    // Every logged event, in order; with `kind`, only those whose "event" is it.
    QList<QJsonObject> events(const QString& kind = {}) const
    {
        QList<QJsonObject> out;
        QFile f(m_logPath);
        if (m_logPath.isEmpty() || !f.open(QIODevice::ReadOnly))
            return out;
        const QList<QByteArray> lines = f.readAll().split('\n');
        for (const QByteArray& line : lines) {
            if (line.trimmed().isEmpty())
                continue;
            QJsonParseError err{};
            const QJsonDocument d = QJsonDocument::fromJson(line, &err);
            if (err.error != QJsonParseError::NoError || !d.isObject())
                continue;   // a line still being written
            const QJsonObject o = d.object();
            if (kind.isEmpty() || o.value(QStringLiteral("event")).toString() == kind)
                out.append(o);
        }
        return out;
    }

    // Every command frame the head received, as upper-case hex pairs ("43 4D 44 06 01").
    QStringList commandHex() const
    {
        QStringList out;
        for (const QJsonObject& o : events(QStringLiteral("command")))
            out.append(o.value(QStringLiteral("hex")).toString());
        return out;
    }

    // Waits (spinning the event loop) until an event satisfies `pred`.
    bool waitForEvent(const std::function<bool(const QJsonObject&)>& pred, int timeoutMs = 5000) const
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            for (const QJsonObject& o : events())
                if (pred(o))
                    return true;
            if (t.elapsed() > timeoutMs)
                return false;
            spin(20);
        }
    }
    bool waitForEvent(const QString& kind, int timeoutMs = 5000) const
    {
        return waitForEvent([&](const QJsonObject& o) { return o.value(QStringLiteral("event")).toString() == kind; },
                            timeoutMs);
    }
    bool waitForCommandCount(int n, int timeoutMs = 5000) const
    {
        QElapsedTimer t;
        t.start();
        while (commandHex().size() < n) {
            if (t.elapsed() > timeoutMs)
                return false;
            spin(20);
        }
        return true;
    }

    // What it printed on stdout so far (the ready line, "sonar-sim stream-done ..." lines).
    QString standardOutput()
    {
        m_process.waitForReadyRead(0);
        m_stdout += m_process.readAllStandardOutput();
        return QString::fromUtf8(m_stdout);
    }
    // Waits until stdout holds `text` (for example "sonar-sim stream-done").
    bool waitForOutput(const QString& text, int timeoutMs = 10000)
    {
        QElapsedTimer t;
        t.start();
        while (!standardOutput().contains(text)) {
            if (t.elapsed() > timeoutMs || m_process.state() == QProcess::NotRunning)
                return standardOutput().contains(text);
            m_process.waitForReadyRead(20);
        }
        return true;
    }

    // Sends SIGTERM and waits; the exit code, or -1 when it had to be killed.
    int terminate(int timeoutMs = 10000)
    {
        if (m_process.state() == QProcess::NotRunning)
            return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
        m_process.terminate();
        if (!m_process.waitForFinished(timeoutMs)) {
            m_process.kill();
            m_process.waitForFinished(5000);
            return -1;
        }
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    void stop()
    {
        if (m_process.state() != QProcess::NotRunning)
            terminate(5000);
    }

    QProcess& process() { return m_process; }

    // With --control-stdin: one link command for the head ("cut", "restore",
    // "reset", "mute", "unmute", "restart 3000"); it is logged as a "control" event.
    bool control(const QString& line)
    {
        m_process.write((line + QLatin1Char('\n')).toUtf8());
        return m_process.waitForBytesWritten(2000)
               && waitForEvent([&](const QJsonObject& o) {
                      return o.value(QStringLiteral("event")).toString() == QLatin1String("control")
                             && o.value(QStringLiteral("line")).toString() == line;
                  });
    }

private:
    static bool hasOption(const QStringList& args, const QString& name)
    {
        for (const QString& a : args)
            if (a == name || a.startsWith(name + QLatin1Char('=')))
                return true;
        return false;
    }

    static void spin(int ms)
    {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, ms);
        QThread::msleep(static_cast<unsigned long>(ms));
    }

    void start(const QStringList& extra, int timeoutMs)
    {
        if (!m_dir.isValid()) {
            m_error = QStringLiteral("no temporary folder for the simulator's log");
            return;
        }
        QStringList args = extra;
        if (!hasOption(args, QStringLiteral("--discovery-port")))
            args << QStringLiteral("--discovery-port") << QStringLiteral("0");
        if (!hasOption(args, QStringLiteral("--command-port")))
            args << QStringLiteral("--command-port") << QStringLiteral("0");
        if (!hasOption(args, QStringLiteral("--duration")))
            args << QStringLiteral("--duration") << QStringLiteral("600");
        if (!hasOption(args, QStringLiteral("--exit-with-parent")))
            args << QStringLiteral("--exit-with-parent");
        if (hasOption(args, QStringLiteral("--log"))) {
            const int i = args.indexOf(QStringLiteral("--log"));
            m_logPath = i >= 0 && i + 1 < args.size() ? args.at(i + 1) : QString();
        } else {
            m_logPath = m_dir.filePath(QStringLiteral("sim-log.jsonl"));
            args << QStringLiteral("--log") << m_logPath;
        }

        if (qEnvironmentVariableIntValue("SONAR_SIM_QUIET"))
            m_process.setStandardErrorFile(QProcess::nullDevice());
        else
            m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(executable(), args);
        if (!m_process.waitForStarted(timeoutMs)) {
            m_error = QStringLiteral("cannot start %1: %2").arg(executable(), m_process.errorString());
            return;
        }

        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine();
                if (!line.startsWith("sonar-sim ready")) {
                    m_stdout += line;
                    continue;
                }
                m_readyLine = QString::fromUtf8(line).trimmed();
                parseReadyLine();
                return;
            }
            if (m_process.state() == QProcess::NotRunning) {
                m_error = QStringLiteral("sonar-sim ended before it was ready (exit code %1); arguments: %2")
                              .arg(m_process.exitCode()).arg(args.join(QLatin1Char(' ')));
                return;
            }
            m_process.waitForReadyRead(100);
        }
        m_error = QStringLiteral("sonar-sim printed no ready line within %1 ms; arguments: %2")
                      .arg(timeoutMs).arg(args.join(QLatin1Char(' ')));
    }

    void parseReadyLine()
    {
        const QStringList parts = m_readyLine.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString& p : parts) {
            const int eq = p.indexOf(QLatin1Char('='));
            if (eq > 0)
                m_fields.insert(p.left(eq), p.mid(eq + 1));
        }
        auto port = [this](const QString& key, QString* addr) -> quint16 {
            const QString v = m_fields.value(key);
            const int colon = v.lastIndexOf(QLatin1Char(':'));
            if (colon < 0)
                return 0;
            if (addr)
                *addr = v.left(colon);
            return static_cast<quint16>(v.mid(colon + 1).toUInt());
        };
        m_discoveryPort = port(QStringLiteral("discovery"), &m_address);
        m_commandPort = port(QStringLiteral("command"), nullptr);
        m_ready = m_discoveryPort != 0 && m_commandPort != 0;
        if (!m_ready)
            m_error = QStringLiteral("unreadable ready line: %1").arg(m_readyLine);
    }

    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_logPath;
    QString m_error;
    QString m_readyLine;
    QString m_address;
    QByteArray m_stdout;
    QHash<QString, QString> m_fields;
    quint16 m_discoveryPort = 0;
    quint16 m_commandPort = 0;
    bool m_ready = false;
};
