#pragma once
// Base of every worker: one OS thread that runs the worker's loop while
// `running` is set. Workers derive from QObject first and WhileThread second.
#include <atomic>
#include <thread>

class WhileThread {
public:
    WhileThread() = default;
    WhileThread(const WhileThread&) = delete;
    WhileThread& operator=(const WhileThread&) = delete;
    virtual ~WhileThread();

    // Sets running and launches a thread that calls run(). Callers stop()
    // first when restarting.
    virtual void start();
    // Clears running and joins the thread; returns when the loop has ended.
    virtual void stop();

    bool isRunning() const { return running.load(); }

protected:
    // The worker loop: loops while (running) and cleans up after itself.
    virtual void run() = 0;

    std::atomic<bool> running{false};

private:
    std::thread* m_thread = nullptr;
};
