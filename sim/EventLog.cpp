/*
 * Writes timestamped JSON events to a file and readable lines to stderr. One mutex covers both
 * outputs, so lines from different threads do not mix. Events reach the file once open has
 * succeeded; until then write drops them. The destructor closes the file.
 */
#include "EventLog.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>

namespace sim {

EventLog::EventLog() : m_start(std::chrono::steady_clock::now()) {}

EventLog::~EventLog()
{
    if (m_file)
        std::fclose(m_file);
}

bool EventLog::open(const QString& path, QString* error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_file = std::fopen(QFile::encodeName(path).constData(), "w");
    if (!m_file) {
        *error = QStringLiteral("cannot open log file %1").arg(path);
        return false;
    }
    return true;
}

void EventLog::write(const QString& event, QJsonObject fields)
{
    const double mono = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_start).count();
    fields.insert(QStringLiteral("event"), event);
    fields.insert(QStringLiteral("t"), static_cast<double>(QDateTime::currentMSecsSinceEpoch()));
    // Cuts to whole microseconds: 12.34567 ms becomes 12345 and is stored as 12.345. These three
    // inserts replace a caller's field named event, t or mono.
    fields.insert(QStringLiteral("mono"), static_cast<double>(static_cast<long long>(mono * 1000)) / 1000.0);
    const QByteArray line = QJsonDocument(fields).toJson(QJsonDocument::Compact);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_file)
        return;
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), m_file);
    std::fputc('\n', m_file);
    std::fflush(m_file);
}

void EventLog::say(const QString& line)
{
    const QByteArray text = "sonar-sim: " + line.toUtf8() + '\n';
    std::lock_guard<std::mutex> lock(m_mutex);
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
    std::fflush(stderr);
}

} // namespace sim
