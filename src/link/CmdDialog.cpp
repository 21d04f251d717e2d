#include "CmdDialog.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QMetaMethod>
#include <QSocketNotifier>
#include <QStringList>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "CommandProtocol.h"
#include "FineTimer.h"
#include "OperatorPrompts.h"
#include "ProgressDialog.h"
#include "TipText.h"

std::atomic<quint16> CmdDialog::s_commandPort{cmdproto::kCommandPort};

TcpCommandLink::TcpCommandLink(QString deviceIp, quint16 port)
    : m_deviceIp(std::move(deviceIp))
    , m_port(port)
{
}

TcpCommandLink::~TcpCommandLink()
{
    close();
}

CmdDialog::CmdDialog(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<deviceSettingStatus>("deviceSettingStatus");
    qRegisterMetaType<TYPE_SOCKET>("TYPE_SOCKET");

    m_link = new TcpCommandLink(QStringLiteral("127.0.0.1"), cmdproto::kCommandPort);
    m_receiver = new TcpReceiver(QStringLiteral("127.0.0.1"), cmdproto::kCommandPort);

    m_versionTimer.setSingleShot(true);
    m_versionTimer.setInterval(kVersionQueryMs);
    connect(&m_versionTimer, &QTimer::timeout, this, &CmdDialog::onVersionTimeout);

    connect(m_receiver, &TcpReceiver::sigVersionInfo, this, &CmdDialog::onVersionInfo);
    connect(m_receiver, &TcpReceiver::sigStructInfo, this, &CmdDialog::rcvHeadInfo);
    connect(this, &CmdDialog::sigSocket, m_receiver, &TcpReceiver::setSocket);
    connect(m_receiver, &TcpReceiver::sigLinkEnded, this, &CmdDialog::onReceiverLinkEnded);

    m_reconnectTimer.setSingleShot(true);
    m_reconnectTimer.setInterval(kConnectTimeoutMs);
    connect(&m_reconnectTimer, &QTimer::timeout, this, [this] {
        cancelReconnect();
        emit sigReconnectResult(false);
    });

    // The dialog is a widget; an interface run under a plain GUI application
    // (no widgets) gets it on the first upgrade, if ever.
    progress();
}

CmdDialog::~CmdDialog()
{
    cancelReconnect();
    disconnected();
    qDebug() << "销毁tcp网络";
    delete m_link;
    m_link = nullptr;
    delete m_receiver;
    m_receiver = nullptr;
    delete m_progress;
    m_progress = nullptr;
}

void CmdDialog::setCommandPortForTesting(quint16 port)
{
    s_commandPort.store(port);
}

quint16 CmdDialog::commandPort()
{
    return s_commandPort.load();
}

TYPE_SOCKET CmdDialog::commandSocket() const
{
    return m_link ? m_link->socket() : net::kInvalidSocket;
}

ProgressDialog* CmdDialog::progress()
{
    if (!m_progress && qobject_cast<QApplication*>(QCoreApplication::instance()))
        m_progress = new ProgressDialog();
    return m_progress;
}

bool CmdDialog::openLink(const QString& sonarIp, const QString* hostIp)
{
    // A new attempt ends the old connection (without the stop command). The
    // status receiver lets go of the socket first: once closed, its number
    // may be reused by the next socket while a query still reads it.
    endVersionQuery();
    cancelReconnect();
    m_receiver->setSocket(net::kInvalidSocket);
    unwatchLink();
    delete m_link;
    m_link = new TcpCommandLink(sonarIp, commandPort());
    m_connected = false;
    m_restorePending = false;
    // A head connected by hand has not been told to transmit.
    m_transmitting = false;

    std::uint32_t device = 0;
    if (!net::Endpoint::parseAddress(sonarIp, &device)) {
        qWarning().noquote() << "无效的声纳地址：" << sonarIp;
        return false;
    }
    net::SocketHandle s = net::tcpSocket();
    if (s == net::kInvalidSocket)
        return false;
    if (hostIp) {
        std::uint32_t local = 0;
        if (!net::Endpoint::parseAddress(*hostIp, &local) || !net::bindTo(s, net::Endpoint{local, 0})) {
            qWarning().noquote() << "绑定失败：" << *hostIp;
            net::closeSocket(s);
            return false;
        }
    }
    m_lastConnectError = 0;
    if (!net::connectWithTimeout(s, net::Endpoint{device, commandPort()}, kConnectTimeoutMs)) {
        m_lastConnectError = net::lastError();
        net::closeSocket(s);
        return false;
    }
    adoptLink(s);
    return true;
}

