/*
 * Takes a head from discovery to a working connection, driven by the signals of InformationCenter.
 * Replies reach f_recvDevPack(), which connects at once in automatic mode, connects if the reply
 * is from the awaited target, and otherwise collects heads for the list. All these ways go through
 * connectToDevice(), whose success ends the search and empties m_found. If an awaited head does
 * not reply in time, a probe of its command port finds the reason or, for a head known from
 * before, opens the way to connect with its kept record. Replies are dropped unless
 * onCreateSearchThread(true) came first.
 */
#include "SearchDev.h"
#include "TipText.h"

#include <QCollator>
#include <QDebug>
#include <QLocale>
#include <algorithm>

#include "CmdDialog.h"
#include "InformationCenter.h"
#include "ModelCodes.h"
#include "NetworkStatus.h"
#include "RecentHeads.h"
#include "UdpSerchDev.h"

SearchDev::SearchDev(InformationCenter*& info, CmdDialog*& cmd, QObject* parent, quint16 discoveryPort,
                     const QString& broadcastAddress)
    : QObject(parent)
    , m_info(info)
    , m_cmd(cmd)
{
    m_searcher = new UdpSerchDev(nullptr, discoveryPort, broadcastAddress);
    m_status = new NetworkStatus(this);
    connect(&m_probe, &ConnectProbe::finished, this, &SearchDev::onProbeFinished);

    // All the timers are single-shot; the rebroadcast and list handlers start theirs again while
    // they have work.
    m_rebroadcastTimer.setSingleShot(true);
    m_rebroadcastTimer.setInterval(kRebroadcastMs);
    m_listRefreshTimer.setSingleShot(true);
    m_listRefreshTimer.setInterval(kListRefreshMs);
    m_connectTimer.setSingleShot(true);
    m_connectTimer.setInterval(kConnectTimeoutMs);
    m_target.clear();

    connect(m_info, &InformationCenter::sigCreateSearchThread, this, &SearchDev::onCreateSearchThread);
    connect(m_info, &InformationCenter::sigSearching, this, &SearchDev::onSearching);
    connect(m_info, &InformationCenter::sigConnecting, this, &SearchDev::onConnecting);
    connect(&m_rebroadcastTimer, &QTimer::timeout, this, &SearchDev::onRebroadcast);
    connect(&m_listRefreshTimer, &QTimer::timeout, this, &SearchDev::onListRefresh);
    connect(&m_connectTimer, &QTimer::timeout, this, &SearchDev::onConnectTimeout);
    // Emitted on the worker thread: queued into this (GUI) thread.
    connect(m_searcher, &UdpSerchDev::sigDeviceData, this, &SearchDev::f_recvDevPack);
}

SearchDev::~SearchDev()
{
    // The worker is stopped before its object is deleted, since it emits signals from its own
    // thread.
    m_searcher->stop();
    delete m_searcher;
    m_searcher = nullptr;
}

void SearchDev::setHostAddressProvider(std::function<QStringList()> provider)
{
    m_hostAddressProvider = std::move(provider);
}

void SearchDev::setNetworkStatus(NetworkStatus* status)
{
    // Null keeps the present status, so m_status can be used everywhere without a check.
    if (status)
        m_status = status;
}

void SearchDev::setNetworkProvider(std::function<QList<netcheck::LocalNetwork>()> provider)
{
    m_networkProvider = std::move(provider);
}

QList<netcheck::LocalNetwork> SearchDev::networks() const
{
    return m_networkProvider ? m_networkProvider() : netcheck::localNetworks();
}

QStringList SearchDev::hostAddresses() const
{
    if (m_hostAddressProvider)
        return m_hostAddressProvider();
    return m_info->f_getHostIpAddrs();
}

