#pragma once
// Discovery in the GUI thread: reacts to the interface's search and connect
// requests, runs the timers, keeps the found-device list and hands the chosen
// head to CmdDialog.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

#include "DiscoveryReply.h"
#include "NetworkCheck.h"

class InformationCenter;
class CmdDialog;
class UdpSerchDev;
class NetworkStatus;
class RecentHeads;

class SearchDev : public QObject {
    Q_OBJECT
public:
    static constexpr int kRebroadcastMs = 2000;
    static constexpr int kListRefreshMs = 500;
    static constexpr int kConnectTimeoutMs = 2000;
    // After an unanswered connect, one attempt at the head's command port
    // tells why (refused, silent, no route) within this time.
    static constexpr int kProbeTimeoutMs = 1000;

    struct FoundDevice {
        QString hostIp;
        QString devIp;
        DiscoveryReply record;
    };

    // The discovery port and broadcast address are seams for tests; the
    // application keeps 9001 and 255.255.255.255.
    SearchDev(InformationCenter*& info, CmdDialog*& cmd, QObject* parent = nullptr,
              quint16 discoveryPort = kDiscoveryPort,
              const QString& broadcastAddress = QStringLiteral("255.255.255.255"));
    ~SearchDev() override;

    // Tests only: where the host's IPv4 addresses come from (by default the
    // model's f_getHostIpAddrs).
    void setHostAddressProvider(std::function<QStringList()> provider);
    // Tests only: this PC's networks (by default netcheck::localNetworks()).
    void setNetworkProvider(std::function<QList<netcheck::LocalNetwork>()> provider);

    // Heads connected before: each connection is noted there, and a kept
    // head that answers on its command port but not to discovery is
    // connected with the discovery record kept for it.
    void setRecentHeads(RecentHeads* recent) { m_recent = recent; }
    NetworkStatus* networkStatus() const { return m_status; }
    // The UI's status object in place of this searcher's own (not owned).
    void setNetworkStatus(NetworkStatus* status);

    UdpSerchDev* searcher() const { return m_searcher; }
    const QList<FoundDevice>& foundDevices() const { return m_found; }
    const QStringList& triedAddresses() const { return m_tried; }
    bool searchThreadFlag() const { return m_searchThread; }
    bool searchingFlag() const { return m_searching; }
    bool connectingFlag() const { return m_connecting; }
    bool autoConnectFlag() const { return m_autoConnect; }
    QString targetAddress() const { return m_target; }

    // Sorts list entries ascending: digit runs by value, letter case ignored.
    static void sortEntries(QStringList& entries);

public slots:
    void f_recvDevPack(QByteArray inDevData, QString inDevIp, QString inHostIp);

private slots:
    void onCreateSearchThread(bool inCreateSearchThread);
    void onSearching(bool inSearcing);
    void onConnecting(bool inConnecting, QString inIp);
    void onRebroadcast();
    void onListRefresh();
    void onConnectTimeout();
    void onProbeFinished(netcheck::Outcome outcome, int error);

private:
    bool connectToDevice(const DiscoveryReply& record, const QString& devIp, const QString& hostIp);
    QStringList hostAddresses() const;
    QList<netcheck::LocalNetwork> networks() const;
    // Tells a failed connect: the model's failure signal, a tip and a box
    // with the reason and this PC's networks.
    void reportConnectFailure(const QString& target, const QString& reasonSource);
    void stopProbe();
    // Marks a head outside every subnet of this PC, or clears its mark.
    void checkReach(const QString& devIp);

    bool m_searchThread = false;
    bool m_searching = false;
    bool m_connecting = false;
    bool m_autoConnect = false;
    // "No network" is told once as a tip, until a network shows up again.
    bool m_noNetworkTold = false;
    UdpSerchDev* m_searcher = nullptr;
    InformationCenter*& m_info;
    CmdDialog*& m_cmd;
    QStringList m_tried;
    QTimer m_rebroadcastTimer;
    QTimer m_listRefreshTimer;
    QList<FoundDevice> m_found;
    QTimer m_connectTimer;
    QString m_target;
    std::function<QStringList()> m_hostAddressProvider;
    std::function<QList<netcheck::LocalNetwork>()> m_networkProvider;
    ConnectProbe m_probe;
    QString m_probeTarget;
    RecentHeads* m_recent = nullptr;
    NetworkStatus* m_status = nullptr;
};
