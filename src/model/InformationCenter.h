#pragma once
// InformationCenter: the one object through which the Qt Quick UI and the
// native workers share state (properties), requests and reports (signals).
//
// Threads. The object lives in the GUI thread.
//  - Every property getter, discoveryReplyCopy() and the f_...Is... predicates
//    are safe from any thread: scalars are held in atomics, texts and lists in
//    copies guarded by a mutex. A worker may see a value one update old.
//  - Every setter, the f_set... status operations, f_updateMaxRange,
//    updateFromPacket and updateFromDiscoveryReply may be called from any
//    thread: called off the GUI thread they re-post themselves there (queued),
//    so storing the value and the change notification always happen on the
//    GUI thread, in call order. Texts cross threads only as unshared copies.
//  - Signals may be emitted from any thread; GUI-thread receivers get them queued.
//  - f_setSaveFileNameToClipboard and f_getHostIpAddrs belong to the GUI thread.
//
// Write rule of every setter: compare with the stored value, store and notify
// only on a change; float and double compare fuzzily (0 equals only 0).
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "DiscoveryReply.h"
#include "PackageInfo.h"

namespace ColorTable {
Q_NAMESPACE
// Colour tables by index; the image picks its table by switchColor, so the
// colorTable property (which holds noTable) drives nothing.
enum colorName {
    orange = 0,
    red = 1,
    green = 2,
    blue = 3,
    blueYellow = 4,
    blackRedGreen = 5,
    noTable = 6
};
Q_ENUM_NS(colorName)
} // namespace ColorTable

