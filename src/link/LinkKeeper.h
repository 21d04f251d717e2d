#pragma once
// Keeps the operator told about the head after the connection is made:
// a lost command connection (closed by the head, reset, or dead) takes the
// one way down and is opened again by itself every 2 s; a head that was told
// to transmit but sends nothing is shown as silent, and the gap is told when
// its data comes back. Lives in the GUI thread.
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

class InformationCenter;
class CmdDialog;

class LinkKeeper : public QObject {
    Q_OBJECT
public:
    static constexpr int kRetryMs = 2000;
    // A head that ends every automatic reconnection again soon after is
    // wanted by another viewer: at most this many, then leave it be.
    static constexpr int kMostRetakes = 3;
    // A reconnection that lasted this long was not taken back.
    static constexpr int kSettledMs = 10000;
    static constexpr int kSilenceMs = 2000;
    static constexpr int kSilencePings = 3;
    static constexpr int kDataCheckMs = 250;

    // `packetsReceived` counts every data datagram received since start-up.
    LinkKeeper(InformationCenter* info, CmdDialog* cmd, std::function<quint64()> packetsReceived,
               QObject* parent = nullptr);

    // How long without data counts as silence, by the work cycle in use.
    static int silenceLimitMs(float workCycleSeconds);

private:
    void onLinkLost(int loss, const QString& detail);
    void tryAgain();
    void onReconnectResult(bool connected);
    void onCancel();
    void giveUp(const QString& tip);
    void checkData();

    InformationCenter* m_info;
    CmdDialog* m_cmd;
    std::function<quint64()> m_packetsReceived;

    QTimer m_retryTimer;
    int m_retakes = 0;                 // reconnections the head ended again soon after
    bool m_wasTransmitting = false;
    bool m_recordingStopped = false;
    QElapsedTimer m_connectedFor;      // since the last automatic reconnection

    QTimer m_dataTimer;
    quint64 m_lastCount = 0;
    QElapsedTimer m_sinceData;
    qint64 m_silentSinceMs = 0;        // wall clock of the last data before a silence
};