void CmdDialog::adoptLink(net::SocketHandle s)
{
    net::setNonBlocking(s, false);
    net::setReceiveTimeout(s, kReceiveTimeoutMs);
    // Nothing else would ever notice a head that lost power or its cable:
    // commands wait for no answer.
    if (!net::enableKeepAlive(s, kKeepAliveIdleMs, kKeepAliveIntervalMs, kKeepAliveProbes))
        qWarning() << "无法开启 TCP 保活探测";
    m_link->adopt(s);
    // The head's close, a reset or a failed keep-alive make the socket
    // readable: seen at once, whoever else reads the socket now and then.
    m_linkWatch = new QSocketNotifier(static_cast<qintptr>(s), QSocketNotifier::Read, this);
    connect(m_linkWatch, &QSocketNotifier::activated, this, &CmdDialog::onLinkReadable);
}

namespace {
int lossOf(int error)
{
    return net::errorMeansDeadLink(error) ? CmdDialog::DeadLink : CmdDialog::Broken;
}
} // namespace

void CmdDialog::unwatchLink()
{
    delete m_linkWatch;
    m_linkWatch = nullptr;
}

void CmdDialog::onLinkReadable()
{
    if (!m_link->hasSocket()) {
        unwatchLink();
        return;
    }
    if (m_versionQueryOpen)
        return;   // the status receiver reads now, and reports an end itself
    // What arrives here is acknowledgements nobody waits for: every reader
    // of replies drains the socket before its own request anyway.
    drainOrLoseLink();
}

void CmdDialog::drainOrLoseLink()
{
    int error = 0;
    const net::LinkState state = net::drainLink(m_link->socket(), 1 << 16, nullptr, &error);
    if (state == net::LinkState::Closed)
        linkLost(ClosedByHead, tr("声呐关闭了连接"));
    else if (state == net::LinkState::Failed)
        linkLost(lossOf(error), qt_error_string(error));
}

void CmdDialog::onReceiverLinkEnded(int inError)
{
    if (!m_link->hasSocket())
        return;
    if (inError == 0)
        linkLost(ClosedByHead, tr("声呐关闭了连接"));
    else
        linkLost(lossOf(inError), qt_error_string(inError));
}

void CmdDialog::checkLink()
{
    if (!m_link->hasSocket() || m_versionQueryOpen)
        return;
    drainOrLoseLink();
}

void CmdDialog::linkLost(int loss, const QString& detail)
{
    if (!m_link->hasSocket())
        return;
    qWarning().noquote() << "与声呐的命令连接已断开：" + detail;
    endVersionQuery();
    unwatchLink();
    m_receiver->setSocket(net::kInvalidSocket);
    m_link->close();
    m_connected = false;
    m_restorePending = false;
    emit sigLinkLost(loss, detail);
}

bool CmdDialog::startReconnect()
{
    if (reconnectPending())
        return true;
    std::uint32_t device = 0, local = 0;
    if (!net::Endpoint::parseAddress(m_sonarIp, &device) || !net::Endpoint::parseAddress(m_hostIp, &local))
        return false;
    net::SocketHandle s = net::tcpSocket();
    if (s == net::kInvalidSocket)
        return false;
    if (!net::bindTo(s, net::Endpoint{local, 0}) || net::beginConnect(s, net::Endpoint{device, commandPort()}) < 0) {
        net::closeSocket(s);
        return false;
    }
    // Writable once the connect has ended either way; the GUI never waits for it.
    m_reconnectSocket = s;
    m_reconnectWatch = new QSocketNotifier(static_cast<qintptr>(s), QSocketNotifier::Write, this);
    connect(m_reconnectWatch, &QSocketNotifier::activated, this, &CmdDialog::onReconnectWritable);
    m_reconnectTimer.start();
    return true;
}

void CmdDialog::cancelReconnect()
{
    delete m_reconnectWatch;
    m_reconnectWatch = nullptr;
    m_reconnectTimer.stop();
    net::closeSocket(m_reconnectSocket);
}