class InformationCenter : public QObject {
    Q_OBJECT
    // Properties, in their declared order.
    Q_PROPERTY(quint8 packType READ packType WRITE setPackType NOTIFY packTypeChanged)
    Q_PROPERTY(quint8 dataWidth READ dataWidth WRITE setDataWidth NOTIFY dataWidthChanged)
    Q_PROPERTY(quint32 packTime1 READ packTime1 WRITE setPackTime1 NOTIFY packTime1Changed)
    Q_PROPERTY(quint16 packTime2 READ packTime2 WRITE setPackTime2 NOTIFY packTime2Changed)
    Q_PROPERTY(quint16 numPerRow READ numPerRow WRITE setNumPerRow NOTIFY numPerRowChanged)
    Q_PROPERTY(quint16 numPerCol READ numPerCol WRITE setNumPerCol NOTIFY numPerColChanged)
    Q_PROPERTY(quint16 rowNumPerPack READ rowNumPerPack WRITE setRowNumPerPack NOTIFY rowNumPerPackChanged)
    Q_PROPERTY(quint16 rowSerialNum READ rowSerialNum WRITE setRowSerialNum NOTIFY rowSerialNumChanged)
    Q_PROPERTY(quint16 packSerialNum READ packSerialNum WRITE setPackSerialNum NOTIFY packSerialNumChanged)
    Q_PROPERTY(quint16 packNumPerFrame READ packNumPerFrame WRITE setPackNumPerFrame NOTIFY packNumPerFrameChanged)
    Q_PROPERTY(quint32 frameSerialNum READ frameSerialNum WRITE setFrameSerialNum NOTIFY frameSerialNumChanged)
    Q_PROPERTY(QString deviceName READ deviceName WRITE setDeviceName NOTIFY deviceNameChanged)
    Q_PROPERTY(quint8 workMode READ workMode WRITE setWorkMode NOTIFY workModeChanged)
    Q_PROPERTY(float acousticVelocity READ acousticVelocity WRITE setAcousticVelocity NOTIFY acousticVelocityChanged)
    Q_PROPERTY(quint32 dataHeight READ dataHeight WRITE setDataHeight NOTIFY dataHeightChanged)
    Q_PROPERTY(float maxDist READ maxDist WRITE setMaxDist NOTIFY maxDistChanged)
    Q_PROPERTY(float distReso READ distReso WRITE setDistReso NOTIFY distResoChanged)
    Q_PROPERTY(float horAngleReso READ horAngleReso WRITE setHorAngleReso NOTIFY horAngleResoChanged)
    Q_PROPERTY(float verAngleReso READ verAngleReso WRITE setVerAngleReso NOTIFY verAngleResoChanged)
    Q_PROPERTY(float longitude READ longitude WRITE setLongitude NOTIFY longitudeChanged)
    Q_PROPERTY(float latitude READ latitude WRITE setLatitude NOTIFY latitudeChanged)
    Q_PROPERTY(float altitude READ altitude WRITE setAltitude NOTIFY altitudeChanged)
    Q_PROPERTY(float status READ status WRITE setStatus NOTIFY statusChanged)
    Q_PROPERTY(float yaw READ yaw WRITE setYaw NOTIFY yawChanged)
    Q_PROPERTY(float pitch READ pitch WRITE setPitch NOTIFY pitchChanged)
    Q_PROPERTY(float roll READ roll WRITE setRoll NOTIFY rollChanged)
    Q_PROPERTY(float speed READ speed WRITE setSpeed NOTIFY speedChanged)
    Q_PROPERTY(float direction READ direction WRITE setDirection NOTIFY directionChanged)
    Q_PROPERTY(quint8 syncModel READ syncModel WRITE setSyncModel NOTIFY syncModelChanged)
    Q_PROPERTY(float workCycle READ workCycle WRITE setWorkCycle NOTIFY workCycleChanged)
    Q_PROPERTY(quint8 power READ power WRITE setPower NOTIFY powerChanged)
    Q_PROPERTY(quint8 sigModel READ sigModel WRITE setSigModel NOTIFY sigModelChanged)
    Q_PROPERTY(quint8 TVGSet READ TVGSet WRITE setTVGSet NOTIFY TVGSetChanged)
    Q_PROPERTY(quint32 syncDelay READ syncDelay WRITE setSyncDelay NOTIFY syncDelayChanged)
    Q_PROPERTY(quint8 windowFunc READ windowFunc WRITE setWindowFunc NOTIFY windowFuncChanged)
    Q_PROPERTY(float TVGA READ TVGA WRITE setTVGA NOTIFY TVGAChanged)
    Q_PROPERTY(float TVGB READ TVGB WRITE setTVGB NOTIFY TVGBChanged)
    Q_PROPERTY(float TVGC READ TVGC WRITE setTVGC NOTIFY TVGCChanged)
    Q_PROPERTY(quint8 brightness READ brightness WRITE setBrightness NOTIFY brightnessChanged)
    Q_PROPERTY(quint8 dynImprove READ dynImprove WRITE setDynImprove NOTIFY dynImproveChanged)
    Q_PROPERTY(quint8 blank READ blank WRITE setBlank NOTIFY blankChanged)
    Q_PROPERTY(float press READ press WRITE setPress NOTIFY pressChanged)
    Q_PROPERTY(float temp1 READ temp1 WRITE setTemp1 NOTIFY temp1Changed)
    Q_PROPERTY(float temp2 READ temp2 WRITE setTemp2 NOTIFY temp2Changed)
    Q_PROPERTY(quint64 utcTime READ utcTime WRITE setUtcTime NOTIFY utcTimeChanged)
    Q_PROPERTY(float gamma READ gamma WRITE setGamma NOTIFY gammaChanged)
    Q_PROPERTY(quint8 workModeNum READ workModeNum WRITE setWorkModeNum NOTIFY workModeNumChanged)
    Q_PROPERTY(float maxRange READ maxRange WRITE setMaxRange NOTIFY maxRangeChanged)
    Q_PROPERTY(int brightnessBase READ brightnessBase WRITE setBrightnessBase NOTIFY brightnessBaseChanged)
    Q_PROPERTY(QStringList searchedNameAndIp READ searchedNameAndIp WRITE setSearchedNameAndIp NOTIFY searchedNameAndIpChanged)
    Q_PROPERTY(InformationCenter::UserStatus m_userStatus READ m_userStatus WRITE setM_userStatus NOTIFY userStatusChanged)
    Q_PROPERTY(InformationCenter::FileStatus m_fileStatus READ m_fileStatus WRITE setM_fileStatus NOTIFY fileStatusChanged)
    Q_PROPERTY(InformationCenter::ConnectStatus m_connectStatus READ m_connectStatus WRITE setM_connectStatus NOTIFY connectStatusChanged)
    Q_PROPERTY(QString hostIp READ hostIp WRITE setHostIp NOTIFY hostIpChanged)
    Q_PROPERTY(QString hostUdpPort READ hostUdpPort WRITE setHostUdpPort NOTIFY hostUdpPortChanged)
    Q_PROPERTY(QString dstIp READ dstIp WRITE setDstIp NOTIFY dstIpChanged)
    Q_PROPERTY(ColorTable::colorName colorTable READ colorTable WRITE setColorTable NOTIFY colorTableChanged)
    Q_PROPERTY(QStringList supportWorkModel READ supportWorkModel WRITE setSupportWorkModel NOTIFY supportWorkModelChanged)
    Q_PROPERTY(bool isClearTargetList READ isClearTargetList WRITE setIsClearTargetList NOTIFY isClearTargetListChanged)
    Q_PROPERTY(QStringList BluetoothList READ BluetoothList WRITE setBluetoothList NOTIFY BluetoothListChanged)
    Q_PROPERTY(QString BluetoothName READ BluetoothName WRITE setBluetoothName NOTIFY BluetoothNameChanged)
    Q_PROPERTY(bool connectBluetooth READ connectBluetooth WRITE setConnectBluetooth NOTIFY connectBluetoothChanged)
    Q_PROPERTY(bool connectOK READ connectOK WRITE setConnectOK NOTIFY connectOKChanged)
    Q_PROPERTY(bool findBlueTooth READ findBlueTooth WRITE setFindBlueTooth NOTIFY findBlueToothChanged)
    Q_PROPERTY(QString str_cmd READ str_cmd WRITE setStr_cmd NOTIFY str_cmdChanged)
    Q_PROPERTY(bool isUpata READ isUpata WRITE setIsUpata NOTIFY isUpataChanged)
    Q_PROPERTY(bool visitInside READ visitInside WRITE setVisitInside NOTIFY visitInsideChanged)
    Q_PROPERTY(QString showInside READ showInside WRITE setShowInside NOTIFY showInsideChanged)
    Q_PROPERTY(bool isStart READ isStart WRITE setIsStart NOTIFY isStartChanged)
    Q_PROPERTY(int switchColor READ switchColor WRITE setSwitchColor NOTIFY switchColorChanged)
    Q_PROPERTY(double removeAngle READ removeAngle WRITE setRemoveAngle NOTIFY removeAngleChanged)
    Q_PROPERTY(bool isWholeOrHalf READ isWholeOrHalf WRITE setIsWholeOrHalf NOTIFY isWholeOrHalfChanged)
    Q_PROPERTY(bool isReturnCenter READ isReturnCenter WRITE setIsReturnCenter NOTIFY isReturnCenterChanged)
    Q_PROPERTY(bool isStartOK READ isStartOK WRITE setIsStartOK NOTIFY isStartOKChanged)
    Q_PROPERTY(bool versionReturn READ versionReturn WRITE setVersionReturn NOTIFY versionReturnChanged)
    Q_PROPERTY(bool cmdWaitOK READ cmdWaitOK WRITE setCmdWaitOK NOTIFY cmdWaitOKChanged)
    Q_PROPERTY(float trx25DDirectionAngle READ trx25DDirectionAngle WRITE setTrx25DDirectionAngle NOTIFY trx25DDirectionAngleChanged)
    Q_PROPERTY(float doaFreq READ doaFreq WRITE setDoaFreq NOTIFY doaFreqChanged)
    Q_PROPERTY(float doaFregValue READ doaFregValue WRITE setDoaFregValue NOTIFY doaFregValueChanged)
    Q_PROPERTY(float doa READ doa WRITE setDoa NOTIFY doaChanged)
    Q_PROPERTY(float doaValue READ doaValue WRITE setDoaValue NOTIFY doaValueChanged)
    Q_PROPERTY(double targetGamma READ targetGamma WRITE setTargetGamma NOTIFY targetGammaChanged)
    Q_PROPERTY(bool reset READ reset WRITE setReset NOTIFY resetChanged)
    Q_PROPERTY(float realFc READ realFc WRITE setRealFc NOTIFY realFcChanged)
    Q_PROPERTY(double removeAngle2 READ removeAngle2 WRITE setRemoveAngle2 NOTIFY removeAngle2Changed)
    Q_PROPERTY(double scale READ scale WRITE setScale NOTIFY scaleChanged)
    Q_PROPERTY(double offest READ offest WRITE setOffest NOTIFY offestChanged)
    Q_PROPERTY(bool isMirrorHor READ isMirrorHor WRITE setIsMirrorHor NOTIFY isMirrorHorChanged)
    Q_PROPERTY(bool isMirrorVec READ isMirrorVec WRITE setIsMirrorVec NOTIFY isMirrorVecChanged)
    Q_PROPERTY(bool isDBToMP4 READ isDBToMP4 WRITE setIsDBToMP4 NOTIFY isDBToMP4Changed)
    Q_PROPERTY(qint64 dataTime READ dataTime WRITE setDataTime NOTIFY dataTimeChanged)
    Q_PROPERTY(quint8 autoNegotiation READ autoNegotiation WRITE setAutoNegotiation NOTIFY autoNegotiationChanged)
    // Data packets lost since the last connection: receiver drops, ring
    // lapping and packets of frames that never completed.
    Q_PROPERTY(quint64 lostPackets READ lostPackets WRITE setLostPackets NOTIFY lostPacketsChanged)
    // True once the connected head's own settings are in the model (from its
    // data headers); false from each change of connection and while a
    // recording plays, when the model holds placeholders or a file's values.
    // Controls that command the head build nothing from the model until then.
    Q_PROPERTY(bool headSettingsKnown READ headSettingsKnown WRITE setHeadSettingsKnown NOTIFY headSettingsKnownChanged)
    // The connection to the head was lost and is being opened again by itself.
    Q_PROPERTY(bool reconnecting READ reconnecting WRITE setReconnecting NOTIFY reconnectingChanged)
    // The head was told to transmit but no data has arrived for a while.
    Q_PROPERTY(bool dataSilent READ dataSilent WRITE setDataSilent NOTIFY dataSilentChanged)

public:
    enum class UserStatus { Plus = 0, Pro = 1, Lite = 2 };
    Q_ENUM(UserStatus)
    enum class FileStatus { None = 0, Reading = 1, Saving = 2 };
    Q_ENUM(FileStatus)
    enum class ConnectStatus { None = 0, TryConnect = 1, Connected = 2 };
    Q_ENUM(ConnectStatus)

