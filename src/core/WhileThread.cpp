#include "WhileThread.h"

WhileThread::~WhileThread()
{
    // A derived worker must stop() in its own destructor: by the time this
    // runs its run() override is gone. This only catches a forgotten stop.
    WhileThread::stop();
}

void WhileThread::start()
{
    running.store(true);
    m_thread = new std::thread([this] { run(); });
}

void WhileThread::stop()
{
    running.store(false);
    if (m_thread) {
        if (m_thread->joinable())
            m_thread->join();
        delete m_thread;
        m_thread = nullptr;
    }
}
