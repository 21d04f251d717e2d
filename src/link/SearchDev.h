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

class InformationCenter;
class CmdDialog;
class UdpSerchDev;

class SearchDev : public QObject {
    Q_OBJECT
public:
    static constexpr int kRebroadcastMs = 2000;
    static constexpr int kListRefreshMs = 500;
    static constexpr int kConnectTimeoutMs = 2000;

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

private:
    bool connectToDevice(const DiscoveryReply& record, const QString& devIp, const QString& hostIp);
    QStringList hostAddresses() const;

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
};