    explicit InformationCenter(QObject* parent = nullptr);
    ~InformationCenter() override;

    // Getters (any thread).
    quint8 packType() const;
    quint8 dataWidth() const;
    quint32 packTime1() const;
    quint16 packTime2() const;
    quint16 numPerRow() const;
    quint16 numPerCol() const;
    quint16 rowNumPerPack() const;
    quint16 rowSerialNum() const;
    quint16 packSerialNum() const;
    quint16 packNumPerFrame() const;
    quint32 frameSerialNum() const;
    QString deviceName() const;
    quint8 workMode() const;
    float acousticVelocity() const;
    quint32 dataHeight() const;
    float maxDist() const;
    float distReso() const;
    float horAngleReso() const;
    float verAngleReso() const;
    float longitude() const;
    float latitude() const;
    float altitude() const;
    float status() const;
    float yaw() const;
    float pitch() const;
    float roll() const;
    float speed() const;
    float direction() const;
    quint8 syncModel() const;
    float workCycle() const;
    quint8 power() const;
    quint8 sigModel() const;
    quint8 TVGSet() const;
    quint32 syncDelay() const;
    quint8 windowFunc() const;
    float TVGA() const;
    float TVGB() const;
    float TVGC() const;
    quint8 brightness() const;
    quint8 dynImprove() const;
    quint8 blank() const;
    float press() const;
    float temp1() const;
    float temp2() const;
    quint64 utcTime() const;
    float gamma() const;
    quint8 workModeNum() const;
    float maxRange() const;
    int brightnessBase() const;
    QStringList searchedNameAndIp() const;
    InformationCenter::UserStatus m_userStatus() const;
    InformationCenter::FileStatus m_fileStatus() const;
    InformationCenter::ConnectStatus m_connectStatus() const;
    QString hostIp() const;
    QString hostUdpPort() const;
    QString dstIp() const;
    ColorTable::colorName colorTable() const;
    QStringList supportWorkModel() const;
    bool isClearTargetList() const;
    QStringList BluetoothList() const;
    QString BluetoothName() const;
    bool connectBluetooth() const;
    bool connectOK() const;
    bool findBlueTooth() const;
    QString str_cmd() const;
    bool isUpata() const;
    bool visitInside() const;
    QString showInside() const;
    bool isStart() const;
    int switchColor() const;
    double removeAngle() const;
    bool isWholeOrHalf() const;
    bool isReturnCenter() const;
    bool isStartOK() const;
    bool versionReturn() const;
    bool cmdWaitOK() const;
    float trx25DDirectionAngle() const;
    float doaFreq() const;
    float doaFregValue() const;
    float doa() const;
    float doaValue() const;
    double targetGamma() const;
    bool reset() const;
    float realFc() const;
    double removeAngle2() const;
    double scale() const;
    double offest() const;
    bool isMirrorHor() const;
    bool isMirrorVec() const;
    bool isDBToMP4() const;
    qint64 dataTime() const;
    quint8 autoNegotiation() const;
    quint64 lostPackets() const;
    bool headSettingsKnown() const;
    bool reconnecting() const;
    bool dataSilent() const;

