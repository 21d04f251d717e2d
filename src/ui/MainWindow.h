#pragma once
// Wires the objects the UI document declares to the workers of the data path.
#include <QObject>
#include <QString>

class PacketRing;
class InformationCenter;
class CmdDialog;
class ShowImage;
class Processing;
class SearchDev;
class UdpReceiver;
class FileSave;
class LinkKeeper;
class NavDisplay;
class HeadSetup;

class MainWindow : public QObject {
    Q_OBJECT
public:
    // `root` is the UI root object in which the named objects are searched.
    // `firstDataPort` is where the data receiver starts looking for a free
    // port; tests move it away from the production 5008.
    explicit MainWindow(QObject* root, QObject* parent = nullptr, quint16 firstDataPort = 5008);
    ~MainWindow() override;

    // False when the document lacks one of the named objects; nothing is
    // wired then and the program must not go on.
    bool isValid() const { return m_valid; }
    QString missingObjects() const { return m_missing; }

    // For tests: the live objects.
    PacketRing* ring() const { return m_ring; }
    Processing* processing() const { return m_processing; }
    UdpReceiver* receiver() const { return m_receiver; }
    FileSave* fileSave() const { return m_fileSave; }
    SearchDev* searchDev() const { return m_searchDev; }
    LinkKeeper* linkKeeper() const { return m_linkKeeper; }
    NavDisplay* navDisplay() const { return m_navDisplay; }
    InformationCenter* info() const { return m_info; }
    HeadSetup* headSetup() const { return m_headSetup; }

private:
    void onConnectStatusChanged();
    // Packets lost on the way to the picture since the last connection.
    void updateLostPackets();
    UdpReceiver* makeReceiver(const QString& address);

    PacketRing* m_ring = nullptr;
    InformationCenter* m_info = nullptr;
    CmdDialog* m_cmd = nullptr;
    Processing* m_processing = nullptr;
    SearchDev* m_searchDev = nullptr;
    ShowImage* m_showImage = nullptr;
    UdpReceiver* m_receiver = nullptr;
    FileSave* m_fileSave = nullptr;
    LinkKeeper* m_linkKeeper = nullptr;
    NavDisplay* m_navDisplay = nullptr;   // optional in the document
    HeadSetup* m_headSetup = nullptr;
    quint64 m_receivedByOldReceivers = 0;   // data datagrams of the receivers replaced

    quint64 m_processingLostAtConnect = 0;
    quint64 m_incompleteAtConnect = 0;
    quint16 m_firstDataPort;
    bool m_valid = false;
    QString m_missing;
};