void SearchDev::onCreateSearchThread(bool inCreateSearchThread)
{
    m_searchThread = inCreateSearchThread;
    if (inCreateSearchThread) {
        m_searcher->stop();
        m_searcher->start();
        const QStringList addrs = hostAddresses();
        // Loopback alone: worth a word in the tips, never a box over the
        // dialog or over a working connection to a head on this machine.
        if (addrs.size() < 2 && !m_noNetworkTold)
            m_info->f_addTip(Tips::source("SearchDev", "无网络"));
        // Remembered so that the tip appears once per loss of network: it is armed again as soon
        // as a second address is seen.
        m_noNetworkTold = addrs.size() < 2;
        m_status->setState(addrs.size() < 2 ? NetworkStatus::NoInterface : NetworkStatus::Unknown);
        m_searcher->openInterfaceSockets(addrs);
        return;
    }
    stopProbe();
    m_status->clearUnreachable();
    m_searcher->stop();
    m_searching = false;
    m_connecting = false;
    m_autoConnect = false;
    m_tried.clear();
    m_target.clear();
    m_found.clear();
    m_info->setSearchedNameAndIp(QStringList());
}

void SearchDev::onSearching(bool inSearcing)
{
    m_searching = inSearcing;
    m_found.clear();
    if (!inSearcing) {
        m_rebroadcastTimer.stop();
        m_listRefreshTimer.stop();
        return;
    }
    m_info->setSearchedNameAndIp(QStringList());
    m_searcher->openInterfaceSockets(hostAddresses());
    m_searcher->sendSearch(false, QString());
    m_rebroadcastTimer.start();
    const auto mode = m_info->m_userStatus();
    // These modes fill a list for the operator to choose from. In the others the first head that
    // accepts a connection is taken.
    if (m_info->f_userStatusIsPlus(mode) || m_info->f_userStatusIsPro(mode)) {
        m_listRefreshTimer.start();
        m_autoConnect = false;
    } else {
        m_autoConnect = true;
        m_tried.clear();
    }
}

void SearchDev::onRebroadcast()
{
    // connectToDevice() ends a search by clearing m_searching but leaves these two timers running;
    // they are put to rest here.
    if (!m_searching) {
        m_rebroadcastTimer.stop();
        m_listRefreshTimer.stop();
        m_tried.clear();
        return;
    }
    m_rebroadcastTimer.start();
    m_listRefreshTimer.start();
    // Heads that refused an automatic connection get another chance in each round.
    m_tried.clear();
    // A whole round without a reply: the interfaces are up, no head answers.
    if (m_found.isEmpty())
        m_status->setState(hostAddresses().size() < 2 ? NetworkStatus::NoInterface : NetworkStatus::NoHeadAnswers);
    // Cleared only after the check above, which judges the round just ended. A head that no longer
    // replies thus drops out of the list.
    m_found.clear();
    m_searcher->openInterfaceSockets(hostAddresses());
    m_searcher->sendSearch(false, QString());
}