    // Setters (any thread; applied on the GUI thread). setHorAngleReso
    // multiplies a value below 3.0 by numPerRow while packType is 0;
    // setStr_cmd leaves " " stored after notifying, so the same command
    // text written again is again a change.
    void setPackType(quint8 v);
    void setDataWidth(quint8 v);
    void setPackTime1(quint32 v);
    void setPackTime2(quint16 v);
    void setNumPerRow(quint16 v);
    void setNumPerCol(quint16 v);
    void setRowNumPerPack(quint16 v);
    void setRowSerialNum(quint16 v);
    void setPackSerialNum(quint16 v);
    void setPackNumPerFrame(quint16 v);
    void setFrameSerialNum(quint32 v);
    void setDeviceName(const QString& v);
    void setWorkMode(quint8 v);
    void setAcousticVelocity(float v);
    void setDataHeight(quint32 v);
    void setMaxDist(float v);
    void setDistReso(float v);
    void setHorAngleReso(float v);
    void setVerAngleReso(float v);
    void setLongitude(float v);
    void setLatitude(float v);
    void setAltitude(float v);
    void setStatus(float v);
    void setYaw(float v);
    void setPitch(float v);
    void setRoll(float v);
    void setSpeed(float v);
    void setDirection(float v);
    void setSyncModel(quint8 v);
    void setWorkCycle(float v);
    void setPower(quint8 v);
    void setSigModel(quint8 v);
    void setTVGSet(quint8 v);
    void setSyncDelay(quint32 v);
    void setWindowFunc(quint8 v);
    void setTVGA(float v);
    void setTVGB(float v);
    void setTVGC(float v);
    void setBrightness(quint8 v);
    void setDynImprove(quint8 v);
    void setBlank(quint8 v);
    void setPress(float v);
    void setTemp1(float v);
    void setTemp2(float v);
    void setUtcTime(quint64 v);
    void setGamma(float v);
    void setWorkModeNum(quint8 v);
    void setMaxRange(float v);
    void setBrightnessBase(int v);
    void setSearchedNameAndIp(const QStringList& v);
    void setM_userStatus(InformationCenter::UserStatus v);
    void setM_fileStatus(InformationCenter::FileStatus v);
    void setM_connectStatus(InformationCenter::ConnectStatus v);
    void setHostIp(const QString& v);
    void setHostUdpPort(const QString& v);
    void setDstIp(const QString& v);
    void setColorTable(ColorTable::colorName v);
    void setSupportWorkModel(const QStringList& v);
    void setIsClearTargetList(bool v);
    void setBluetoothList(const QStringList& v);
    void setBluetoothName(const QString& v);
    void setConnectBluetooth(bool v);
    void setConnectOK(bool v);
    void setFindBlueTooth(bool v);
    void setStr_cmd(const QString& v);
    void setIsUpata(bool v);
    void setVisitInside(bool v);
    void setShowInside(const QString& v);
    void setIsStart(bool v);
    void setSwitchColor(int v);
    void setRemoveAngle(double v);
    void setIsWholeOrHalf(bool v);
    void setIsReturnCenter(bool v);
    void setIsStartOK(bool v);
    void setVersionReturn(bool v);
    void setCmdWaitOK(bool v);
    void setTrx25DDirectionAngle(float v);
    void setDoaFreq(float v);
    void setDoaFregValue(float v);
    void setDoa(float v);
    void setDoaValue(float v);
    void setTargetGamma(double v);
    void setReset(bool v);
    void setRealFc(float v);
    void setRemoveAngle2(double v);
    void setScale(double v);
    void setOffest(double v);
    void setIsMirrorHor(bool v);
    void setIsMirrorVec(bool v);
    void setIsDBToMP4(bool v);
    void setDataTime(qint64 v);
    void setAutoNegotiation(quint8 v);
    void setLostPackets(quint64 v);
    void setHeadSettingsKnown(bool v);
    void setReconnecting(bool v);
    void setDataSilent(bool v);

