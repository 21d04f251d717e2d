/*
 * Reopens a lost command connection by itself and watches whether sonar data still arrives. A loss
 * starts a cycle of waiting, trying and handling the result, which ends with a connection, a
 * cancel, or a head that keeps closing the link. The model's "reconnecting" flag steers this
 * cycle: each step returns at once when it is off. Apart from that, a periodic check compares
 * packet counts and reports one tip when data stops and one when it returns.
 */
#include "LinkKeeper.h"
#include "TipText.h"

#include <QDateTime>
#include <QDebug>
#include <algorithm>
#include <cmath>

#include "CmdDialog.h"
#include "InformationCenter.h"

LinkKeeper::LinkKeeper(InformationCenter* info, CmdDialog* cmd, std::function<quint64()> packetsReceived,
                       QObject* parent)
    : QObject(parent)
    , m_info(info)
    , m_cmd(cmd)
    , m_packetsReceived(std::move(packetsReceived))
{
    // Single shot, because the next wait begins when an attempt has failed; attempts do not pile
    // up behind a slow one.
    m_retryTimer.setSingleShot(true);
    m_retryTimer.setInterval(kRetryMs);
    connect(&m_retryTimer, &QTimer::timeout, this, &LinkKeeper::tryAgain);
    connect(m_cmd, &CmdDialog::sigLinkLost, this, &LinkKeeper::onLinkLost);
    connect(m_cmd, &CmdDialog::sigReconnectResult, this, &LinkKeeper::onReconnectResult);
    connect(m_info, &InformationCenter::sigCancelReconnect, this, &LinkKeeper::onCancel);
    // A connection made by hand ends any automatic one.
    connect(m_info, &InformationCenter::connectStatusChanged, this, [this] {
        // onReconnectResult() clears the flag before it announces its connection, so a success of
        // the automatic cycle does not pass this test.
        if (m_info->f_connnectStatusIsConnected(m_info->m_connectStatus()) && m_info->reconnecting()
            && !m_retryTimer.isActive() && !m_cmd->reconnectPending())
            m_info->setReconnecting(false);
    });

    m_sinceData.start();
    m_dataTimer.setInterval(kDataCheckMs);
    connect(&m_dataTimer, &QTimer::timeout, this, &LinkKeeper::checkData);
    m_dataTimer.start();
}

// Slow work cycles get a longer limit in proportion, but never less than kSilenceMs. The cap of
// one hour also keeps the result within an int. A cycle that is zero, negative or not finite uses
// kSilenceMs.
int LinkKeeper::silenceLimitMs(float workCycleSeconds)
{
    if (!std::isfinite(workCycleSeconds) || workCycleSeconds <= 0)
        return kSilenceMs;
    const double pings = double(workCycleSeconds) * 1000.0 * kSilencePings;
    return static_cast<int>(std::min(std::max(pings, double(kSilenceMs)), 3600.0 * 1000.0));
}

void LinkKeeper::onLinkLost(int loss, const QString& detail)
{
    const QString head = m_cmd->sonarIp();
    // Transmission and recording are noted before the state falls below; onReconnectResult() needs
    // them to resume the one and report on the other.
    m_wasTransmitting = m_cmd->transmitting();
    m_recordingStopped = m_info->f_fileStatusIsSaving(m_info->m_fileStatus());
    if (loss == CmdDialog::ClosedByHead)
        m_info->f_addTip(Tips::source("LinkKeeper", "声呐关闭了连接：") + head);
    else
        m_info->f_addTip(Tips::source("LinkKeeper", "与声呐的连接已断开：") + head + QStringLiteral(" (") + detail
                                + QStringLiteral(")"));
    // Ended by the head (closed or reset) soon after an automatic
    // reconnection: another viewer takes it back. A link that died is no fight.
    const bool takenBack = loss != CmdDialog::DeadLink && m_connectedFor.isValid() && m_connectedFor.elapsed() < kSettledMs;
    // Counts such losses in a row; any other loss starts again from 0. m_connectedFor is
    // invalidated next, so one reconnection cannot be counted for two losses.
    m_retakes = takenBack ? m_retakes + 1 : 0;
    m_connectedFor.invalidate();
    if (m_retakes >= kMostRetakes) {
        // Ends the cycle before the state falls, so the disconnected state is shown with no
        // reconnection under way.
        giveUp(Tips::source("LinkKeeper", "声呐一再关闭连接，可能已被其他上位机占用，不再自动重连"));
        m_info->f_setConnectStatusNone();
        m_info->setConnectOK(false);
        return;
    }
    // Reconnecting is shown before the state falls, so the window never
    // shows a plain "disconnected" in between.
    m_info->setReconnecting(true);
    m_info->setDataSilent(false);
    m_info->f_setConnectStatusNone();
    m_info->setConnectOK(false);
    m_info->f_addTip(Tips::source("LinkKeeper", "每2秒自动重连声呐，按连接按钮可取消"));
    m_retryTimer.start();
}

