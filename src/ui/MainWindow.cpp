#include "MainWindow.h"

#include <QDateTime>
#include <QTimer>

#include <QDebug>
#include <QMetaType>

#include "CmdDialog.h"
#include "FileSave.h"
#include "Globals.h"
#include "HeadSetup.h"
#include "InformationCenter.h"
#include "LinkKeeper.h"
#include "NavDisplay.h"
#include "PackageInfo.h"
#include "PacketRing.h"
#include "Processing.h"
#include "SearchDev.h"
#include "ShowImage.h"
#include "UdpReceiver.h"

MainWindow::MainWindow(QObject* root, QObject* parent, quint16 firstDataPort)
    : QObject(parent)
    , m_firstDataPort(firstDataPort)
{
    // Must be known before any worker emits a header through a queued signal.
    qRegisterMetaType<QvForwardSDK::packageInfo>("packageInfo");

    if (root) {
        m_showImage = root->findChild<ShowImage*>(QStringLiteral("c_cppShowImage"));
        m_cmd = root->findChild<CmdDialog*>(QStringLiteral("c_cppCmdDialog"));
        m_info = root->findChild<InformationCenter*>(QStringLiteral("c_cppInformationCenter"));
        m_navDisplay = root->findChild<NavDisplay*>(QStringLiteral("c_navDisplay"));
    }
    QStringList missing;
    if (!root)
        missing << QStringLiteral("root");
    if (!m_showImage)
        missing << QStringLiteral("c_cppShowImage");
    if (!m_cmd)
        missing << QStringLiteral("c_cppCmdDialog");
    if (!m_info)
        missing << QStringLiteral("c_cppInformationCenter");
    if (!missing.isEmpty()) {
        m_missing = missing.join(QStringLiteral(", "));
        qCritical().noquote() << "主界面文档缺少对象：" << m_missing;
        // The document still owns the command object; leave it to the document.
        m_cmd = nullptr;
        return;
    }
    m_valid = true;

    m_ring = new PacketRing(g_packetLength, kRingSlotCount);

    m_processing = new Processing(m_ring, m_info);
    m_processing->start();

    m_searchDev = new SearchDev(m_info, m_cmd);

    m_receiver = makeReceiver(QStringLiteral("0.0.0.0"));
    connect(m_receiver, &UdpReceiver::sig_rSonarDataPort, this,
            [this](const QString& port) { m_info->setHostUdpPort(port); });
    m_receiver->start();

    connect(m_info, &InformationCenter::connectStatusChanged, this, &MainWindow::onConnectStatusChanged);

    m_fileSave = new FileSave(m_ring, m_info);

    m_linkKeeper = new LinkKeeper(m_info, m_cmd, [this]() {
        return m_receivedByOldReceivers + (m_receiver ? m_receiver->receivedDatagrams() : 0);
    }, this);
    m_headSetup = new HeadSetup(m_info, m_cmd, this);

    connect(m_processing, &Processing::sigUpdatePixmap, m_showImage,
            qOverload<const QImage&, bool, const QRegion&>(&ShowImage::setImage));
    // Pictures are made at the size and view the item shows.
    connect(m_showImage, &ShowImage::viewRequested, m_processing, &Processing::setView);
    m_showImage->announceView();
    connect(m_processing, &Processing::sig_packageInfo, this,
            [this](const QvForwardSDK::packageInfo& header) { m_info->updateFromPacket(header); });
    connect(m_info, &InformationCenter::str_cmdChanged, m_cmd,
            [this]() { m_cmd->sendCmd(m_info->str_cmd()); });
    connect(m_cmd, &CmdDialog::sigClearCmdStr, m_info,
            [this]() { m_info->setStr_cmd(QStringLiteral(" ")); });

    if (m_navDisplay) {
        // Fixes age by the ping shown in playback (replayed in ping time),
        // by the wall clock live.
        InformationCenter* info = m_info;
        m_navDisplay->setClock([info]() {
            if (info->f_fileStatusIsReading(info->m_fileStatus()) && info->dataTime() > 0)
                return info->dataTime();
            return QDateTime::currentMSecsSinceEpoch();
        });
        Processing* processing = m_processing;
        connect(m_navDisplay, &NavDisplay::orientationChanged, this,
                [processing](bool northUp, const Mounting& m) { processing->setOrientation(northUp, m); });
        m_processing->setOrientation(m_navDisplay->northUp(), m_navDisplay->mounting());
        connect(m_navDisplay, &NavDisplay::tip, m_info, &InformationCenter::f_addTip);
        // North-up and the mounting belong to the head too: each head hangs
        // its own way.
        m_headSetup->addDisplayObject(m_navDisplay, {"northUp", "headingOffset", "upsideDown"});
    }

    // The status panel's loss count; polled, since the counters live on workers.
    auto* lostTimer = new QTimer(this);
    connect(lostTimer, &QTimer::timeout, this, &MainWindow::updateLostPackets);
    lostTimer->start(500);
}

void MainWindow::updateLostPackets()
{
    if (!m_processing)
        return;
    const quint64 lapped = m_processing->lostPackets() - m_processingLostAtConnect;
    const quint64 dropped = m_receiver ? m_receiver->droppedOversized() : 0;
    const quint64 incomplete = m_processing->incompleteFramePackets() - m_incompleteAtConnect;
    m_info->setLostPackets(lapped + dropped + incomplete);
}

UdpReceiver* MainWindow::makeReceiver(const QString& address)
{
    auto* receiver = new UdpReceiver(m_ring, address, nullptr, m_firstDataPort);
    // A data socket that cannot be bound leaves the picture dark: tell the
    // operator, and show no port, since none is open any more.
    connect(receiver, &UdpReceiver::sigBindFailed, m_info, &InformationCenter::sigTipsCMD);
    connect(receiver, &UdpReceiver::sigBindFailed, this, [this]() { m_info->setHostUdpPort(QString()); });
    return receiver;
}

void MainWindow::onConnectStatusChanged()
{
    if (!m_info->f_connnectStatusIsConnected(m_info->m_connectStatus()) || !m_receiver)
        return;
    // Losses count from here; the new receiver starts its own count at zero.
    m_processingLostAtConnect = m_processing ? m_processing->lostPackets() : 0;
    m_incompleteAtConnect = m_processing ? m_processing->incompleteFramePackets() : 0;
    m_info->setLostPackets(0);
    // The old socket is closed (its thread joined) before the new one binds.
    m_receiver->stop();
    m_receivedByOldReceivers += m_receiver->receivedDatagrams();
    delete m_receiver;
    m_receiver = makeReceiver(m_info->hostIp());
    connect(m_receiver, &UdpReceiver::sig_rSonarDataPort, this, [this](const QString& port) {
        m_info->setHostUdpPort(port);
        m_cmd->ipAndPortSetting(m_info->hostIp(), m_info->hostUdpPort());
    });
    m_receiver->start();
}

MainWindow::~MainWindow()
{
    // Its timers must not look at the workers being taken down.
    delete m_linkKeeper;
    m_linkKeeper = nullptr;
    delete m_headSetup;
    m_headSetup = nullptr;
    if (m_fileSave) {
        m_fileSave->stop();
        delete m_fileSave;
    }
    if (m_receiver) {
        m_receiver->stop();
        delete m_receiver;
    }
    if (m_processing) {
        m_processing->stop();
        delete m_processing;
    }
    delete m_ring;   // every reader and the writer have stopped
    delete m_searchDev;
    delete m_cmd;    // ends the command connection
}