void CmdDialog::onReconnectWritable()
{
    delete m_reconnectWatch;
    m_reconnectWatch = nullptr;
    m_reconnectTimer.stop();
    net::SocketHandle s = m_reconnectSocket;
    m_reconnectSocket = net::kInvalidSocket;
    if (!net::finishConnect(s)) {
        net::closeSocket(s);
        emit sigReconnectResult(false);
        return;
    }
    endVersionQuery();
    m_receiver->setSocket(net::kInvalidSocket);
    unwatchLink();
    delete m_link;
    m_link = new TcpCommandLink(m_sonarIp, commandPort());
    adoptLink(s);
    connected();
    m_restorePending = true;
    qDebug().noquote() << "重新连接声纳：" + m_sonarIp;
    emit sig_cmdMsg(Tips::text(Tips::source("CmdDialog", "连接成功：") + m_sonarIp));
    emit sigReconnectResult(true);
}

void CmdDialog::rememberCommand(const QByteArray& frame)
{
    if (frame.size() < 4)
        return;
    const int code = static_cast<unsigned char>(frame[3]);
    if (code == cmdproto::StartStop && frame.size() >= 5) {
        m_transmitting = static_cast<unsigned char>(frame[4]) == 0x01;
        return;
    }
    // The settings a head forgets when it restarts; a new connection gets them again.
    static const int kSettings[] = {0x02, 0x04, 0x07, 0x09, 0x0E, 0x0F, 0x10, 0x11, 0x14, 0x17, 0x18, 0x8A};
    for (int c : kSettings)
        if (c == code)
            m_settingsInUse.insert(code, frame);
}

void CmdDialog::restoreAfterReconnect()
{
    m_restorePending = false;
    for (const QByteArray& frame : std::as_const(m_settingsInUse))
        sendFrame(frame);
    if (m_transmitting)
        sendFrame(cmdproto::encodeCommandText(QStringLiteral("0x06接0x01")));
    qDebug().noquote() << "重新发送设置：" + QString::number(m_settingsInUse.size()) + " 条"
                              + (m_transmitting ? QStringLiteral("，重新启动发射") : QString());
}

bool CmdDialog::tryConnect(QString inSonarIp, QString inHostIp)
{
    if (!openLink(inSonarIp, &inHostIp)) {
        emit sigFailed();
        emit sig_cmdMsg(Tips::text(Tips::source("CmdDialog", "连接失败：") + inSonarIp));
        return false;
    }
    connected();
    m_sonarIp = inSonarIp;
    m_hostIp = inHostIp;
    net::Endpoint peer, local;
    net::peerEndpoint(m_link->socket(), &peer);
    net::localEndpoint(m_link->socket(), &local);
    qDebug().noquote() << "声纳ip ：" + peer.addressText() + "声纳tcp 端口：" + QString::number(peer.port);
    qDebug().noquote() << "本机ip: " + local.addressText() + "本机tcp 端口：" + QString::number(local.port);
    emit sig_cmdMsg(Tips::text(Tips::source("CmdDialog", "连接成功：") + inSonarIp));
    return true;
}

void CmdDialog::connectDirect(QString inSonarIp)
{
    if (!openLink(inSonarIp, nullptr)) {
        emit sigFailed();
        return;
    }
    connected();
}

void CmdDialog::connected()
{
    emit sigSocket(m_link->socket());
    m_connected = true;
}

void CmdDialog::disconnected()
{
    // No time-out box for a query the disconnect ended.
    endVersionQuery();
    cancelReconnect();
    sendCmd(QStringLiteral("0x06接0x00"));
    unwatchLink();
    m_link->close();
    m_restorePending = false;
    m_receiver->setSocket(net::kInvalidSocket);
    m_connected = false;
    emit sig_cmdMsg(Tips::text(Tips::source("CmdDialog", "断开连接")));
}

bool CmdDialog::connectOrNot()
{
    return m_connected;
}

namespace {
// Every write on the command link is bounded by the send time-out; a frame
// that does not go out whole within it counts as not sent.
bool sendBounded(net::SocketHandle s, const QByteArray& frame)
{
    return net::sendWithin(s, frame.constData(), static_cast<int>(frame.size()), CmdDialog::kSendTimeoutMs) ==
           frame.size();
}
} // namespace

bool CmdDialog::sendFrame(const QByteArray& frame)
{
    if (!sendBounded(m_link->socket(), frame)) {
        qWarning() << "命令发送失败";
        emit sig_cmdMsg(Tips::text(Tips::source("CmdDialog", "命令发送失败：声呐未接收命令")));
        // A send fails on a connection that has ended: say so the one way.
        QTimer::singleShot(0, this, &CmdDialog::checkLink);
        return false;
    }
    return true;
}