    // Record of the head last connected to (any thread); zero before the first connection.
    DiscoveryReply discoveryReplyCopy() const;

    // Bulk updates from the native parts (any thread; applied on the GUI thread).
    // Copies every mirrored header field into its property by the write rule.
    void updateFromPacket(const QvForwardSDK::packageInfo& header);
    // Keeps the record and takes device name, work modes, largest range of
    // mode 0, brightness base from it; work mode back to 0.
    void updateFromDiscoveryReply(const DiscoveryReply& record);

    // Predicates on a status value the caller passes (any thread).
    Q_INVOKABLE bool f_userStatusIsPlus(InformationCenter::UserStatus inUserStatus) const;
    Q_INVOKABLE bool f_userStatusIsPro(InformationCenter::UserStatus inUserStatus) const;
    Q_INVOKABLE bool f_userStatusIsLite(InformationCenter::UserStatus inUserStatus) const;
    Q_INVOKABLE bool f_filestatusIsNone(InformationCenter::FileStatus inFilestatus) const;
    Q_INVOKABLE bool f_fileStatusIsReading(InformationCenter::FileStatus inFilestatus) const;
    Q_INVOKABLE bool f_fileStatusIsSaving(InformationCenter::FileStatus inFilestatus) const;
    Q_INVOKABLE bool f_connectStatusIsNone(InformationCenter::ConnectStatus inConnectStatus) const;
    Q_INVOKABLE bool f_connectStatusIsTryConnect(InformationCenter::ConnectStatus inConnectStatus) const;
    Q_INVOKABLE bool f_connnectStatusIsConnected(InformationCenter::ConnectStatus inConnectStatus) const;

