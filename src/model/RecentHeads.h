#pragma once
// The heads this viewer connected to, newest first, at most eight, kept in
// the application's settings: the connection dialog lists them beside the
// ones found now, and a click connects even to a head discovery cannot see
// (its discovery record is kept with it). GUI thread only.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <optional>

class RecentHeads : public QObject {
    Q_OBJECT
    // One map per head: name, address, when (local time text), reachable.
    Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)

public:
    static constexpr int kMost = 8;

    struct Entry {
        QString name;
        QString address;
        QDateTime lastConnected;   // UTC
        QByteArray record;         // the discovery reply, as received
    };

    // Reads the kept list.
    explicit RecentHeads(QObject* parent = nullptr);

    const QList<Entry>& list() const { return m_list; }
    std::optional<Entry> find(const QString& address) const;
    QVariantList entries() const;

    // A connection to this head stands: it moves to the top (one entry per
    // address), the oldest beyond kMost drops out, and the list is kept.
    void noteConnected(const QString& name, const QString& address, const QByteArray& record,
                       const QDateTime& when = QDateTime::currentDateTimeUtc());

public slots:
    void remove(const QString& address);

signals:
    void changed();

private:
    void save() const;

    QList<Entry> m_list;
};
