#pragma once
// The whole application (real main document, real workers) with the probes a
// hardening test needs: a heartbeat on the GUI thread that records the longest
// gap between its ticks, a watchdog that ends the process when the GUI thread
// stops for good, the operator's tips and warning boxes, the debug log (kept
// quiet, counted), and the live heap.
#include <QDateTime>
#include <QElapsedTimer>
#include <QMutex>
#include <QQuickItem>
#include <QTimer>
#include <QtTest>

#include "IsolatedSettings.h"
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <thread>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SONAR_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SONAR_SANITIZED_HEAP 1
#endif
#endif
#ifdef SONAR_SANITIZED_HEAP
// From the sanitizer runtime (its header is not always installed).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include "CmdDialog.h"
#include "InformationCenter.h"
#include "MainWindow.h"
#include "OperatorPrompts.h"
#include "ShowImage.h"
#include "Startup.h"

// Bytes the program holds on its heap now (freed memory a sanitizer keeps
// in quarantine does not count, so this tracks what the program keeps).
inline qint64 liveHeapBytes()
{
#ifdef SONAR_SANITIZED_HEAP
    return static_cast<qint64>(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 m = mallinfo2();
    return static_cast<qint64>(m.uordblks + m.hblkhd);
#endif
}

class AppUnderStress {
public:
    AppUnderStress()
    {
        s_self = this;
        m_previousHandler = qInstallMessageHandler(&AppUnderStress::onMessage);
        OperatorPrompts::setWarningHandler([this](const QString& title, const QString& text) {
            m_warnings << title + QStringLiteral(": ") + text;
        });
        m_watchdog = std::thread([this] { watch(); });
    }
    ~AppUnderStress()
    {
        m_beating.store(false);
        m_heartbeat.stop();
        m_app.reset();
        m_quit.store(true);
        m_watchdog.join();
        OperatorPrompts::setWarningHandler({});
        qInstallMessageHandler(m_previousHandler);
        s_self = nullptr;
    }

    bool load()
    {
        m_app = std::make_unique<SonarApplication>();
        if (!m_app->load())
            return false;
        QObject* root = m_app->root();
        info = root->findChild<InformationCenter*>(QStringLiteral("c_cppInformationCenter"));
        cmd = root->findChild<CmdDialog*>(QStringLiteral("c_cppCmdDialog"));
        image = root->findChild<ShowImage*>(QStringLiteral("c_cppShowImage"));
        if (!info || !cmd || !image)
            return false;
        QObject::connect(info, &InformationCenter::sigTipsCMD, [this](const QString& t) { m_tips << t; });
        // The version query's messages, shown in the window's own dialog.
        QObject::connect(cmd, &CmdDialog::sigVersionMessage, [this](const QString& title, const QString& text) {
            m_warnings << title + QStringLiteral(": ") + text;
        });
        QObject::connect(info, &InformationCenter::sigTipsDialog,
                         [this](const QString& title, const QString& t) { m_tips << title + QStringLiteral(": ") + t; });
        QObject::connect(&m_heartbeat, &QTimer::timeout, [this] {
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            m_longestStall = std::max(m_longestStall, m_beat.restart());
            m_lastBeat.store(now);
        });
        m_heartbeat.setInterval(20);
        return true;
    }
    MainWindow* window() const { return m_app->mainWindow(); }
    QObject* root() const { return m_app->root(); }

    // Starts (again) measuring the longest gap between heartbeat ticks.
    void startHeartbeat()
    {
        m_longestStall = 0;
        m_beat.start();
        m_lastBeat.store(QDateTime::currentMSecsSinceEpoch());
        m_heartbeat.start();
        m_beating.store(true);
    }
    qint64 longestStallMs() const { return m_longestStall; }

    // Connects by address, as the connection dialog does.
    bool connectTo(const QString& address, int timeoutMs = 15000)
    {
        emit info->sigCreateSearchThread(true);
        emit info->sigConnecting(true, address);
        return spinUntil([&] { return info->f_connnectStatusIsConnected(info->m_connectStatus()); }, timeoutMs);
    }

    // Runs the event loop until `done` holds or the time is up.
    static bool spinUntil(const std::function<bool()>& done, int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > timeoutMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }
    static void spinFor(int ms)
    {
        spinUntil([] { return false; }, ms);
    }

    bool sawTip(const QString& part) const { return contains(m_tips, part); }
    bool sawWarning(const QString& part) const { return contains(m_warnings, part); }
    bool sawLog(const QString& part) const
    {
        QMutexLocker lock(&s_logMutex);
        return contains(m_log, part);
    }
    qint64 logLines() const { return m_logLines.load(); }
    QStringList tips() const { return m_tips; }
    QStringList warnings() const { return m_warnings; }
    QString lastLogLines(int n) const
    {
        QMutexLocker lock(&s_logMutex);
        return m_log.mid(std::max<qsizetype>(0, m_log.size() - n)).join(QLatin1Char('\n'));
    }

    // Every text item of the window that shows `part` must show it as plain text.
    QStringList richTextItemsShowing(const QString& part) const
    {
        QStringList bad;
        const auto items = root()->findChildren<QQuickItem*>();
        for (QQuickItem* item : items) {
            const QVariant text = item->property("text");
            const QVariant format = item->property("textFormat");
            if (!text.isValid() || !format.isValid() || !text.toString().contains(part))
                continue;
            if (format.toInt() != 0)   // Text.PlainText
                bad << QStringLiteral("%1 (%2)").arg(item->objectName(), QString::fromLatin1(item->metaObject()->className()));
        }
        return bad;
    }

    InformationCenter* info = nullptr;
    CmdDialog* cmd = nullptr;
    ShowImage* image = nullptr;

private:
    static bool contains(const QStringList& list, const QString& part)
    {
        for (const QString& s : list)
            if (s.contains(part))
                return true;
        return false;
    }

    static void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& msg)
    {
        AppUnderStress* self = s_self;
        if (!self)
            return;
        ++self->m_logLines;
        {
            QMutexLocker lock(&s_logMutex);
            // Keep the first lines and a rolling tail; a flood must not fill the test's memory.
            if (self->m_log.size() >= 4000)
                self->m_log.remove(1000, 1000);
            self->m_log << msg;
        }
        // The test's own figures (qInfo) and serious messages go through; the
        // rest only with SONAR_TEST_LOG=1, as a misbehaving head floods the log.
        static const bool all = qEnvironmentVariableIntValue("SONAR_TEST_LOG") != 0;
        if (all || type == QtFatalMsg || type == QtCriticalMsg || type == QtInfoMsg)
            self->m_previousHandler(type, context, msg);
    }

    // A GUI thread that does not tick for this long is stuck for good: say so and end.
    void watch()
    {
        while (!m_quit.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const qint64 last = m_lastBeat.load();
            if (m_beating.load() && last && QDateTime::currentMSecsSinceEpoch() - last > 60000) {
                std::fputs("FAIL: the GUI thread has not run its event loop for 60 s\n", stderr);
                std::fflush(stderr);
                std::_Exit(3);
            }
        }
    }

    static inline AppUnderStress* s_self = nullptr;
    static inline QMutex s_logMutex;
    QtMessageHandler m_previousHandler = nullptr;
    std::unique_ptr<SonarApplication> m_app;
    QTimer m_heartbeat;
    QElapsedTimer m_beat;
    qint64 m_longestStall = 0;
    std::atomic<qint64> m_lastBeat{0};
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_beating{false};
    std::atomic<qint64> m_logLines{0};
    std::thread m_watchdog;
    QStringList m_tips;
    QStringList m_warnings;
    QStringList m_log;
};
