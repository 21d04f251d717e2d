#pragma once
// The TCP command connection to one sonar head: opening and closing it, the
// command texts of the interface, the data destination, the version query,
// register access, the fixed IP and the firmware upgrade.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QMap>
#include <QTimer>
#include <atomic>

#include "SocketLayer.h"
#include "TcpReceiver.h"

class ProgressDialog;
class QSocketNotifier;

// The connection object: one socket towards one head, port 5007.
class TcpCommandLink {
public:
    TcpCommandLink(QString deviceIp, quint16 port);
    ~TcpCommandLink();
    TcpCommandLink(const TcpCommandLink&) = delete;
    TcpCommandLink& operator=(const TcpCommandLink&) = delete;

    bool hasSocket() const { return m_socket != net::kInvalidSocket; }
    net::SocketHandle socket() const { return m_socket; }
    void adopt(net::SocketHandle s) { close(); m_socket = s; }
    void close() { net::closeSocket(m_socket); }

    const QString& deviceIp() const { return m_deviceIp; }
    quint16 port() const { return m_port; }

private:
    net::SocketHandle m_socket = net::kInvalidSocket;
    QString m_deviceIp;
    quint16 m_port;
};

class CmdDialog : public QObject {
    Q_OBJECT
public:
    static constexpr int kConnectTimeoutMs = 1000;
    static constexpr int kReceiveTimeoutMs = 500;
    // A head that stops reading its command socket must not hold the GUI thread.
    static constexpr int kSendTimeoutMs = 500;
    static constexpr int kVersionQueryMs = 3000;
    static constexpr int kAckTimeoutMs = 3000;
    static constexpr int kChunkPauseMs = 20;
    // A head that went silent is given up about 4 s after the last traffic.
    static constexpr int kKeepAliveIdleMs = 1000;
    static constexpr int kKeepAliveIntervalMs = 1000;
    static constexpr int kKeepAliveProbes = 3;

    // How a command connection ended without being asked to.
    // ClosedByHead: its orderly close; Broken: a reset or another error;
    // DeadLink: no answer any more (keep-alive or retransmissions gave up).
    enum LinkLoss { ClosedByHead = 0, Broken = 1, DeadLink = 2 };

    explicit CmdDialog(QObject* parent = nullptr);
    ~CmdDialog() override;

    // Tests only: the head's command port (5007 unless changed).
    static void setCommandPortForTesting(quint16 port);
    static quint16 commandPort();

    // The open command socket, or an invalid handle.
    TYPE_SOCKET commandSocket() const;
    TcpReceiver* statusReceiver() const { return m_receiver; }
    ProgressDialog* progressDialog() const { return m_progress; }
    bool versionQueryOpen() const { return m_versionQueryOpen; }
    const deviceSettingStatus& lastSettings() const { return m_lastSettings; }
    QString sonarIp() const { return m_sonarIp; }
    QString hostIp() const { return m_hostIp; }
    // The head was told to transmit (start sent last, not stop).
    bool transmitting() const { return m_transmitting; }
    // Settings frames sent since the program started, one per command code.
    QList<QByteArray> settingsInUse() const { return m_settingsInUse.values(); }
    bool reconnectPending() const { return m_reconnectSocket != net::kInvalidSocket; }
    // The error the last failed connection attempt ended with (0: none, or
    // not a socket error, such as a malformed address).
    int lastConnectError() const { return m_lastConnectError; }

    // Opens the connection to the last head again without blocking: the
    // result comes with sigReconnectResult. After a success the next data
    // destination is followed by the settings in use and, when the head was
    // transmitting, by the start command.
    bool startReconnect();
    void cancelReconnect();

public slots:
    bool tryConnect(QString inSonarIp, QString inHostIp);
    void connectDirect(QString inSonarIp);
    void connected();
    void disconnected();
    bool connectOrNot();
    void sendCmd(QString inCmd);
    void ipAndPortSetting(QString inIp, QString inPort);

    void getVersionInfo();
    void rcvHeadInfo(deviceSettingStatus inInfo);

