#pragma once
// Records a signal on the test's (GUI) thread: emissions from a worker thread
// are queued there, emissions on the test thread are recorded at once.
// QSignalSpy in this Qt version appends in the emitting thread, which races
// with the test reading it.
#include <QList>
#include <QObject>
#include <QVariant>

class QueuedSpy : public QObject, public QList<QVariantList> {
public:
    template <typename Sender, typename... Args>
    QueuedSpy(Sender* sender, void (Sender::*signal)(Args...))
    {
        connect(sender, signal, this,
                [this](Args... args) { append(QVariantList{QVariant::fromValue(args)...}); },
                Qt::AutoConnection);
    }
};