void LinkKeeper::tryAgain()
{
    if (!m_info->reconnecting())
        return;
    qDebug().noquote() << "自动重连声纳：" + m_cmd->sonarIp();
    // An attempt that cannot even start is treated like a failed one and leads to the next wait.
    if (!m_cmd->startReconnect())
        onReconnectResult(false);
}

void LinkKeeper::onReconnectResult(bool connected)
{
    // A result that arrives after a cancel is dropped here and does not bring the connection back.
    if (!m_info->reconnecting())
        return;
    if (!connected) {
        // A head that restarts or a cable that is still out: keep trying.
        m_retryTimer.start();
        return;
    }
    // Has to come before the connected state is set: HeadSetup and the handler in the constructor
    // both rely on the flag being off by then.
    m_info->setReconnecting(false);
    m_connectedFor.start();
    // The way a connection made by hand goes: a new data receiver, whose
    // port report sends the data destination, then the settings in use and
    // the start command again.
    m_info->f_setConnectStatusConnected();
    m_info->setConnectOK(true);
    // A head that was idle when the link went stays idle.
    if (m_wasTransmitting) {
        m_info->setIsStart(true);
        emit m_info->enforcementStartBtn(true);
    }
    m_info->f_addTip(Tips::source("LinkKeeper", "已重新连接声呐：") + m_cmd->sonarIp());
    if (m_recordingStopped)
        m_info->f_addTip(Tips::source("LinkKeeper", "断线时的录制已停止，不会自动重新开始"));
    m_recordingStopped = false;
}

void LinkKeeper::onCancel()
{
    if (!m_info->reconnecting())
        return;
    // Covers both phases: the timer stops a waiting cycle, cancelReconnect() an attempt already
    // under way.
    m_retryTimer.stop();
    m_cmd->cancelReconnect();
    m_info->setReconnecting(false);
    m_info->f_addTip(Tips::source("LinkKeeper", "已取消自动重连"));
}

void LinkKeeper::giveUp(const QString& tip)
{
    m_retryTimer.stop();
    m_cmd->cancelReconnect();
    m_info->setReconnecting(false);
    // A later loss starts with a fresh count.
    m_retakes = 0;
    m_info->f_addTip(tip);
}

void LinkKeeper::checkData()
{
    const quint64 count = m_packetsReceived ? m_packetsReceived() : 0;
    const bool watching = m_info->connectOK() && m_cmd->connectOrNot() && m_cmd->transmitting();
    // While nothing is expected the count and the clock are kept current, so silence is measured
    // from the moment watching begins and not from an earlier pause.
    if (!watching) {
        m_lastCount = count;
        m_sinceData.restart();
        m_info->setDataSilent(false);
        return;
    }
    // Tests for a different count, not a higher one, so a counter that starts again from zero also
    // passes as data.
    if (count != m_lastCount) {
        m_lastCount = count;
        m_sinceData.restart();
        if (m_info->dataSilent()) {
            // Measured from the last data and not from the moment silence was reported, so the
            // waiting limit is part of the gap.
            const qint64 gapMs = QDateTime::currentMSecsSinceEpoch() - m_silentSinceMs;
            m_info->setDataSilent(false);
            m_info->f_addTip(Tips::source("LinkKeeper", "声呐数据恢复，中断了 %1 秒", {QString::number(double(gapMs) / 1000.0, 'f', 1)}));
        }
        return;
    }
    // Once silence is reported, nothing more is said until data returns.
    if (m_info->dataSilent() || m_sinceData.elapsed() < silenceLimitMs(m_info->workCycle()))
        return;
    // Turns the elapsed time into a clock time: with 4000 ms elapsed at 12:00:10, the last data is
    // dated 12:00:06. It is as exact as the interval of this check.
    m_silentSinceMs = QDateTime::currentMSecsSinceEpoch() - m_sinceData.elapsed();
    m_info->setDataSilent(true);
    m_info->f_addTip(Tips::source("LinkKeeper", "声呐没有发送数据，最后收到数据：")
                            + QDateTime::fromMSecsSinceEpoch(m_silentSinceMs).toString(QStringLiteral("HH:mm:ss")));
    qWarning().noquote() << "声呐没有发送数据，最后收到数据："
                                + QDateTime::fromMSecsSinceEpoch(m_silentSinceMs).toString(Qt::ISODateWithMs);
}