    // Status transitions: store and notify always, even without a change
    // (any thread; applied on the GUI thread).
    Q_INVOKABLE void f_setFileStatusNone();
    Q_INVOKABLE void f_setFileStatusReading();
    Q_INVOKABLE void f_setFileStatusSaving();
    Q_INVOKABLE void f_setConnectStatusNone();
    Q_INVOKABLE void f_setConnectStatusTryConnect();
    Q_INVOKABLE void f_setConnectStatusConnected();

    // Puts "<deviceName>_<yyyyMMdd>_" on the clipboard (GUI thread).
    Q_INVOKABLE void f_setSaveFileNameToClipboard();
    // IPv4 addresses of every interface, loopback included, as dotted text.
    Q_INVOKABLE QStringList f_getHostIpAddrs() const;
    // maxRange <- largest range of work mode inWorkModel (0..7) of the kept
    // record; any other index changes nothing.
    Q_INVOKABLE void f_updateMaxRange(int inWorkModel);

    // Tips in the language in use (TipText.h): a tip is emitted through
    // addTip (or sigTipsCMD(Tips::text(...))) as its source form, and the
    // footer keeps that form to show it again after a language switch.
    // Emits sigTipsCMD with the tip in the language in use (any thread).
    Q_INVOKABLE void f_addTip(const QString& inForm);
    // One translatable piece of a tip: translation context and source text.
    Q_INVOKABLE QString f_tipSource(const QString& inContext, const QString& inText) const;
    // The source form behind a tip text that arrived on sigTipsCMD.
    Q_INVOKABLE QString f_tipSourceOf(const QString& inShown) const;
    // A source form in the language in use now.
    Q_INVOKABLE QString f_tipDisplay(const QString& inForm) const;

signals:
    void sigReadFile(QString inFileName);
    void sigStopReadFile();
    void sigTotalFrame(QString inTotalFrame);
    void sigCurFrame(QString inCurFrame);
    void sigReadFileRate(double inRate);
    void sigPause(bool inPauseOrNot);
    void sigGotoFrame(int inFrame);
    void sigSaveFile(QString inFileName);
    void sigStopSaveFile();
    void sigCreateSearchThread(bool inCreateSearchThread);
    void sigSearching(bool inSearcing);
    void sigConnecting(bool inConnecting, QString inIp);
    void sigTryConnectFailed(QString inMsg);
    void sigTipsDialog(QString inTitle, QString inMsg);
    void sigTipsCMD(QString inMsg);
    void sigDBToMP4(QStringList inFileName);
    void sigDBToMP4ChangedRatio(double inRatio);
    void sigStopDBToMP4();
    void packTypeChanged();
    void dataWidthChanged();
    void packTime1Changed();
    void packTime2Changed();
    void numPerRowChanged();
    void numPerColChanged();
    void rowNumPerPackChanged();
    void rowSerialNumChanged();
    void packSerialNumChanged();
    void packNumPerFrameChanged();
    void frameSerialNumChanged();
    void deviceNameChanged();
    void workModeChanged();
    void acousticVelocityChanged();
    void dataHeightChanged();
    void maxDistChanged();
    void distResoChanged();
    void horAngleResoChanged();
    void verAngleResoChanged();
    void longitudeChanged();
    void latitudeChanged();
    void altitudeChanged();
    void statusChanged();
    void yawChanged();
    void pitchChanged();
    void rollChanged();
    void speedChanged();
    void directionChanged();
    void syncModelChanged();
    void workCycleChanged();
    void powerChanged();
    void sigModelChanged();
    void TVGSetChanged();
    void syncDelayChanged();
    void windowFuncChanged();
    void TVGAChanged();
    void TVGBChanged();
    void TVGCChanged();
    void brightnessChanged();
    void dynImproveChanged();
    void blankChanged();
    void pressChanged();
    void temp1Changed();
    void temp2Changed();
    void utcTimeChanged();
    void gammaChanged();
    void workModeNumChanged();
    void devIpChanged();
    void maxRangeChanged();
    void brightnessBaseChanged();
    void searchedNameAndIpChanged();
    void userStatusChanged();
    void fileStatusChanged();
    void connectStatusChanged();
    void hostIpChanged();
    void hostUdpPortChanged();
    void dstIpChanged();
    void colorTableChanged();
    void arcCountChanged();
    void chordCountChanged();
    void supportWorkModelChanged();
    void screenCaptureChanged();
    void screenCaptureingChanged();
    void realDistanceChanged();
    void squareLengthChanged();
    void imageWidthChanged();
    void targetDistanceChanged();
    void isClearTargetListChanged();
    void BluetoothListChanged();
    void BluetoothNameChanged();
    void connectBluetoothChanged();
    void connectOKChanged();
    void findBlueToothChanged();
    void bluetoothDevice(QString name);
    void bluetoothDeviceClear();
    void connectSuccess();
    void disconnectChanged();
    void str_cmdChanged();
    void isUpataChanged();
    void visitInsideChanged();
    void showInsideChanged();
    void isStartChanged();
    void switchColorChanged();
    void removeAngleChanged();
    void isWholeOrHalfChanged();
    void isReturnCenterChanged();
    void isStartOKChanged();
    void versionReturnChanged();
    void cmdWaitOKChanged();
    void trx25DDirectionAngleChanged();
    void doaFreqChanged();
    void doaFregValueChanged();
    void doaChanged();
    void doaValueChanged();
    void targetGammaChanged();
    void resetChanged();
    void clearImageBuffer();
    void enforcementStartBtn(bool inChecked);
    void sigBrightnessOffset(int inOffset);
    void realFcChanged();
    void sigFindTo();
    void removeAngle2Changed();
    void scaleChanged();
    void offestChanged();
    void isMirrorHorChanged();
    void isMirrorVecChanged();
    void isDBToMP4Changed();
    void dataTimeChanged();
    void autoNegotiationChanged();
    void lostPacketsChanged();
    void headSettingsKnownChanged();
    void reconnectingChanged();
    void dataSilentChanged();
    // The operator gave up the automatic reconnection (the connect button).
    void sigCancelReconnect();

private slots:
    // Runs, on the GUI thread, the writes that other threads queued.
    void applyPendingWrites();

private:
    bool onGuiThread() const;
    // Queues a write made off the GUI thread. One std::mutex carries every
    // value across threads (visible to ThreadSanitizer, unlike Qt's own
    // event-queue locking); the queued call only says "drain now".
    void postToGuiThread(std::function<void()> write);
    void storeFileStatus(FileStatus s);
    void storeConnectStatus(ConnectStatus s);

