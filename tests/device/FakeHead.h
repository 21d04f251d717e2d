/*
 * Serves one TCP client at a time from a worker thread that alternates between accepting, sending
 * pushed bytes and receiving. Received bytes pass through a stream parser, and each complete frame
 * goes to the responder, whose replies are sent from that same thread. The test thread sees the
 * results through accessors that copy under m_mutex or read atomics. Sockets are opened before the
 * thread starts and closed after it has been joined.
 */
#pragma once
// A scripted command peer on 127.0.0.1 for the reply shapes the simulated
// head does not produce (odd acknowledgements, 5-byte replies, oversized
// replies...). It accepts connections on its own thread, records every byte,
// cuts the stream into command frames and answers each frame with whatever
// the test's responder returns. Linux sockets; tests only.
#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "CommandProtocol.h"

class FakeHead {
public:
    // Replies to one frame; each element is sent separately, after the
    // given delay in milliseconds.
    struct Reply {
        // Slept on the worker thread, so delays within one answer add up: 0, 150 and 150 send the
        // third reply about 300 ms after the first. Nothing is received meanwhile.
        int delayMs = 0;
        QByteArray bytes;
    };
    using Responder = std::function<QList<Reply>(const cmdproto::Frame&)>;

    explicit FakeHead(Responder responder = {}, const char* address = "127.0.0.1")
        : m_responder(std::move(responder))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &a.sin_addr);
        // Port 0 lets the system choose; getsockname() then reads back the port that port() hands
        // to the tests.
        a.sin_port = 0;
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 4);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        // Started in the constructor body because loop() uses members declared after m_thread, and
        // these are all initialised by now.
        m_thread = std::thread([this] { loop(); });
    }

    ~FakeHead()
    {
        m_stop = true;
        // The loop notices m_stop after its current poll or reply. Joining first means no other
        // thread uses the sockets when they are closed.
        m_thread.join();
        if (m_client >= 0)
            ::close(m_client);
        ::close(m_listen);
    }

    quint16 port() const { return m_port; }

    QByteArray received() const
    {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_received;
    }
    QList<cmdproto::Frame> frames() const
    {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_frames;
    }
    QString peerAddress() const
    {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_peer;
    }
    int connections() const { return m_connections.load(); }
    bool peerClosed() const { return m_closed.load(); }

    // Unsolicited bytes to the connected client.
    void push(const QByteArray& bytes)
    {
        // Bytes are queued and sent by the worker on its next pass with a live client, so a push
        // before the connection waits for it.
        std::lock_guard<std::mutex> l(m_mutex);
        m_pending.append(Reply{0, bytes});
    }

    // Polls every 5 ms without holding m_mutex, so the condition may call the locking accessors.
    // It is tested before the deadline, so one that already holds succeeds even with a time-out of
    // 0.
    bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000) const
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

private:
    void loop()
    {
        cmdproto::StreamParser parser;
        while (!m_stop) {
            if (m_client < 0 || m_closed) {
                pollfd p{m_listen, POLLIN, 0};
                // The short time-outs here and below keep m_stop checked while nothing happens.
                if (::poll(&p, 1, 20) > 0) {
                    sockaddr_in a{};
                    socklen_t len = sizeof a;
                    const int c = ::accept(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
                    if (c >= 0) {
                        if (m_client >= 0)
                            ::close(m_client);
                        m_client = c;
                        m_closed = false;
                        // A fresh parser keeps half a frame from the last connection from joining
                        // the first bytes of this one.
                        parser = cmdproto::StreamParser();
                        char text[INET_ADDRSTRLEN] = {};
                        ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
                        std::lock_guard<std::mutex> l(m_mutex);
                        m_peer = QString::fromLatin1(text);
                        // Counted after m_peer is set, so a test that has seen the new count reads
                        // the matching address.
                        ++m_connections;
                    }
                }
                continue;
            }
            flushPending();
            pollfd p{m_client, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0)
                continue;
            char buf[4096];
            const ssize_t n = ::recv(m_client, buf, sizeof buf, 0);
            // 0 is an orderly close and a negative value an error such as a reset; both end the
            // connection. The descriptor is kept until the next accept or the destructor.
            if (n <= 0) {
                m_closed = true;
                continue;
            }
            QList<cmdproto::Frame> got;
            {
                std::lock_guard<std::mutex> l(m_mutex);
                m_received.append(buf, static_cast<int>(n));
                parser.feed(QByteArray(buf, static_cast<int>(n)));
                // One read may hold several frames or part of one; an incomplete rest stays in the
                // parser.
                while (auto f = parser.next()) {
                    m_frames.append(*f);
                    got.append(*f);
                }
            }
            // Works on copies with the mutex released, so a slow responder or a reply delay does
            // not block the accessors.
            for (const cmdproto::Frame& f : got) {
                if (!m_responder)
                    continue;
                for (const Reply& r : m_responder(f)) {
                    if (r.delayMs > 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(r.delayMs));
                    ::send(m_client, r.bytes.constData(), static_cast<size_t>(r.bytes.size()), MSG_NOSIGNAL);
                }
            }
        }
    }

    void flushPending()
    {
        QList<Reply> pending;
        {
            std::lock_guard<std::mutex> l(m_mutex);
            // Taking the list in one swap keeps the lock short; sending happens outside it.
            pending.swap(m_pending);
        }
        for (const Reply& r : pending)
            ::send(m_client, r.bytes.constData(), static_cast<size_t>(r.bytes.size()), MSG_NOSIGNAL);
    }

    Responder m_responder;
    int m_listen = -1;
    int m_client = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_closed{false};
    std::atomic<int> m_connections{0};
    mutable std::mutex m_mutex;
    QByteArray m_received;
    QList<cmdproto::Frame> m_frames;
    QList<Reply> m_pending;
    QString m_peer;
};