void CmdDialog::sendCmd(QString inCmd)
{
    // " " is the model's blank; an empty text would make a code-0 frame
    // without its payload, which desynchronises the head's command parser.
    if (!m_link->hasSocket() || inCmd == QLatin1String(" ") || inCmd.isEmpty())
        return;
    const QByteArray frame = cmdproto::encodeCommandText(inCmd);
    const bool versionQuery = frame.size() > 3 && static_cast<unsigned char>(frame[3]) == cmdproto::VersionQuery;
    if (versionQuery) {
        m_receiver->stop();
        discardWaitingReplies();
    }
    sendFrame(frame);
    rememberCommand(frame);
    if (versionQuery) {
        qDebug() << "查询版本号";
        beginVersionQuery();
    }
    emit sigClearCmdStr();
}

namespace {
// An address a head can send its data to: one host, not "any", broadcast or multicast.
bool isUsableUnicast(const QString& ip)
{
    std::uint32_t a = 0;
    if (!net::Endpoint::parseAddress(ip, &a))
        return false;
    const std::uint32_t top = a >> 24;
    return a != 0 && a != 0xFFFFFFFFu && top != 0 && !(top >= 224 && top <= 239);
}
} // namespace

void CmdDialog::ipAndPortSetting(QString inIp, QString inPort)
{
    if (!m_link->hasSocket())
        return;
    // A head found through the unbound discovery socket leaves the host
    // address at 0.0.0.0; the command connection's own local address is
    // where this host really meets the head.
    QString ip = inIp;
    net::Endpoint local;
    if (!isUsableUnicast(ip) && net::localEndpoint(m_link->socket(), &local) && local.address != 0) {
        ip = local.addressText();
        qDebug().noquote() << "主机地址不可用（" + inIp + "），改用命令连接的本机地址：" + ip;
    }
    sendFrame(cmdproto::dataDestinationFrame(ip, inPort));
    qDebug().noquote() << "接收IP：" + ip + " 端口：" + inPort;
    if (m_restorePending)
        restoreAfterReconnect();
}

void CmdDialog::endVersionQuery()
{
    m_receiver->stop();
    m_versionTimer.stop();
    if (m_linkWatch)
        m_linkWatch->setEnabled(true);
    if (m_versionQueryOpen) {
        m_versionQueryOpen = false;
        emit sigCloseForbiddenMask();
    }
}

void CmdDialog::discardWaitingReplies()
{
    const net::SocketHandle s = m_link->socket();
    if (s == net::kInvalidSocket)
        return;
    // Bounded, so a peer that never stops sending cannot hold the GUI thread.
    constexpr int kMostDiscarded = 1 << 16;
    QByteArray discarded;
    char buffer[1024];
    while (discarded.size() < kMostDiscarded && net::waitReadable(s, 0)) {
        const int n = net::receive(s, buffer, sizeof buffer);
        if (n <= 0)
            break;   // closed or failed: the exchange that follows finds out
        discarded.append(buffer, n);
    }
    if (discarded.isEmpty())
        return;
    const QByteArray ack = cmdproto::acknowledgement();
    if (discarded == ack.repeated(static_cast<int>(discarded.size() / ack.size())))
        qDebug() << "丢弃未读的确认回复：" << discarded.size() / ack.size() << "条";
    else
        qDebug().noquote() << "丢弃未读的回复：" + QString::number(discarded.size()) + " 字节 "
                                  + cmdproto::hexPairs(discarded.left(48));
}

void CmdDialog::beginVersionQuery()
{
    m_receiver->stop();
    // The receiver reads the socket during the query; two readers would
    // split the reply between them.
    if (m_linkWatch)
        m_linkWatch->setEnabled(false);
    m_receiver->start();
    m_versionQueryOpen = true;
    m_versionTimer.start();
}

void CmdDialog::versionMessage(const QString& text)
{
    if (isSignalConnected(QMetaMethod::fromSignal(&CmdDialog::sigVersionMessage)))
        emit sigVersionMessage(tr("版本信息"), text);
    else
        OperatorPrompts::warning(tr("版本信息"), text);
}

