/*
 * Holds what the UI shows about the network and signals only real changes, so repeated discovery
 * rounds do not cause repeated updates. markUnreachable() keeps two maps with the same keys, the
 * advice and the address proposed for the head, and drops a head from both when the advice is
 * empty. Texts are put into the display language when they are read, not when they are stored.
 */
#include "NetworkStatus.h"

#include "TipText.h"

NetworkStatus::NetworkStatus(QObject* parent)
    : QObject(parent)
{
}

void NetworkStatus::setState(State s)
{
    if (m_state == s)
        return;
    m_state = s;
    emit stateChanged();
}

void NetworkStatus::markUnreachable(const QString& address, const QString& adviceSource, const QString& headAddress)
{
    if (adviceSource.isEmpty()) {
        // remove() returns how many entries went. Zero means that the head was not listed, the
        // usual case for a reachable one, and nothing is signalled.
        if (m_unreachable.remove(address) == 0)
            return;
        m_headAddress.remove(address);
    } else {
        if (m_unreachable.value(address).toString() == adviceSource
            && m_headAddress.value(address).toString() == headAddress)
            return;
        m_unreachable.insert(address, adviceSource);
        m_headAddress.insert(address, headAddress);
    }
    emit unreachableChanged();
}

void NetworkStatus::clearUnreachable()
{
    if (m_unreachable.isEmpty())
        return;
    m_unreachable.clear();
    m_headAddress.clear();
    emit unreachableChanged();
}

QString NetworkStatus::stateText() const
{
    switch (m_state) {
    case NoInterface:
        return Tips::display(Tips::source("NetworkStatus", "无网络：本机没有已连接的网络接口"));
    case NoHeadAnswers:
        return Tips::display(Tips::source("NetworkStatus", "网络已连接，但没有声呐应答"));
    case HeadFound:
        return Tips::display(Tips::source("NetworkStatus", "已找到声呐"));
    default:
        return QString();
    }
}

QString NetworkStatus::adviceFor(const QString& address) const
{
    return Tips::display(m_unreachable.value(address).toString());
}
