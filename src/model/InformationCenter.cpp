/*
 * Keeps one shared set of current values (packet header fields, connection and file status, texts,
 * the last discovery reply) that threads read directly, while changes are made only on the thread
 * the object lives in. A setter called elsewhere queues itself through postToGuiThread, and
 * applyPendingWrites later runs the queued writes in order. On its own thread a setter usually
 * compares, stores and then emits its change signal. Scalars are read with a plain load, while
 * texts and the reply record sit behind m_textMutex. The bulk updates take a whole header or reply
 * apart and pass it through the same setters, so the order of their calls matters.
 */
#include "InformationCenter.h"
#include "TipText.h"

#include <QClipboard>
#include <QDate>
#include <QDebug>
#include <QGuiApplication>
#include <QHostAddress>
#include <QMetaObject>
#include <QMutexLocker>
#include <QNetworkInterface>
#include <QThread>
#include <cmath>

namespace {

// Integers, booleans and enumerations compare exactly.
template <typename T>
bool sameValue(T a, T b)
{
    return a == b;
}

// Fuzzy: equal when |a - b| * 1e5 <= min(|a|, |b|), so 0 equals only 0.
bool sameValue(float a, float b)
{
    // With 1500 stored, 1500.01 gives 0.01 * 1e5 = 1000, which is below 1500, so it counts as the
    // same; 1500.02 gives about 2000 and counts as a change. NaN makes the comparison false, so a
    // NaN written again is a change each time.
    return std::fabs(a - b) * 100000.f <= std::fmin(std::fabs(a), std::fabs(b));
}

// Same rule for double with the factor 1e12.
bool sameValue(double a, double b)
{
    // Around 0.015 a difference of up to 1.5e-14 is taken as equal. Without this overload a double
    // would fall to the exact template above.
    return std::fabs(a - b) * 1000000000000. <= std::fmin(std::fabs(a), std::fabs(b));
}

// A name field of n bytes, taken as UTF-8 up to the first zero byte.
QString nameField(const unsigned char* field, std::size_t n)
{
    std::size_t len = 0;
    // The bound is tested before the byte is read, so a full field without a terminator ends at n
    // and nothing past it is touched.
    while (len < n && field[len] != 0)
        ++len;
    return QString::fromUtf8(reinterpret_cast<const char*>(field), static_cast<qsizetype>(len));
}

// Texts handed to or from another thread are unshared copies, so that no
// reference count is shared across threads.
QString detachedCopy(const QString& s)
{
    // Building from pointer and length allocates a new buffer, where a plain QString copy would
    // only raise the reference count. The null test keeps a null string null; the constructor
    // would turn it into an empty one.
    return s.isNull() ? QString() : QString(s.constData(), s.size());
}

// A plain list copy would share the list's buffer and also the buffer of each string in it, so the
// list is rebuilt string by string.
QStringList detachedCopy(const QStringList& list)
{
    QStringList out;
    out.reserve(list.size());
    for (const QString& s : list)
        out.append(detachedCopy(s));
    return out;
}

// Fallback that lets IC_ON_GUI_THREAD treat every argument type alike: the two overloads above win
// for QString and QStringList, and everything else is copied by value. A new type that shares data
// by reference count needs its own overload here.
template <typename T>
T detachedCopy(const T& v)
{
    return v;
}

} // namespace

