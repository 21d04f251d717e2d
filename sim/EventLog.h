#pragma once
// What the simulated head received, as JSON lines (one object per line,
// flushed at once so a test can read it while the head runs), plus short
// readable lines on stderr.
#include <QJsonObject>
#include <QString>
#include <chrono>
#include <cstdio>
#include <mutex>

namespace sim {

class EventLog {
public:
    EventLog();
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // Opens (truncates) the log file; false with a message on failure.
    bool open(const QString& path, QString* error);

    // Adds "t" (wall clock, ms since 1970) and "mono" (ms since start) and
    // writes the event as one line.
    void write(const QString& event, QJsonObject fields = {});

    // A readable line on stderr, prefixed with the program name.
    void say(const QString& line);

private:
    std::mutex m_mutex;
    std::FILE* m_file = nullptr;
    std::chrono::steady_clock::time_point m_start;
};

} // namespace sim