    void setDevDefaultIp(QString devIp);
    void updateApp();
    void fReadFpga(QString inAddr, quint16 inAddrLength);
    void fReadFpga(QString inAddr);
    void fWriteFpga(QString inAddr, QString inInfo);

signals:
    void sig_recvSonarPort(QString a_recvSonarPort);
    void sigCloseForbiddenMask();
    void sig_cmdMsg(QString a_cmdMsg);
    void sigOK();
    void sigFailed();
    void sigSendCMDErrno();
    void sigSocket(TYPE_SOCKET socket);
    void sigErrCirSet(float limitPeriod);
    void sigConfigInfo(int syncMode, int power, float period, float minDis, float maxDis, int sigMode,
                       int tvg, int dataSource, int winFunc, uint syncDelay, float speed, float tvgA,
                       float tvgB, float tvgC, float horAngleReso, float disReso, int luminance,
                       int startStatus, QString ip, int port, float phaseAngle, int phaseMode,
                       int workMode, bool recFlag);
    void sigReadFpgaText(QString fpgaText);
    void sigUpdateProcess(double inProcess);
    void sigClearCmdStr();
    // The messages of a version query (the version text among them), for the
    // window to show in its own message dialog. Without a receiver they go
    // to a warning box as before.
    void sigVersionMessage(QString inTitle, QString inText);
    // The connection ended by itself (LinkLoss); the link is closed already.
    void sigLinkLost(int inLoss, QString inDetail);
    void sigReconnectResult(bool inConnected);

private slots:
    void onVersionInfo(QString text);
    void onVersionTimeout();
    void onLinkReadable();
    void onReceiverLinkEnded(int inError);
    void onReconnectWritable();

private:
    enum class RegisterReply { SendFailed, Nothing, Acknowledged, Data };
    // Sends a register command (logging it as commandLog + hex) and reads the
    // head's answer: nothing, the acknowledgement, or data (into *data).
    RegisterReply sendRegisterFrame(const QByteArray& frame, const char* commandLog, const char* failedLog,
                                    QByteArray* data);
    bool openLink(const QString& sonarIp, const QString* hostIp);
    // Takes a connected socket into a new link and watches it.
    void adoptLink(net::SocketHandle s);
    void unwatchLink();
    // Looks at the link after a failed exchange: a closed or failed
    // connection goes the lost-link way.
    void checkLink();
    // Reads away what waits on the link; a closed or failed one is lost.
    void drainOrLoseLink();
    void linkLost(int loss, const QString& detail);
    void rememberCommand(const QByteArray& frame);
    void restoreAfterReconnect();
    void beginVersionQuery();
    void versionMessage(const QString& text);
    // Ends an open version query without a box (the link is going away).
    void endVersionQuery();
    // Reads away, without waiting, whatever the head has already sent on the
    // command socket (acknowledgements nobody read), so that the next reply
    // read belongs to the next request.
    void discardWaitingReplies();
    bool sendFrame(const QByteArray& frame);
    // Ensures the progress dialog exists (it needs a widget application).
    ProgressDialog* progress();
    // Waits for the 3-byte acknowledgement of a firmware chunk.
    bool waitChunkAck(net::SocketHandle s);
    void endUpgrade();

    TcpCommandLink* m_link = nullptr;
    TcpReceiver* m_receiver = nullptr;
    bool m_connected = false;
    int m_lastConnectError = 0;
    QString m_sonarIp;
    QString m_hostIp;
    QTimer m_versionTimer;
    bool m_versionQueryOpen = false;
    deviceSettingStatus m_lastSettings{};
    ProgressDialog* m_progress = nullptr;

    QSocketNotifier* m_linkWatch = nullptr;
    bool m_transmitting = false;
    bool m_restorePending = false;
    QMap<int, QByteArray> m_settingsInUse;
    net::SocketHandle m_reconnectSocket = net::kInvalidSocket;
    QSocketNotifier* m_reconnectWatch = nullptr;
    QTimer m_reconnectTimer;

    static std::atomic<quint16> s_commandPort;
};