// Plain properties. Scalars: type, name, setter suffix.
#define IC_SCALAR_PROPERTIES(X) \
    X(quint8, packType, PackType) \
    X(quint8, dataWidth, DataWidth) \
    X(quint32, packTime1, PackTime1) \
    X(quint16, packTime2, PackTime2) \
    X(quint16, numPerRow, NumPerRow) \
    X(quint16, numPerCol, NumPerCol) \
    X(quint16, rowNumPerPack, RowNumPerPack) \
    X(quint16, rowSerialNum, RowSerialNum) \
    X(quint16, packSerialNum, PackSerialNum) \
    X(quint16, packNumPerFrame, PackNumPerFrame) \
    X(quint32, frameSerialNum, FrameSerialNum) \
    X(quint8, workMode, WorkMode) \
    X(float, acousticVelocity, AcousticVelocity) \
    X(quint32, dataHeight, DataHeight) \
    X(float, maxDist, MaxDist) \
    X(float, distReso, DistReso) \
    X(float, verAngleReso, VerAngleReso) \
    X(float, longitude, Longitude) \
    X(float, latitude, Latitude) \
    X(float, altitude, Altitude) \
    X(float, status, Status) \
    X(float, yaw, Yaw) \
    X(float, pitch, Pitch) \
    X(float, roll, Roll) \
    X(float, speed, Speed) \
    X(float, direction, Direction) \
    X(quint8, syncModel, SyncModel) \
    X(float, workCycle, WorkCycle) \
    X(quint8, power, Power) \
    X(quint8, sigModel, SigModel) \
    X(quint8, TVGSet, TVGSet) \
    X(quint32, syncDelay, SyncDelay) \
    X(quint8, windowFunc, WindowFunc) \
    X(float, TVGA, TVGA) \
    X(float, TVGB, TVGB) \
    X(float, TVGC, TVGC) \
    X(quint8, brightness, Brightness) \
    X(quint8, dynImprove, DynImprove) \
    X(quint8, blank, Blank) \
    X(float, press, Press) \
    X(float, temp1, Temp1) \
    X(float, temp2, Temp2) \
    X(quint64, utcTime, UtcTime) \
    X(float, gamma, Gamma) \
    X(quint8, workModeNum, WorkModeNum) \
    X(float, maxRange, MaxRange) \
    X(int, brightnessBase, BrightnessBase) \
    X(ColorTable::colorName, colorTable, ColorTable) \
    X(bool, isClearTargetList, IsClearTargetList) \
    X(bool, connectBluetooth, ConnectBluetooth) \
    X(bool, connectOK, ConnectOK) \
    X(bool, findBlueTooth, FindBlueTooth) \
    X(bool, isUpata, IsUpata) \
    X(bool, visitInside, VisitInside) \
    X(bool, isStart, IsStart) \
    X(int, switchColor, SwitchColor) \
    X(double, removeAngle, RemoveAngle) \
    X(bool, isWholeOrHalf, IsWholeOrHalf) \
    X(bool, isReturnCenter, IsReturnCenter) \
    X(bool, isStartOK, IsStartOK) \
    X(bool, versionReturn, VersionReturn) \
    X(bool, cmdWaitOK, CmdWaitOK) \
    X(float, trx25DDirectionAngle, Trx25DDirectionAngle) \
    X(float, doaFreq, DoaFreq) \
    X(float, doaFregValue, DoaFregValue) \
    X(float, doa, Doa) \
    X(float, doaValue, DoaValue) \
    X(double, targetGamma, TargetGamma) \
    X(bool, reset, Reset) \
    X(float, realFc, RealFc) \
    X(double, removeAngle2, RemoveAngle2) \
    X(double, scale, Scale) \
    X(double, offest, Offest) \
    X(bool, isMirrorHor, IsMirrorHor) \
    X(bool, isMirrorVec, IsMirrorVec) \
    X(bool, isDBToMP4, IsDBToMP4) \
    X(qint64, dataTime, DataTime) \
    X(quint8, autoNegotiation, AutoNegotiation) \
    X(quint64, lostPackets, LostPackets) \
    X(bool, headSettingsKnown, HeadSettingsKnown) \
    X(bool, reconnecting, Reconnecting) \
    X(bool, dataSilent, DataSilent)

// Texts and lists: type, name, setter suffix.
#define IC_TEXT_PROPERTIES(X) \
    X(QString, deviceName, DeviceName) \
    X(QStringList, searchedNameAndIp, SearchedNameAndIp) \
    X(QString, hostIp, HostIp) \
    X(QString, hostUdpPort, HostUdpPort) \
    X(QString, dstIp, DstIp) \
    X(QStringList, supportWorkModel, SupportWorkModel) \
    X(QStringList, BluetoothList, BluetoothList) \
    X(QString, BluetoothName, BluetoothName) \
    X(QString, showInside, ShowInside)

