#pragma once
// The TCP command connection to one sonar head: opening and closing it, the
// command texts of the interface, the data destination, the version query,
// register access, the fixed IP and the firmware upgrade.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>

#include "SocketLayer.h"
#include "TcpReceiver.h"

class ProgressDialog;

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

private slots:
    void onVersionInfo(QString text);
    void onVersionTimeout();

private:
    enum class RegisterReply { SendFailed, Nothing, Acknowledged, Data };
    // Sends a register command (logging it as commandLog + hex) and reads the
    // head's answer: nothing, the acknowledgement, or data (into *data).
    RegisterReply sendRegisterFrame(const QByteArray& frame, const char* commandLog, const char* failedLog,
                                    QByteArray* data);
    bool openLink(const QString& sonarIp, const QString* hostIp);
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
    QString m_sonarIp;
    QString m_hostIp;
    QTimer m_versionTimer;
    bool m_versionQueryOpen = false;
    deviceSettingStatus m_lastSettings{};
    ProgressDialog* m_progress = nullptr;

    static std::atomic<quint16> s_commandPort;
};