    std::mutex m_pendingMutex;
    std::vector<std::function<void()>> m_pendingWrites;

    // Guards every QString / QStringList value below and discoveryReplyCopy.
    mutable QMutex m_textMutex;
    DiscoveryReply m_discoveryReplyCopy;

    // Property values, written only on the GUI thread.
    std::atomic<quint8> v_packType{0};
    std::atomic<quint8> v_dataWidth{0};
    std::atomic<quint32> v_packTime1{0};
    std::atomic<quint16> v_packTime2{0};
    std::atomic<quint16> v_numPerRow{0};
    std::atomic<quint16> v_numPerCol{0};
    std::atomic<quint16> v_rowNumPerPack{0};
    std::atomic<quint16> v_rowSerialNum{0};
    std::atomic<quint16> v_packSerialNum{0};
    std::atomic<quint16> v_packNumPerFrame{0};
    std::atomic<quint32> v_frameSerialNum{0};
    QString v_deviceName;
    std::atomic<quint8> v_workMode{0};
    std::atomic<float> v_acousticVelocity{0};
    std::atomic<quint32> v_dataHeight{0};
    std::atomic<float> v_maxDist{1.0f};
    std::atomic<float> v_distReso{0};
    std::atomic<float> v_horAngleReso{0};
    std::atomic<float> v_verAngleReso{0};
    std::atomic<float> v_longitude{0};
    std::atomic<float> v_latitude{0};
    std::atomic<float> v_altitude{0};
    std::atomic<float> v_status{0};
    std::atomic<float> v_yaw{0};
    std::atomic<float> v_pitch{0};
    std::atomic<float> v_roll{0};
    std::atomic<float> v_speed{0};
    std::atomic<float> v_direction{0};
    std::atomic<quint8> v_syncModel{0};
    std::atomic<float> v_workCycle{0};
    std::atomic<quint8> v_power{0};
    std::atomic<quint8> v_sigModel{0};
    std::atomic<quint8> v_TVGSet{0};
    std::atomic<quint32> v_syncDelay{0};
    std::atomic<quint8> v_windowFunc{0};
    std::atomic<float> v_TVGA{0};
    std::atomic<float> v_TVGB{0};
    std::atomic<float> v_TVGC{0};
    std::atomic<quint8> v_brightness{0};
    std::atomic<quint8> v_dynImprove{0};
    std::atomic<quint8> v_blank{1};
    std::atomic<float> v_press{0};
    std::atomic<float> v_temp1{0};
    std::atomic<float> v_temp2{0};
    std::atomic<quint64> v_utcTime{0};
    std::atomic<float> v_gamma{0};
    std::atomic<quint8> v_workModeNum{1};
    std::atomic<float> v_maxRange{150.0f};
    std::atomic<int> v_brightnessBase{16};
    QStringList v_searchedNameAndIp;
    std::atomic<InformationCenter::UserStatus> v_m_userStatus{InformationCenter::UserStatus::Pro};
    std::atomic<InformationCenter::FileStatus> v_m_fileStatus{InformationCenter::FileStatus::None};
    std::atomic<InformationCenter::ConnectStatus> v_m_connectStatus{InformationCenter::ConnectStatus::None};
    QString v_hostIp{QStringLiteral("127.0.0.1")};
    QString v_hostUdpPort{QStringLiteral("5008")};
    QString v_dstIp{QStringLiteral("192.168.1.100")};
    std::atomic<ColorTable::colorName> v_colorTable{ColorTable::colorName(6)};
    QStringList v_supportWorkModel;
    std::atomic<bool> v_isClearTargetList{false};
    QStringList v_BluetoothList;
    QString v_BluetoothName;
    std::atomic<bool> v_connectBluetooth{false};
    std::atomic<bool> v_connectOK{false};
    std::atomic<bool> v_findBlueTooth{false};
    QString v_str_cmd;
    std::atomic<bool> v_isUpata{false};
    std::atomic<bool> v_visitInside{false};
    QString v_showInside{QStringLiteral(" ")};
    std::atomic<bool> v_isStart{false};
    std::atomic<int> v_switchColor{0};
    std::atomic<double> v_removeAngle{0.0};
    std::atomic<bool> v_isWholeOrHalf{true};
    std::atomic<bool> v_isReturnCenter{false};
    std::atomic<bool> v_isStartOK{false};
    std::atomic<bool> v_versionReturn{false};
    std::atomic<bool> v_cmdWaitOK{false};
    std::atomic<float> v_trx25DDirectionAngle{0};
    std::atomic<float> v_doaFreq{0};
    std::atomic<float> v_doaFregValue{0};
    std::atomic<float> v_doa{0};
    std::atomic<float> v_doaValue{0};
    std::atomic<double> v_targetGamma{1.0};
    std::atomic<bool> v_reset{false};
    std::atomic<float> v_realFc{0};
    std::atomic<double> v_removeAngle2{65535.0};
    std::atomic<double> v_scale{0.015};
    std::atomic<double> v_offest{0.0};
    std::atomic<bool> v_isMirrorHor{false};
    std::atomic<bool> v_isMirrorVec{false};
    std::atomic<bool> v_isDBToMP4{false};
    std::atomic<qint64> v_dataTime{0};
    std::atomic<quint8> v_autoNegotiation{0};
    std::atomic<quint64> v_lostPackets{0};
    std::atomic<bool> v_headSettingsKnown{false};
    std::atomic<bool> v_reconnecting{false};
    std::atomic<bool> v_dataSilent{false};
};