void CmdDialog::getVersionInfo()
{
    if (!m_link->hasSocket()) {
        versionMessage(tr("连接已断开"));
        disconnected();
        emit sigCloseForbiddenMask();
        return;
    }
    QByteArray frame("CMD");
    frame.append(static_cast<char>(cmdproto::VersionQuery));
    m_receiver->stop();
    discardWaitingReplies();
    if (!sendBounded(m_link->socket(), frame)) {
        versionMessage(tr("查询版本失败，请重试"));
        emit sigCloseForbiddenMask();
        return;
    }
    beginVersionQuery();
}

void CmdDialog::onVersionInfo(QString text)
{
    // Only the first reply ends a query; later ones (already queued) are stale.
    if (!m_versionQueryOpen)
        return;
    m_versionQueryOpen = false;
    m_receiver->stop();
    m_versionTimer.stop();
    if (m_linkWatch)
        m_linkWatch->setEnabled(true);
    emit sigCloseForbiddenMask();
    versionMessage(text);
}

void CmdDialog::onVersionTimeout()
{
    m_versionQueryOpen = false;
    m_receiver->stop();
    if (m_linkWatch)
        m_linkWatch->setEnabled(true);
    emit sigCloseForbiddenMask();
    versionMessage(tr("查询版本号超时，请重试"));
}

void CmdDialog::rcvHeadInfo(deviceSettingStatus inInfo)
{
    m_lastSettings = inInfo;
    const deviceSettingStatus& s = m_lastSettings;
    // syncDelay: the record keeps no field of that name; the 4 bytes between
    // winFunc and speed (20..23) sit exactly where the signal places it, so
    // they are passed on as an unsigned 32-bit value.
    emit sigConfigInfo(s.syncMode, s.power, s.period, s.minDis, s.maxDis, s.sigMode, s.tvg, s.dataSource,
                       s.winFunc, s.syncDelay, s.speed, s.tvgA, s.tvgB, s.tvgC, s.horAngleReso, s.disReso,
                       s.luminance, s.startStatus, s.ipText(), s.port, s.phaseAngle, s.phaseMode, s.workMode,
                       true);
}

void CmdDialog::setDevDefaultIp(QString devIp)
{
    if (!m_link->hasSocket())
        return;
    // A malformed address would give the head the address 0.0.0.0.
    std::uint32_t unused = 0;
    if (!net::Endpoint::parseAddress(devIp, &unused)) {
        qWarning().noquote() << "无效的 IP 地址，未发送：" << devIp;
        return;
    }
    sendFrame(cmdproto::fixedIpFrame(devIp));
    qDebug().noquote() << "默认ip：" + devIp;
}

namespace {
// The register operations accept "OK\n" read into a zeroed buffer.
bool isRegisterAck(const char* zeroed)
{
    return zeroed[0] == 'O' && zeroed[1] == 'K' && zeroed[2] == '\n' && zeroed[3] == 0;
}
} // namespace

CmdDialog::RegisterReply CmdDialog::sendRegisterFrame(const QByteArray& frame, const char* commandLog,
                                                      const char* failedLog, QByteArray* data)
{
    qDebug().noquote() << QString::fromUtf8(commandLog) + cmdproto::hexPairs(frame);
    discardWaitingReplies();
    if (!sendBounded(m_link->socket(), frame)) {
        qWarning() << failedLog;
        return RegisterReply::SendFailed;
    }
    char reply[256 + 4] = {};
    const int n = net::receiveWithin(m_link->socket(), reply, 256, kReceiveTimeoutMs);
    if (n <= 0) {
        qDebug() << "未收到回复ok";
        if (n == 0 || !net::lastErrorWasTimeout())
            QTimer::singleShot(0, this, &CmdDialog::checkLink);
        return RegisterReply::Nothing;
    }
    if (isRegisterAck(reply)) {
        qDebug() << "收到回复ok";
        return RegisterReply::Acknowledged;
    }
    *data = QByteArray(reply, n);
    return RegisterReply::Data;
}

void CmdDialog::fReadFpga(QString inAddr, quint16 inAddrLength)
{
    bool ok = false;
    quint16 address = static_cast<quint16>(inAddr.toUInt(&ok, 16));
    if (!ok)
        address = 0;
    if (!m_link->hasSocket()) {
        qWarning() << "未连接声呐，读fpga 失败";
        return;
    }
    QByteArray data;
    const RegisterReply r = sendRegisterFrame(cmdproto::registerReadFrame(address, inAddrLength),
                                              "读fpga 指令：", "读fpga 失败", &data);
    if (r == RegisterReply::SendFailed)
        return;
    if (r == RegisterReply::Data)
        emit sigReadFpgaText(cmdproto::hexPairs(data));
    qDebug().noquote() << "读fpga：" + inAddr;
}

