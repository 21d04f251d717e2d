#pragma once
// A signal spy that is safe for signals emitted by worker threads: every
// emission is queued to the spy's own (test) thread and recorded there, so
// the list the test reads is never written by another thread. Reading it
// first delivers what is already queued, so a signal emitted before the read
// (from any thread) is seen, as with QSignalSpy.
#include <QCoreApplication>
#include <QList>
#include <QObject>
#include <QVariant>

template <typename... Args>
class ThreadSpy : public QObject {
public:
    template <typename Sender>
    ThreadSpy(const Sender* sender, void (Sender::*signal)(Args...))
    {
        QObject::connect(
            sender, signal, this, [this](Args... args) { m_calls.append(QList<QVariant>{QVariant::fromValue(args)...}); },
            Qt::QueuedConnection);
    }

    const QList<QList<QVariant>>& calls()
    {
        QCoreApplication::processEvents();
        return m_calls;
    }
    int count() { return calls().size(); }
    bool isEmpty() { return calls().isEmpty(); }
    const QList<QVariant>& at(int i) { return calls().at(i); }
    const QList<QVariant>& first() { return calls().first(); }
    const QList<QVariant>& last() { return calls().last(); }
    auto begin() { return calls().begin(); }
    auto end() { return m_calls.end(); }

private:
    QList<QList<QVariant>> m_calls;
};