// Called off the GUI thread, a write re-posts itself there and returns.
#define IC_ON_GUI_THREAD(call)                                                        \
    if (!onGuiThread()) {                                                             \
        postToGuiThread([this, v = detachedCopy(v)] { call; });                       \
        return;                                                                       \
    }

// Load, compare and store are separate steps; that works because the guard leaves a single writing
// thread, with other threads only loading. A value judged the same is not stored either, so slow
// drift is measured against the last stored value and comes through once it adds up. The signal
// follows the store, so a directly connected slot reads the new value.
#define IC_SCALAR_ACCESSORS(type, name, Name)                                         \
    type InformationCenter::name() const { return v_##name.load(); }                  \
    void InformationCenter::set##Name(type v)                                         \
    {                                                                                 \
        IC_ON_GUI_THREAD(set##Name(v))                                                \
        if (sameValue(v_##name.load(), v))                                            \
            return;                                                                   \
        v_##name.store(v);                                                            \
        emit name##Changed();                                                         \
    }
// One getter and one setter come out of each row: X(quint8, packType, PackType) yields packType()
// and setPackType(), which use v_packType and emit packTypeChanged(). The header must declare all
// of these names to match.
IC_SCALAR_PROPERTIES(IC_SCALAR_ACCESSORS)
#undef IC_SCALAR_ACCESSORS

#define IC_TEXT_ACCESSORS(type, name, Name)                                           \
    type InformationCenter::name() const                                              \
    {                                                                                 \
        QMutexLocker lock(&m_textMutex);                                              \
        return onGuiThread() ? v_##name : detachedCopy(v_##name);                     \
    }                                                                                 \
    void InformationCenter::set##Name(const type& v)                                  \
    {                                                                                 \
        IC_ON_GUI_THREAD(set##Name(v))                                                \
        {                                                                             \
            QMutexLocker lock(&m_textMutex);                                          \
            if (v_##name == v)                                                        \
                return;                                                               \
            v_##name = v;                                                             \
        }                                                                             \
        emit name##Changed();                                                         \
    }
IC_TEXT_PROPERTIES(IC_TEXT_ACCESSORS)
#undef IC_TEXT_ACCESSORS

InformationCenter::InformationCenter(QObject* parent)
    : QObject(parent)
{
    // Lets queued connections carry the enumeration as an argument; Qt looks the type up by this
    // name.
    qRegisterMetaType<ColorTable::colorName>("ColorTable::colorName");

    // The construction writes; nothing is connected yet, so they reach nobody.
    setHorAngleReso(0.0f);
    // The object lives in the thread that constructs it, so the setters here pass the guard and
    // take effect at once instead of being queued.
    setMaxDist(1.0f);
    setMaxRange(150.0f);
    // The f_ forms store without comparing, so the status is written whatever the field held
    // before.
    f_setFileStatusNone();
    f_setConnectStatusNone();
    setM_userStatus(UserStatus::Plus);
    setM_userStatus(UserStatus::Pro);
    setColorTable(ColorTable::colorName(6));
    setIsWholeOrHalf(true);
    setRemoveAngle2(65535.0);
    setBlank(1);
    setScale(0.015);
    setOffest(0.0);
    setIsMirrorHor(false);
    setIsMirrorVec(false);
    setIsDBToMP4(false);
    setPower(0);
}

// Writes still waiting in m_pendingWrites are destroyed without being run, since Qt discards a
// queued call along with its receiver.
InformationCenter::~InformationCenter() = default;

// The test is for the thread this object belongs to. It stands for the GUI thread only as long as
// the object is created there and not moved.
bool InformationCenter::onGuiThread() const
{
    return QThread::currentThread() == thread();
}

// Queues a write for the object's thread and returns without waiting, so a caller that reads the
// property straight afterwards may still get the old value. Nothing is applied until that thread's
// event loop runs, and applyPendingWrites must stay invokable by name.
void InformationCenter::postToGuiThread(std::function<void()> write)
{
    bool first;
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        // Tested before the push and under the same lock. If three writes arrive before the drain,
        // the first finds the list empty and requests it, and the other two just join. Testing
        // outside the lock could leave a write in the list with no drain requested.
        first = m_pendingWrites.empty();
        m_pendingWrites.push_back(std::move(write));
    }
    // One drain request per batch; the drain takes whatever has queued up by then.
    if (first)
        QMetaObject::invokeMethod(this, "applyPendingWrites", Qt::QueuedConnection);
}

// Runs on the object's thread, so each write calls its setter again, passes the guard this time
// and is applied.
void InformationCenter::applyPendingWrites()
{
    std::vector<std::function<void()>> writes;
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        // Swapping empties the shared list, so the next write to arrive sees itself as first and
        // requests a new drain. It also keeps the lock short: the setters emit signals, and a slot
        // that waited for a worker blocked on this mutex would hang.
        writes.swap(m_pendingWrites);
    }
    // Writes run in the order they were queued, so of several to one property the latest stands.
    for (const auto& write : writes)
        write();
}

// --- properties with their own rules ----------------------------------------

float InformationCenter::horAngleReso() const { return v_horAngleReso.load(); }

// For packet type 0 with 256 channels per row, 0.5 is stored as 128. A value of 3 or more is taken
// as already covering the row and kept, as are values of other packet types.
void InformationCenter::setHorAngleReso(float v)
{
    // The guard comes before the scaling, so the raw value is what gets queued. Scaling first
    // could scale twice: 0.001 * 1000 gives 1, which is still below 3 and would be multiplied
    // again.
    IC_ON_GUI_THREAD(setHorAngleReso(v))
    // Packet type 0 reports the resolution per channel; scale it to the whole row.
    if (v_packType.load() == 0 && v < 3.0f)
        v *= static_cast<float>(v_numPerRow.load());
    // Compared after scaling, because the stored value is the one for the whole row.
    if (sameValue(v_horAngleReso.load(), v))
        return;
    v_horAngleReso.store(v);
    emit horAngleResoChanged();
}

QString InformationCenter::str_cmd() const
{
    // The lock is held until the returned string has been built. Readers on other threads get a
    // detached copy; the object's own thread may share the buffer.
    QMutexLocker lock(&m_textMutex);
    return onGuiThread() ? v_str_cmd : detachedCopy(v_str_cmd);
}

// Works as a trigger more than as a stored value: the text can be read while str_cmdChanged is
// being delivered and is blanked right afterwards.
void InformationCenter::setStr_cmd(const QString& v)
{
    IC_ON_GUI_THREAD(setStr_cmd(v))
    {
        // The block releases the mutex before the signal. A directly connected slot calls
        // str_cmd(), which takes the same mutex and would deadlock if it were still held.
        QMutexLocker lock(&m_textMutex);
        if (v_str_cmd == v)
            return;
        v_str_cmd = v;
    }
    // Receivers must read str_cmd() inside a direct connection. A queued one runs after the
    // blanking and finds only the single space.
    emit str_cmdChanged();
    // Blank it silently so that the same command text written again is a change.
    QMutexLocker lock(&m_textMutex);
    v_str_cmd = QStringLiteral(" ");
}

// The m_ belongs to the property's name here; the field behind it is v_m_userStatus.
InformationCenter::UserStatus InformationCenter::m_userStatus() const { return v_m_userStatus.load(); }

void InformationCenter::setM_userStatus(UserStatus v)
{
    IC_ON_GUI_THREAD(setM_userStatus(v))
    if (v_m_userStatus.load() == v)
        return;
    v_m_userStatus.store(v);
    emit userStatusChanged();
}

InformationCenter::FileStatus InformationCenter::m_fileStatus() const { return v_m_fileStatus.load(); }

// Setting the status it already has does nothing, unlike storeFileStatus, which stores and signals
// every time.
void InformationCenter::setM_fileStatus(FileStatus v)
{
    IC_ON_GUI_THREAD(setM_fileStatus(v))
    if (v_m_fileStatus.load() == v)
        return;
    v_m_fileStatus.store(v);
    // A recording's headers overwrite the head's values in the model.
    if (v == FileStatus::Reading)
        setHeadSettingsKnown(false);
    // Sent last, so a slot finds both the new status and, for Reading, headSettingsKnown already
    // cleared.
    emit fileStatusChanged();
}

InformationCenter::ConnectStatus InformationCenter::m_connectStatus() const { return v_m_connectStatus.load(); }

// Any real change of status, in whichever direction, clears headSettingsKnown; updateFromPacket
// sets it again once a live header has arrived.
void InformationCenter::setM_connectStatus(ConnectStatus v)
{
    IC_ON_GUI_THREAD(setM_connectStatus(v))
    if (v_m_connectStatus.load() == v)
        return;
    v_m_connectStatus.store(v);
    // Whatever the model holds now is not yet this connection's head.
    setHeadSettingsKnown(false);
    emit connectStatusChanged();
}

// --- status operations ------------------------------------------------------

void InformationCenter::storeFileStatus(FileStatus v)
{
    // Common path of the three f_setFileStatus calls. It has no test for an equal value, so
    // fileStatusChanged goes out even when the status stays the same.
    IC_ON_GUI_THREAD(storeFileStatus(v))
    if (v == FileStatus::Reading && v_m_fileStatus.load() == FileStatus::Saving)
        qWarning() << "InformationCenter::f_setFileStatusReading" << "严重错误，正在保存文件直接切换到读文件";
    else if (v == FileStatus::Saving && v_m_fileStatus.load() == FileStatus::Reading)
        qWarning() << "InformationCenter::f_setFileStatusSaving" << "严重错误，正在读文件直接切换到保存文件";
    // The warnings above only report a direct switch between Reading and Saving; the new status is
    // stored all the same.
    v_m_fileStatus.store(v);
    // A recording's headers overwrite the head's values in the model.
    if (v == FileStatus::Reading)
        setHeadSettingsKnown(false);
    emit fileStatusChanged();
}

// Has no test for an equal value either: reporting Connected twice signals twice, and the second
// call clears headSettingsKnown until the next live header.
void InformationCenter::storeConnectStatus(ConnectStatus v)
{
    IC_ON_GUI_THREAD(storeConnectStatus(v))
    v_m_connectStatus.store(v);
    // Whatever the model holds now is not yet this connection's head.
    setHeadSettingsKnown(false);
    emit connectStatusChanged();
}

void InformationCenter::f_setFileStatusNone() { storeFileStatus(FileStatus::None); }
void InformationCenter::f_setFileStatusReading() { storeFileStatus(FileStatus::Reading); }
void InformationCenter::f_setFileStatusSaving() { storeFileStatus(FileStatus::Saving); }
void InformationCenter::f_setConnectStatusNone() { storeConnectStatus(ConnectStatus::None); }
void InformationCenter::f_setConnectStatusTryConnect() { storeConnectStatus(ConnectStatus::TryConnect); }
void InformationCenter::f_setConnectStatusConnected() { storeConnectStatus(ConnectStatus::Connected); }

// These predicates judge only the value passed in, not the object's current status, so the caller
// supplies the status to test.
bool InformationCenter::f_userStatusIsPlus(UserStatus s) const { return s == UserStatus::Plus; }
bool InformationCenter::f_userStatusIsPro(UserStatus s) const { return s == UserStatus::Pro; }
bool InformationCenter::f_userStatusIsLite(UserStatus s) const { return s == UserStatus::Lite; }
bool InformationCenter::f_filestatusIsNone(FileStatus s) const { return s == FileStatus::None; }
bool InformationCenter::f_fileStatusIsReading(FileStatus s) const { return s == FileStatus::Reading; }
bool InformationCenter::f_fileStatusIsSaving(FileStatus s) const { return s == FileStatus::Saving; }
bool InformationCenter::f_connectStatusIsNone(ConnectStatus s) const { return s == ConnectStatus::None; }
bool InformationCenter::f_connectStatusIsTryConnect(ConnectStatus s) const { return s == ConnectStatus::TryConnect; }
bool InformationCenter::f_connnectStatusIsConnected(ConnectStatus s) const { return s == ConnectStatus::Connected; }

// --- bulk updates -----------------------------------------------------------

void InformationCenter::updateFromPacket(const QvForwardSDK::packageInfo& h)
{
    // The macro captures a variable named v, hence the name. The full copy lets the queued write
    // outlive the caller's header, and the header travels as one write, so its fields are applied
    // together in one drain.
    const QvForwardSDK::packageInfo v = h;
    IC_ON_GUI_THREAD(updateFromPacket(v))
    // Header order: packType and numPerRow land before horAngleReso uses them.
    setPackType(h.packType());
    // Each setter signals on its own as soon as its field changes, so a slot may see new values
    // for the fields above and old ones for those below. Fields equal to the previous header's
    // emit nothing.
    setDataWidth(h.dataWidth());
    setPackTime1(h.packTime1());
    setPackTime2(h.packTime2());
    setNumPerRow(h.numPerRow());
    setNumPerCol(h.numPerCol());
    setRowNumPerPack(h.rowNumPerPack());
    setRowSerialNum(h.rowSerialNum());
    setPackSerialNum(h.packSerialNum());
    setPackNumPerFrame(h.packNumPerFrame());
    setFrameSerialNum(h.frameSerialNum());
    // The device name has two sources, this header field and the discovery reply; whichever
    // arrives later stands.
    setDeviceName(nameField(h.bytes.data() + QvForwardSDK::packageInfo::kDeviceNameOffset,
                            QvForwardSDK::packageInfo::kDeviceNameSize));
    setWorkMode(h.workMode());
    setAcousticVelocity(h.acousticVelocity());
    setDataHeight(h.dataHeight());
    setMaxDist(h.maxDist());
    setDistReso(h.distReso());
    setHorAngleReso(h.horAngleReso());
    setVerAngleReso(h.verAngleReso());
    setLongitude(h.longitude());
    setLatitude(h.latitude());
    setAltitude(h.altitude());
    setStatus(h.status());
    setYaw(h.yaw());
    setPitch(h.pitch());
    setRoll(h.roll());
    setSpeed(h.speed());
    setDirection(h.direction());
    setSyncModel(h.syncModel());
    setWorkCycle(h.workCycle());
    setPower(h.power());
    setSigModel(h.sigModel());
    setAutoNegotiation(h.autoNegotiation());
    setSyncDelay(h.syncDelay());
    setWindowFunc(h.windowFunc());
    setTVGA(h.TVGA());
    setTVGB(h.TVGB());
    setTVGC(h.TVGC());
    setBrightness(h.brightness());
    setDynImprove(h.dynImprove());
    setBlank(h.blank());
    setPress(h.press());
    setTemp1(h.temp1());
    setTemp2(h.temp2());
    setUtcTime(h.utcTime());
    setRealFc(h.realFc());
    setGamma(h.gamma());
    setDoaFreq(h.doaFreq());
    setDoaFregValue(h.doaFregValue());
    setDoa(h.doa());
    setDoaValue(h.doaValue());
    // All header fields must be stored before the step below, so that whoever reacts to
    // headSettingsKnown turning true reads a complete header. While a recording is being read the
    // flag is left alone, even if a head is connected.
    setTrx25DDirectionAngle(h.trx25DDirectionAngle());
    // A live header of the connected head: its settings are known from now on.
    if (v_m_connectStatus.load() == ConnectStatus::Connected && v_m_fileStatus.load() != FileStatus::Reading)
        setHeadSettingsKnown(true);
}

void InformationCenter::updateFromDiscoveryReply(const DiscoveryReply& record)
{
    // Named v for the macro, and a full copy so that a queued call does not refer to the caller's
    // record.
    const DiscoveryReply v = record;
    IC_ON_GUI_THREAD(updateFromDiscoveryReply(v))
    {
        QMutexLocker lock(&m_textMutex);
        // The whole record is kept because only mode 0's range is taken over below;
        // f_updateMaxRange looks up the other modes in this copy later.
        m_discoveryReplyCopy = record;
    }
    setDeviceName(nameField(record.bytes.data() + DiscoveryReply::kNameOffset, DiscoveryReply::kNameSize));

    // Comes from a single byte, so 0 to 255. workModeFlag gives 0 from index 98 on, so higher
    // modes are never picked by flag.
    const int n = record.workModeCount();
    QStringList offered;
    for (int j = 0; j < n; ++j)
        if (record.workModeFlag(j) != 0)
            offered << QString::number(j);
    // With a count of 4 and flags 1, 0, 1, 1 the list becomes "0", "2", "3" and workModeNum is 3:
    // it counts the modes offered, not the count sent. With all four flags zero, the other branch
    // lists "0" to "3" and stores 4.
    if (n > 0 && !offered.isEmpty()) {
        setSupportWorkModel(offered);
        setWorkModeNum(static_cast<quint8>(offered.size()));
    } else {
        // No flags set: every mode the count names is offered.
        setWorkModeNum(static_cast<quint8>(n));
        // A count of 0 sets workModeNum to 0 but leaves the previous list in supportWorkModel.
        if (n > 0) {
            QStringList all;
            for (int j = 0; j < n; ++j)
                all << QString::number(j);
            setSupportWorkModel(all);
        }
    }
    // The range of mode 0, to go with the work mode being reset to 0 next. A reply too short to
    // hold it reads as zeros and gives a range of 0.
    setMaxRange(record.maxRange(0));
    setWorkMode(0);
    setBrightnessBase(record.brightnessBase());
}

// Returned by value and copied under the lock, so the caller can read it at leisure while a new
// reply replaces the stored one.
DiscoveryReply InformationCenter::discoveryReplyCopy() const
{
    QMutexLocker lock(&m_textMutex);
    return m_discoveryReplyCopy;
}

void InformationCenter::f_updateMaxRange(int inWorkModel)
{
    // Gives the argument the name the guard macro captures.
    const int v = inWorkModel;
    IC_ON_GUI_THREAD(f_updateMaxRange(v))
    if (inWorkModel < 0 || inWorkModel >= DiscoveryReply::kMaxModes)
        return;
    // Mode 3 is read at byte 128 + 96 * 3 + 56 = 472 of the last reply. The record has ranges for
    // modes 0 to 7 only; for any other index the early return keeps the current maxRange, where
    // the lookup would yield 0.
    setMaxRange(discoveryReplyCopy().maxRange(inWorkModel));
}

// --- host helpers -----------------------------------------------------------

void InformationCenter::f_setSaveFileNameToClipboard()
{
    // Yields the device name, an underscore, today's date as eight digits and a closing underscore
    // that sets off whatever is typed after it. With no device name the text starts with the
    // underscore.
    const QString text = deviceName() + QLatin1Char('_')
        + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('_');
    qDebug().noquote() << "复制到剪贴板的值：" + text;
    // Without a GUI application there is no clipboard to write to.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

QStringList InformationCenter::f_getHostIpAddrs() const
{
    // Collects the IPv4 addresses of all interfaces, loopback included, and leaves IPv6 out. The
    // system is asked on each call, so the list follows network changes; it is empty when there is
    // no IPv4 address.
    QStringList out;
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            out << a.toString();
    return out;
}

// --- tips -------------------------------------------------------------------

void InformationCenter::f_addTip(const QString& inForm)
{
    // Nothing is kept in the model: the tip exists only as the signal's argument. There is no
    // guard here, so the signal is emitted on whichever thread calls.
    emit sigTipsCMD(Tips::text(inForm));
}

QString InformationCenter::f_tipSource(const QString& inContext, const QString& inText) const
{
    // Like the two methods after it, this uses no member of the object, so it needs neither
    // m_textMutex nor the thread guard.
    return Tips::source(inContext, inText);
}

QString InformationCenter::f_tipSourceOf(const QString& inShown) const
{
    return Tips::sourceOf(inShown);
}

QString InformationCenter::f_tipDisplay(const QString& inForm) const
{
    return Tips::display(inForm);
}
