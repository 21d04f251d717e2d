#pragma once
// The head's state: the settings that commands change and the data headers
// report, the data destination and start flag, the register map, the fixed
// IP and the firmware upload. Shared by the command thread (writes) and the
// streaming thread (reads snapshots).
#include "SimOptions.h"
#include "EventLog.h"
#include "CommandProtocol.h"
#include "SocketLayer.h"

#include <QByteArray>
#include <QJsonObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <map>
#include <utility>
#include <mutex>
#include <vector>

namespace sim {

class HeadState {
public:
    HeadState(const Options& options, EventLog& log);

    struct Outcome {
        Outcome(QByteArray r = {}, QString e = {}, QString n = {})
            : reply(std::move(r)), error(std::move(e)), note(std::move(n)) {}
        QByteArray reply;     // bytes to send back (may be empty)
        QString error;        // why the command was rejected (empty when applied)
        QString note;         // what it did, for the logs
        QString event;        // a further log event it caused (logged after the command)
        QJsonObject eventFields;
    };
    // Applies one command frame received from `peer`. `record` runs before
    // the streaming thread can see the change, so the log keeps the order
    // "command, then what it started".
    Outcome handle(const cmdproto::Frame& frame, const net::Endpoint& peer,
                   const std::function<void(const Outcome&)>& record = {});

    // The command connection closed: a stream started by command stops.
    void connectionClosed();

    struct Snapshot {
        Settings settings;
        bool started = false;
        bool hasDestination = false;
        net::Endpoint destination;
        std::uint64_t runId = 0;       // changes at every start
    };
    Snapshot snapshot() const;

    // Streams at once to `to`, as if destination and start had been sent.
    void autostart(const net::Endpoint& to);
    // A flood run has sent its frames: the head stops as after a stop command.
    void finishRun(std::uint64_t runId);

    // Waits until `deadline`, returning early when the state changes or on quit.
    void waitUntil(std::chrono::steady_clock::time_point deadline);
    void requestQuit();
    bool quitting() const { return m_quit.load(); }

    std::uint32_t fixedIp() const;

    // Link faults on command (--control-stdin). The command thread carries
    // out the socket side of cut, restore, reset and restart.
    enum LinkAction { NoAction = 0, CutLink, RestoreLink, ResetLink, RestartHead };
    void requestLinkAction(LinkAction a, int restartMs = 0);
    LinkAction takeLinkAction(int* restartMs);
    void setLinkDown(bool down) { m_linkDown.store(down); }
    bool linkDown() const { return m_linkDown.load(); }
    void setMuted(bool muted) { m_muted.store(muted); }
    // No datagram leaves the head (muted, cable pulled or restarting); the
    // head keeps turning and numbering its frames all the same.
    bool dataHeld() const { return m_muted.load() || m_linkDown.load(); }
    // Power cycle: destination, start and settings forgotten, frames counted from 0.
    void restart();
    std::uint64_t boots() const { return m_boots.load(); }

    static bool isLoopback(std::uint32_t address) { return (address >> 24) == 127; }

private:
    Outcome apply(const cmdproto::Frame& frame, const net::Endpoint& peer);   // m_mutex held
    Outcome setFloat(float* field, float value, float lo, float hi, const char* what, bool openLow = false);
    Outcome firmwareChunk(const QByteArray& payload);
    Outcome registerRead(const QByteArray& payload);
    Outcome registerWrite(const QByteArray& payload);
    QByteArray ack() const;
    void changed();   // caller holds m_mutex

    const Options& m_options;
    EventLog& m_log;

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_linkDown{false};
    std::atomic<bool> m_muted{false};
    std::atomic<int> m_linkAction{NoAction};
    std::atomic<int> m_restartMs{0};
    std::atomic<std::uint64_t> m_boots{0};

    Settings m_settings;
    bool m_started = false;
    bool m_startedByCommand = false;
    bool m_hasDestination = false;
    net::Endpoint m_destination;
    std::uint64_t m_runId = 0;
    std::uint32_t m_fixedIp = 0;

    std::map<std::uint16_t, std::uint32_t> m_registers;

    struct Upload {
        std::uint32_t total = 0;
        QByteArray image;
        std::vector<bool> received;
        int receivedCount = 0;
        int chunksSeen = 0;
    } m_upload;
};

} // namespace sim