void SearchDev::sortEntries(QStringList& entries)
{
    // Qt's collator compares the C locale by code points only, without the
    // numeric mode; such a system falls back to an English collation.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    // Numeric mode sorts "head2" before "head10"; a plain comparison would put "head10" first.
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(entries.begin(), entries.end(),
                     [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
}

void SearchDev::onListRefresh()
{
    // Returns without starting the timer again, as automatic mode offers no list.
    if (m_autoConnect)
        return;
    const bool plus = m_info->f_userStatusIsPlus(m_info->m_userStatus());
    QStringList entries;
    for (const FoundDevice& d : m_found) {
        // The dialog splits an entry at its line break and connects to the part
        // after it: a name from the network must not carry a line break (or any
        // other control character) that would point it at another address.
        QString name = d.record.name();
        for (QChar& c : name)
            if (c.category() == QChar::Other_Control)
                c = QChar::ReplacementCharacter;
        if (plus || nameHasAcceptedModelCode(name))
            entries << name + QLatin1Char('\n') + d.devIp;
    }
    sortEntries(entries);
    m_info->setSearchedNameAndIp(entries);
    m_listRefreshTimer.start();
}

void SearchDev::f_recvDevPack(QByteArray inDevData, QString inDevIp, QString inHostIp)
{
    // Replies are queued between threads, so some can still arrive after the search has ended.
    if (!m_searchThread) {
        qDebug() << "接收到udp 包，但搜寻线程已关闭，不进行任何操作" << "SearchDev::f_recvDevPack";
        return;
    }
    const DiscoveryReply record = DiscoveryReply::fromDatagram(inDevData.constData(),
                                                               static_cast<std::size_t>(inDevData.size()));
    if (m_autoConnect) {
        if (m_tried.contains(inDevIp)) {
            qDebug().noquote() << "已尝试连接该ip，不进行自动连接" << inDevIp;
        } else {
            // A failed address is noted so that its further replies in this round do not start the
            // same attempt again. A success clears m_connecting and m_searching, so the blocks
            // below are then skipped.
            if (!connectToDevice(record, inDevIp, inHostIp))
                m_tried.append(inDevIp);
            qDebug().noquote() << "尝试自动连接：" << inDevIp;
        }
    }
    // A failure leaves m_connecting set: each further reply from the target tries again until
    // m_connectTimer ends the wait.
    if (m_connecting && inDevIp == m_target)
        connectToDevice(record, inDevIp, inHostIp);
    if (m_searching) {
        // One entry per address: if a head's replies arrive through several interfaces, the first
        // one decides which host address is used.
        const bool known = std::any_of(m_found.cbegin(), m_found.cend(),
                                       [&inDevIp](const FoundDevice& d) { return d.devIp == inDevIp; });
        if (!known) {
            m_found.append(FoundDevice{inHostIp, inDevIp, record});
            // Called after the append, so the head's own present address is among those that
            // cannot be proposed to it.
            checkReach(inDevIp);
        }
        m_status->setState(NetworkStatus::HeadFound);
    }
}

void SearchDev::checkReach(const QString& devIp)
{
    std::uint32_t head = 0;
    if (!net::Endpoint::parseAddress(devIp, &head))
        return;
    const QList<netcheck::LocalNetwork> nets = networks();
    if (netcheck::reachableFromHere(head, nets)) {
        // Empty advice removes an earlier mark, for instance after this PC was given an address in
        // the head's subnet.
        m_status->markUnreachable(devIp, QString(), QString());
        return;
    }
    // The head's new address must not be one that already answers.
    QStringList taken;
    for (const FoundDevice& d : m_found)
        taken << d.devIp;
    m_status->markUnreachable(devIp, netcheck::unreachableSource(head, nets, taken),
                              netcheck::addressForHead(nets, taken));
}

bool SearchDev::connectToDevice(const DiscoveryReply& record, const QString& devIp, const QString& hostIp)
{
    // An existing connection is closed before the new attempt, so a failure below leaves no
    // connection at all.
    if (m_cmd->connectOrNot()) {
        m_cmd->disconnected();
        emit m_info->sigTipsDialog(tr("提示"), tr("断开并重新建立连接"));
    }
    // On failure the search flags and timers stay as they are, and discovery goes on.
    if (!m_cmd->tryConnect(devIp, hostIp)) {
        emit m_info->sigTryConnectFailed(devIp);
        const int error = m_cmd->lastConnectError();
        m_info->f_addTip(netcheck::reasonSource(netcheck::classifyConnectError(error), devIp, error));
        return false;
    }
    // The raw record is kept with the address so that onProbeFinished() can connect later without
    // a discovery reply.
    if (m_recent)
        m_recent->noteConnected(record.name(), devIp, record.toByteArray());
    stopProbe();
    m_connectTimer.stop();
    m_searcher->stop();
    m_searchThread = false;
    m_searching = false;
    m_connecting = false;
    m_autoConnect = false;
    m_found.clear();
    m_info->updateFromDiscoveryReply(record);
    m_info->setHostIp(hostIp);
    m_info->setDstIp(devIp);
    m_info->f_setConnectStatusConnected();
    // Set last, when the head's record and both addresses are already in place.
    m_info->setConnectOK(true);
    return true;
}

void SearchDev::onConnecting(bool inConnecting, QString inIp)
{
    stopProbe();
    if (!inConnecting) {
        m_connecting = false;
        m_target.clear();
        m_connectTimer.stop();
        m_info->setConnectOK(false);
        return;
    }
    m_target = inIp;
    // Started before the list is looked through: if connecting to a head already found fails, the
    // timeout still leads to the probe and its report. A success stops it.
    m_connectTimer.start();
    for (const FoundDevice& d : m_found) {
        if (d.devIp == inIp) {
            // Copies: a success empties the list.
            const FoundDevice found = d;
            connectToDevice(found.record, found.devIp, found.hostIp);
            return;
        }
    }
    for (const FoundDevice& d : m_found)
        qDebug().noquote() << "设备信息：" << d.devIp;
    qDebug().noquote() << "未获得" + inIp + "的设备信息";
    // From here f_recvDevPack() completes the connection when the target replies.
    m_connecting = true;
    m_searcher->openInterfaceSockets(hostAddresses());
    m_searcher->sendSearch(true, inIp);
}

void SearchDev::onConnectTimeout()
{
    // Copied because m_target is cleared before the probe needs the address.
    const QString target = m_target;
    m_connecting = false;
    m_target.clear();
    m_connectTimer.stop();
    // Discovery alone cannot tell a wrong address from a head that is off or
    // out of reach: one attempt at its command port can.
    m_probeTarget = target;
    // start() returns false without any later signal, so the failure must be reported here or the
    // operator would hear nothing.
    if (!m_probe.start(target, CmdDialog::commandPort(), kProbeTimeoutMs)) {
        m_probeTarget.clear();
        reportConnectFailure(target, netcheck::reasonSource(netcheck::Outcome::Failed, target));
    }
}

void SearchDev::onProbeFinished(netcheck::Outcome outcome, int error)
{
    // A copy is needed: connectToDevice() takes the address by reference and clears m_probeTarget
    // through stopProbe() on success.
    const QString target = m_probeTarget;
    m_probeTarget.clear();
    if (target.isEmpty())
        return;
    if (outcome == netcheck::Outcome::Connected && m_recent) {
        // A head connected before that answers on its command port but not
        // to discovery (broadcasts blocked, another subnet behind a router):
        // connect with the discovery record kept for it.
        if (const auto kept = m_recent->find(target)) {
            const DiscoveryReply record = DiscoveryReply::fromDatagram(
                kept->record.constData(), static_cast<std::size_t>(kept->record.size()));
            // Without a reply there is no host address from discovery, so the one the probe's
            // connection went out from takes its place. If this attempt fails too, the report
            // below follows.
            if (connectToDevice(record, target, m_probe.localAddress()))
                return;
        }
    }
    reportConnectFailure(target, netcheck::reasonSource(outcome, target, error));
}

void SearchDev::reportConnectFailure(const QString& target, const QString& reasonSource)
{
    const QString networks = netcheck::networksSource(this->networks());
    emit m_info->sigTryConnectFailed(target);
    // The tip is built from source forms, which can follow a change of language; the dialog below
    // gets text already in the current one.
    m_info->f_addTip(Tips::source("SearchDev", "连接失败：") + target + QStringLiteral(" — ") + reasonSource
                     + QStringLiteral(" — ") + networks);
    emit m_info->sigTipsDialog(tr("提示"), tr("连接失败：") + target + QLatin1Char('\n') + Tips::display(reasonSource)
                                               + QLatin1Char('\n') + Tips::display(networks));
}

void SearchDev::stopProbe()
{
    // A cancelled probe emits nothing, so a new request or a successful connection is not followed
    // by the failure report of an older attempt.
    m_probe.cancel();
    m_probeTarget.clear();
}
