#pragma once
// What the network looks like from the connection dialog: no interface up,
// interfaces up but no head answers, or a head found; and the heads that
// answered discovery from outside every subnet of this PC, each with the
// two ways out. Written by SearchDev, read by the UI. GUI thread only.
#include <QObject>
#include <QString>
#include <QVariantMap>

class NetworkStatus : public QObject {
    Q_OBJECT
    Q_PROPERTY(int state READ state NOTIFY stateChanged)
    // The state in words, in the language in use (empty while unknown).
    Q_PROPERTY(QString stateText READ stateText NOTIFY stateChanged)
    // Address of each unreachable head -> its advice as a tip source form.
    Q_PROPERTY(QVariantMap unreachable READ unreachable NOTIFY unreachableChanged)

public:
    enum State { Unknown = -1, NoInterface = 0, NoHeadAnswers = 1, HeadFound = 2 };
    Q_ENUM(State)

    explicit NetworkStatus(QObject* parent = nullptr);

    int state() const { return m_state; }
    QVariantMap unreachable() const { return m_unreachable; }

    void setState(State s);
    // `adviceSource` empty: the head is reachable.
    void markUnreachable(const QString& address, const QString& adviceSource, const QString& headAddress);
    void clearUnreachable();

    QString stateText() const;
    Q_INVOKABLE bool isUnreachable(const QString& address) const { return m_unreachable.contains(address); }
    Q_INVOKABLE QString adviceFor(const QString& address) const;
    // The free-looking address this PC's subnet offers the head.
    Q_INVOKABLE QString headAddressFor(const QString& address) const { return m_headAddress.value(address).toString(); }

signals:
    void stateChanged();
    void unreachableChanged();

private:
    int m_state = Unknown;
    QVariantMap m_unreachable;
    QVariantMap m_headAddress;
};