void CmdDialog::fReadFpga(QString inAddr)
{
    fReadFpga(inAddr, 4);
}

void CmdDialog::fWriteFpga(QString inAddr, QString inInfo)
{
    bool ok = false;
    quint16 address = static_cast<quint16>(inAddr.toUInt(&ok, 16));
    if (!ok)
        address = 0;
    quint32 value = inInfo.toUInt(&ok, 16);
    if (!ok)
        value = 0;
    if (!m_link->hasSocket())
        return;
    QByteArray data;
    const RegisterReply r = sendRegisterFrame(cmdproto::registerWriteFrame(address, value),
                                              "写fpga 指令：", "写fpga 失败", &data);
    if (r == RegisterReply::SendFailed)
        return;
    if (r == RegisterReply::Data)
        qDebug().noquote() << "收到的回复：" + cmdproto::hexPairs(data);
    qDebug().noquote() << "写fpga：" + inAddr;
}

bool CmdDialog::waitChunkAck(net::SocketHandle s)
{
    char reply[64];
    const int n = net::receiveWithin(s, reply, sizeof reply, kAckTimeoutMs);
    const int error = net::lastError();
    const bool timedOut = n < 0 && net::lastErrorWasTimeout();

    if (n == 3 && reply[0] == 'O' && reply[1] == 'K')
        return true;
    if (n > 0)
        qWarning().noquote() << "收到其他回复：" + QString::fromUtf8(reply, n);
    else if (timedOut)
        qWarning() << "超时";
    else
        qWarning().noquote() << "其他错误：" + QString::number(error);
    return false;
}

void CmdDialog::endUpgrade()
{
    if (ProgressDialog* dialog = progress())
        dialog->close();
}

void CmdDialog::updateApp()
{
    ProgressDialog* dialog = progress();
    if (dialog) {
        dialog->resetProgress();
        dialog->show();
    }

    const QString path = OperatorPrompts::openFileName(tr("选择文件"), QStringLiteral("."),
                                                       QStringLiteral("sonarInfo file(*.bq7214up)"));
    if (path.isEmpty()) {
        endUpgrade();
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        OperatorPrompts::warning(QStringLiteral("warning!"), QStringLiteral("open file error!"));
        return;
    }
    const qint64 size = file.size();
    if (size <= 0 || size > static_cast<qint64>(cmdproto::kFirmwareMaxSize)) {
        file.close();
        OperatorPrompts::warning(QStringLiteral("warning!"), QStringLiteral("file is error!"));
        return;
    }
    QByteArray image = file.readAll();
    file.close();
    if (image.size() != size) {
        OperatorPrompts::warning(QStringLiteral("warning!"), QStringLiteral("open file error!"));
        return;
    }
    qDebug() << "升级文件大小" << size;

    const net::SocketHandle s = m_link->socket();
    // Whatever earlier commands left queued must not count as an acknowledgement.
    discardWaitingReplies();

    // The bar moves by 100 / (whole chunks); a file shorter than one chunk
    // has none, so its single packet completes the bar.
    const qint64 wholeChunks = size / cmdproto::kFirmwareChunkSize;
    const double step = wholeChunks > 0 ? 100.0 / static_cast<double>(wholeChunks) : 100.0;
    const int count = cmdproto::firmwareChunkCount(size);
    // The pause after each chunk is measured on the steady clock; on Windows
    // it needs the fine timer, or each 20 ms pause lasts two 15.6 ms ticks.
    const FineTimer fineTimer;
    for (int index = 0; index < count; ++index) {
        const QByteArray frame = cmdproto::firmwareChunkFrame(image, index);
        sendBounded(s, frame);
        if (index + 1 < count) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kChunkPauseMs);
            while (std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_until(until);
        }
        if (!waitChunkAck(s)) {
            OperatorPrompts::warning(tr("警告!"), tr("未收到回复消息!"));
            endUpgrade();
            return;
        }
        if (dialog)
            dialog->addProgress(step);
    }
    OperatorPrompts::warning(tr("提示!"), tr("程序下载成功，请重新上电!"));
    endUpgrade();
}
