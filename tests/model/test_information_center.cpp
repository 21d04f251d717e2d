// The presentation model: declared shape, defaults, write rule, status
// operations, bulk updates from a packet header and a discovery record,
// writes from worker threads, clipboard and host addresses.
#include <QClipboard>
#include <QDate>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstring>
#include <thread>

#include "InformationCenter.h"

using IC = InformationCenter;
Q_DECLARE_METATYPE(QMetaType)

namespace {

// Writes a little-endian value byte by byte at any offset, independently of
// the header's own accessors.
template <typename T>
void putLE(unsigned char* base, std::size_t offset, T value)
{
    unsigned char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    for (std::size_t i = 0; i < sizeof(T); ++i)
        base[offset + i] = raw[i];
}

QMetaProperty metaProperty(const QObject& o, const char* name)
{
    const int i = o.metaObject()->indexOfProperty(name);
    return i < 0 ? QMetaProperty() : o.metaObject()->property(i);
}

// A spy on the notify signal of a property.
QSignalSpy* notifySpy(QObject* o, const char* name)
{
    return new QSignalSpy(o, metaProperty(*o, name).notifySignal());
}

template <typename T>
QVariant V(T v) { return QVariant::fromValue(v); }

} // namespace

class TestInformationCenter : public QObject {
    Q_OBJECT
private slots:
    void declaredPropertiesAndDefaults();
    void declaredSignals();
    void writeRule_data();
    void writeRule();
    void horAngleResoConversion_data();
    void horAngleResoConversion();
    void strCmdIsOneShot();
    void statusOperationsAlwaysNotify();
    void crossingFileStatusIsLogged();
    void statusPredicates();
    void updateFromPacketReadsUnalignedFields();
    void updateFromPacketNotifiesOnlyChanges();
    void headSettingsKnownOnlyFromLiveHeaders();
    void discoveryReplyWorkModes_data();
    void discoveryReplyWorkModes();
    void discoveryReplyAndMaxRange();
    void workerWritesLandOnGuiThread();
    void workerReadsWhileGuiWrites();
    void workerWritesWhileGuiRuns();
    void clipboardGetsNameSuggestion();
    void hostAddressesAreIpv4();
};

// Meta-object property order, type, notify signal, writability and the value
// right after construction, all in one table.
void TestInformationCenter::declaredPropertiesAndDefaults()
{
    struct Row { const char* name; QMetaType type; QVariant value; };
    const QStringList none;
    const Row rows[] = {
        {"packType", QMetaType::fromType<quint8>(), V<quint8>(0)},
        {"dataWidth", QMetaType::fromType<quint8>(), V<quint8>(0)},
        {"packTime1", QMetaType::fromType<quint32>(), V<quint32>(0)},
        {"packTime2", QMetaType::fromType<quint16>(), V<quint16>(0)},
        {"numPerRow", QMetaType::fromType<quint16>(), V<quint16>(0)},
        {"numPerCol", QMetaType::fromType<quint16>(), V<quint16>(0)},
        {"rowNumPerPack", QMetaType::fromType<quint16>(), V<quint16>(0)},
        {"rowSerialNum", QMetaType::fromType<quint16>(), V<quint16>(0)},
        {"packSerialNum", QMetaType::fromType<quint16>(), V<quint16>(0)},
        {"packNumPerFrame", QMetaType::fromType<quint16>(), V<quint16>(0)},
        {"frameSerialNum", QMetaType::fromType<quint32>(), V<quint32>(0)},
        {"deviceName", QMetaType::fromType<QString>(), V(QString())},
        {"workMode", QMetaType::fromType<quint8>(), V<quint8>(0)},
        {"acousticVelocity", QMetaType::fromType<float>(), V(0.0f)},
        {"dataHeight", QMetaType::fromType<quint32>(), V<quint32>(0)},
        {"maxDist", QMetaType::fromType<float>(), V(1.0f)},
        {"distReso", QMetaType::fromType<float>(), V(0.0f)},
        {"horAngleReso", QMetaType::fromType<float>(), V(0.0f)},
        {"verAngleReso", QMetaType::fromType<float>(), V(0.0f)},
        {"longitude", QMetaType::fromType<float>(), V(0.0f)},
        {"latitude", QMetaType::fromType<float>(), V(0.0f)},
        {"altitude", QMetaType::fromType<float>(), V(0.0f)},
        {"status", QMetaType::fromType<float>(), V(0.0f)},
        {"yaw", QMetaType::fromType<float>(), V(0.0f)},
        {"pitch", QMetaType::fromType<float>(), V(0.0f)},
        {"roll", QMetaType::fromType<float>(), V(0.0f)},
        {"speed", QMetaType::fromType<float>(), V(0.0f)},
        {"direction", QMetaType::fromType<float>(), V(0.0f)},
        {"syncModel", QMetaType::fromType<quint8>(), V<quint8>(0)},
        {"workCycle", QMetaType::fromType<float>(), V(0.0f)},
        {"power", QMetaType::fromType<quint8>(), V<quint8>(0)},
        {"sigModel", QMetaType::fromType<quint8>(), V<quint8>(0)},
        {"TVGSet", QMetaType::fromType<quint8>(), V<quint8>(0)},
        {"syncDelay", QMetaType::fromType<quint32>(), V<quint32>(0)},
        {"windowFunc", QMetaType::fromType<quint8>(), V<quint8>(0)},
        {"TVGA", QMetaType::fromType<float>(), V(0.0f)},
        {"TVGB", QMetaType::fromType<float>(), V(0.0f)},
        {"TVGC", QMetaType::fromType<float>(), V(0.0f)},
        {"brightness", QMetaType::fromType<quint8>(), V<quint8>(0)},
        {"dynImprove", QMetaType::fromType<quint8>(), V<quint8>(0)},
        {"blank", QMetaType::fromType<quint8>(), V<quint8>(1)},
        {"press", QMetaType::fromType<float>(), V(0.0f)},
        {"temp1", QMetaType::fromType<float>(), V(0.0f)},
        {"temp2", QMetaType::fromType<float>(), V(0.0f)},
        {"utcTime", QMetaType::fromType<quint64>(), V<quint64>(0)},
        {"gamma", QMetaType::fromType<float>(), V(0.0f)},
        {"workModeNum", QMetaType::fromType<quint8>(), V<quint8>(1)},
        {"maxRange", QMetaType::fromType<float>(), V(150.0f)},
        {"brightnessBase", QMetaType::fromType<int>(), V(16)},
        {"searchedNameAndIp", QMetaType::fromType<QStringList>(), V(none)},
        {"m_userStatus", QMetaType::fromType<IC::UserStatus>(), V(IC::UserStatus::Pro)},
        {"m_fileStatus", QMetaType::fromType<IC::FileStatus>(), V(IC::FileStatus::None)},
        {"m_connectStatus", QMetaType::fromType<IC::ConnectStatus>(), V(IC::ConnectStatus::None)},
        {"hostIp", QMetaType::fromType<QString>(), V(QString("127.0.0.1"))},
        {"hostUdpPort", QMetaType::fromType<QString>(), V(QString("5008"))},
        {"dstIp", QMetaType::fromType<QString>(), V(QString("192.168.1.100"))},
        {"colorTable", QMetaType::fromType<ColorTable::colorName>(), V(ColorTable::colorName(6))},
        {"supportWorkModel", QMetaType::fromType<QStringList>(), V(none)},
        {"isClearTargetList", QMetaType::fromType<bool>(), V(false)},
        {"BluetoothList", QMetaType::fromType<QStringList>(), V(none)},
        {"BluetoothName", QMetaType::fromType<QString>(), V(QString())},
        {"connectBluetooth", QMetaType::fromType<bool>(), V(false)},
        {"connectOK", QMetaType::fromType<bool>(), V(false)},
        {"findBlueTooth", QMetaType::fromType<bool>(), V(false)},
        {"str_cmd", QMetaType::fromType<QString>(), V(QString())},
        {"isUpata", QMetaType::fromType<bool>(), V(false)},
        {"visitInside", QMetaType::fromType<bool>(), V(false)},
        {"showInside", QMetaType::fromType<QString>(), V(QString(" "))},
        {"isStart", QMetaType::fromType<bool>(), V(false)},
        {"switchColor", QMetaType::fromType<int>(), V(0)},
        {"removeAngle", QMetaType::fromType<double>(), V(0.0)},
        {"isWholeOrHalf", QMetaType::fromType<bool>(), V(true)},
        {"isReturnCenter", QMetaType::fromType<bool>(), V(false)},
        {"isStartOK", QMetaType::fromType<bool>(), V(false)},
        {"versionReturn", QMetaType::fromType<bool>(), V(false)},
        {"cmdWaitOK", QMetaType::fromType<bool>(), V(false)},
        {"trx25DDirectionAngle", QMetaType::fromType<float>(), V(0.0f)},
        {"doaFreq", QMetaType::fromType<float>(), V(0.0f)},
        {"doaFregValue", QMetaType::fromType<float>(), V(0.0f)},
        {"doa", QMetaType::fromType<float>(), V(0.0f)},
        {"doaValue", QMetaType::fromType<float>(), V(0.0f)},
        {"targetGamma", QMetaType::fromType<double>(), V(1.0)},
        {"reset", QMetaType::fromType<bool>(), V(false)},
        {"realFc", QMetaType::fromType<float>(), V(0.0f)},
        {"removeAngle2", QMetaType::fromType<double>(), V(65535.0)},
        {"scale", QMetaType::fromType<double>(), V(0.015)},
        {"offest", QMetaType::fromType<double>(), V(0.0)},
        {"isMirrorHor", QMetaType::fromType<bool>(), V(false)},
        {"isMirrorVec", QMetaType::fromType<bool>(), V(false)},
        {"isDBToMP4", QMetaType::fromType<bool>(), V(false)},
        {"dataTime", QMetaType::fromType<qint64>(), V<qint64>(0)},
        {"autoNegotiation", QMetaType::fromType<quint8>(), V<quint8>(0)},
        {"lostPackets", QMetaType::fromType<quint64>(), V<quint64>(0)},
        {"headSettingsKnown", QMetaType::fromType<bool>(), V(false)},
        {"reconnecting", QMetaType::fromType<bool>(), V(false)},
        {"dataSilent", QMetaType::fromType<bool>(), V(false)},
    };

    IC ic;
    const QMetaObject* mo = ic.metaObject();
    const int first = mo->propertyOffset();
    QCOMPARE(mo->propertyCount() - first, int(std::size(rows)));
    QCOMPARE(int(std::size(rows)), 96);

    for (int i = 0; i < int(std::size(rows)); ++i) {
        const Row& r = rows[i];
        const QMetaProperty p = mo->property(first + i);
        QCOMPARE(QByteArray(p.name()), QByteArray(r.name));
        QVERIFY2(p.metaType() == r.type, r.name);
        QVERIFY2(p.isWritable() && p.hasNotifySignal(), r.name);

        QByteArray notify = QByteArray(r.name) + "Changed";
        if (notify.startsWith("m_"))            // m_userStatus -> userStatusChanged ...
            notify = notify.mid(2);
        QCOMPARE(p.notifySignal().name(), notify);

        QCOMPARE(p.read(&ic), r.value);
    }

    // Things the interface relies on beyond the properties.
    QCOMPARE(ic.discoveryReplyCopy().toByteArray(), QByteArray(DiscoveryReply::kSize, '\0'));
    QVERIFY(QMetaType::fromName("ColorTable::colorName").isValid());
    const QMetaEnum us = QMetaEnum::fromType<IC::UserStatus>();
    QCOMPARE(us.keyToValue("Lite"), 2);
    QVERIFY(us.isScoped());
}

void TestInformationCenter::declaredSignals()
{
    QStringList expected{
        "sigReadFile(QString)", "sigStopReadFile()", "sigTotalFrame(QString)", "sigCurFrame(QString)",
        "sigReadFileRate(double)", "sigPause(bool)", "sigGotoFrame(int)", "sigSaveFile(QString)",
        "sigStopSaveFile()", "sigCreateSearchThread(bool)", "sigSearching(bool)", "sigConnecting(bool,QString)",
        "sigTryConnectFailed(QString)", "sigTipsDialog(QString,QString)", "sigTipsCMD(QString)",
        "sigDBToMP4(QStringList)", "sigDBToMP4ChangedRatio(double)", "sigStopDBToMP4()"};
    for (const char* n : {"packType", "dataWidth", "packTime1", "packTime2", "numPerRow", "numPerCol",
                          "rowNumPerPack", "rowSerialNum", "packSerialNum", "packNumPerFrame", "frameSerialNum",
                          "deviceName", "workMode", "acousticVelocity", "dataHeight", "maxDist", "distReso",
                          "horAngleReso", "verAngleReso", "longitude", "latitude", "altitude", "status", "yaw",
                          "pitch", "roll", "speed", "direction", "syncModel", "workCycle", "power", "sigModel",
                          "TVGSet", "syncDelay", "windowFunc", "TVGA", "TVGB", "TVGC", "brightness", "dynImprove",
                          "blank", "press", "temp1", "temp2", "utcTime", "gamma", "workModeNum"})
        expected << QString(n) + "Changed()";
    for (const char* s :
         {"devIpChanged()", "maxRangeChanged()", "brightnessBaseChanged()", "searchedNameAndIpChanged()",
          "userStatusChanged()", "fileStatusChanged()", "connectStatusChanged()", "hostIpChanged()",
          "hostUdpPortChanged()", "dstIpChanged()", "colorTableChanged()", "arcCountChanged()",
          "chordCountChanged()", "supportWorkModelChanged()", "screenCaptureChanged()",
          "screenCaptureingChanged()", "realDistanceChanged()", "squareLengthChanged()", "imageWidthChanged()",
          "targetDistanceChanged()", "isClearTargetListChanged()", "BluetoothListChanged()",
          "BluetoothNameChanged()", "connectBluetoothChanged()", "connectOKChanged()", "findBlueToothChanged()",
          "bluetoothDevice(QString)", "bluetoothDeviceClear()", "connectSuccess()", "disconnectChanged()",
          "str_cmdChanged()", "isUpataChanged()", "visitInsideChanged()", "showInsideChanged()",
          "isStartChanged()", "switchColorChanged()", "removeAngleChanged()", "isWholeOrHalfChanged()",
          "isReturnCenterChanged()", "isStartOKChanged()", "versionReturnChanged()", "cmdWaitOKChanged()",
          "trx25DDirectionAngleChanged()", "doaFreqChanged()", "doaFregValueChanged()", "doaChanged()",
          "doaValueChanged()", "targetGammaChanged()", "resetChanged()", "clearImageBuffer()",
          "enforcementStartBtn(bool)", "sigBrightnessOffset(int)", "realFcChanged()", "sigFindTo()",
          "removeAngle2Changed()", "scaleChanged()", "offestChanged()", "isMirrorHorChanged()",
          "isMirrorVecChanged()", "isDBToMP4Changed()", "dataTimeChanged()", "autoNegotiationChanged()",
          "lostPacketsChanged()", "headSettingsKnownChanged()", "reconnectingChanged()", "dataSilentChanged()",
          "sigCancelReconnect()"})
        expected << s;
    QCOMPARE(expected.size(), 132);

    QStringList actual;
    const QMetaObject& mo = IC::staticMetaObject;
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i)
        if (mo.method(i).methodType() == QMetaMethod::Signal)
            actual << QString::fromLatin1(mo.method(i).methodSignature());
    QCOMPARE(actual, expected);
}

void TestInformationCenter::writeRule_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("before");
    QTest::addColumn<QVariant>("written");
    QTest::addColumn<bool>("notifies");
    QTest::addColumn<QVariant>("after");

    auto row = [](const char* tag, const char* p, QVariant b, QVariant w, bool n, QVariant a) {
        QTest::newRow(tag) << QByteArray(p) << b << w << n << a;
    };
    // float: |a - b| * 1e5 <= min(|a|, |b|) counts as equal and keeps the stored value
    row("float within tolerance", "maxDist", V(1.0f), V(1.000001f), false, V(1.0f));
    row("float beyond tolerance", "maxDist", V(1.0f), V(1.0001f), true, V(1.0001f));
    row("float tiny to zero", "maxDist", V(1e-9f), V(0.0f), true, V(0.0f));
    row("float zero to tiny", "workCycle", V(0.0f), V(1e-30f), true, V(1e-30f));
    row("float zero stays zero", "workCycle", V(0.0f), V(0.0f), false, V(0.0f));
    row("float sign change", "status", V(-2.5f), V(2.5f), true, V(2.5f));
    // double: the same rule with 1e12
    row("double within tolerance", "targetGamma", V(1.0), V(1.0 + 1e-13), false, V(1.0));
    row("double beyond tolerance", "targetGamma", V(1.0), V(1.0 + 1e-10), true, V(1.0 + 1e-10));
    row("double tiny to zero", "removeAngle", V(1e-300), V(0.0), true, V(0.0));
    // integers, booleans, enumerations: exact
    row("uint8 same", "packType", V<quint8>(5), V<quint8>(5), false, V<quint8>(5));
    row("uint8 changed", "packType", V<quint8>(5), V<quint8>(255), true, V<quint8>(255));
    row("uint64 high bits", "utcTime", V<quint64>(1), V<quint64>((quint64(1) << 40) | 1), true,
        V<quint64>((quint64(1) << 40) | 1));
    row("int64 same", "dataTime", V<qint64>(1772668800000), V<qint64>(1772668800000), false,
        V<qint64>(1772668800000));
    row("bool changed", "isStart", V(false), V(true), true, V(true));
    row("int same", "switchColor", V(3), V(3), false, V(3));
    row("status property same", "m_fileStatus", V(IC::FileStatus::Saving), V(IC::FileStatus::Saving), false,
        V(IC::FileStatus::Saving));
    row("status property changed", "m_connectStatus", V(IC::ConnectStatus::None),
        V(IC::ConnectStatus::Connected), true, V(IC::ConnectStatus::Connected));
    row("user status same", "m_userStatus", V(IC::UserStatus::Pro), V(IC::UserStatus::Pro), false,
        V(IC::UserStatus::Pro));
    // texts and lists: plain equality
    row("string same", "hostIp", V(QString("10.0.0.2")), V(QString("10.0.0.2")), false, V(QString("10.0.0.2")));
    row("string changed", "dstIp", V(QString("a")), V(QString("b")), true, V(QString("b")));
    row("list changed", "supportWorkModel", V(QStringList{"0"}), V(QStringList{"0", "1"}), true,
        V(QStringList{"0", "1"}));
    row("list same", "searchedNameAndIp", V(QStringList{"x\n1.2.3.4"}), V(QStringList{"x\n1.2.3.4"}), false,
        V(QStringList{"x\n1.2.3.4"}));
}

void TestInformationCenter::writeRule()
{
    QFETCH(QByteArray, property);
    QFETCH(QVariant, before);
    QFETCH(QVariant, written);
    QFETCH(bool, notifies);
    QFETCH(QVariant, after);

    IC ic;
    QVERIFY(ic.setProperty(property, before));
    QCOMPARE(ic.property(property), before);
    std::unique_ptr<QSignalSpy> spy(notifySpy(&ic, property));
    QVERIFY(ic.setProperty(property, written));
    QCOMPARE(spy->count(), notifies ? 1 : 0);
    QCOMPARE(ic.property(property), after);
}

void TestInformationCenter::horAngleResoConversion_data()
{
    QTest::addColumn<int>("packType");
    QTest::addColumn<int>("numPerRow");
    QTest::addColumn<float>("written");
    QTest::addColumn<float>("stored");
    QTest::newRow("type 0, below 3") << 0 << 4 << 0.5f << 2.0f;
    QTest::newRow("type 0, just below 3") << 0 << 2 << 2.5f << 5.0f;
    QTest::newRow("type 0, at 3") << 0 << 4 << 3.0f << 3.0f;
    QTest::newRow("type 0, above 3") << 0 << 4 << 7.5f << 7.5f;
    QTest::newRow("type 1 unchanged") << 1 << 4 << 0.5f << 0.5f;
    QTest::newRow("type 0, no channels") << 0 << 0 << 0.5f << 0.0f;
}

void TestInformationCenter::horAngleResoConversion()
{
    QFETCH(int, packType);
    QFETCH(int, numPerRow);
    QFETCH(float, written);
    QFETCH(float, stored);

    IC ic;
    ic.setPackType(quint8(packType));
    ic.setNumPerRow(quint16(numPerRow));
    QSignalSpy spy(&ic, &IC::horAngleResoChanged);
    ic.setHorAngleReso(written);
    QCOMPARE(ic.horAngleReso(), stored);
    QCOMPARE(spy.count(), stored == 0.0f ? 0 : 1);   // the default is 0

    // The converted value written again is fuzzy-equal: no second notification.
    ic.setHorAngleReso(written);
    QCOMPARE(spy.count(), stored == 0.0f ? 0 : 1);
}

void TestInformationCenter::strCmdIsOneShot()
{
    IC ic;
    QStringList seenByHandler;
    connect(&ic, &IC::str_cmdChanged, this, [&] { seenByHandler << ic.str_cmd(); });

    ic.setStr_cmd("0x4E");
    QCOMPARE(ic.str_cmd(), QString(" "));
    ic.setStr_cmd("0x4E");                  // the same command again is sent again
    QCOMPARE(seenByHandler, (QStringList{"0x4E", "0x4E"}));
    QCOMPARE(ic.str_cmd(), QString(" "));

    ic.setStr_cmd(" ");                     // blank over blank: nothing
    QCOMPARE(seenByHandler.size(), 2);

    // The connection's handler blanks the text while the notification runs.
    IC ic2;
    int notifications = 0;
    connect(&ic2, &IC::str_cmdChanged, this, [&] {
        ++notifications;
        if (ic2.str_cmd() != " ")
            ic2.setStr_cmd(" ");
    });
    ic2.setStr_cmd("0x06接0x01");
    QCOMPARE(notifications, 2);
    QCOMPARE(ic2.str_cmd(), QString(" "));
}

void TestInformationCenter::statusOperationsAlwaysNotify()
{
    IC ic;
    QSignalSpy files(&ic, &IC::fileStatusChanged);
    QSignalSpy conns(&ic, &IC::connectStatusChanged);

    ic.f_setFileStatusNone();               // already None: still notifies
    QCOMPARE(files.count(), 1);
    ic.f_setFileStatusSaving();
    ic.f_setFileStatusSaving();
    QCOMPARE(files.count(), 3);
    QCOMPARE(ic.m_fileStatus(), IC::FileStatus::Saving);
    ic.f_setFileStatusNone();
    ic.f_setFileStatusReading();
    QCOMPARE(ic.m_fileStatus(), IC::FileStatus::Reading);
    QCOMPARE(files.count(), 5);

    ic.f_setConnectStatusNone();
    ic.f_setConnectStatusTryConnect();
    ic.f_setConnectStatusConnected();
    ic.f_setConnectStatusConnected();
    QCOMPARE(conns.count(), 4);
    QCOMPARE(ic.m_connectStatus(), IC::ConnectStatus::Connected);
}

void TestInformationCenter::crossingFileStatusIsLogged()
{
    IC ic;
    QSignalSpy files(&ic, &IC::fileStatusChanged);
    ic.f_setFileStatusSaving();
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("InformationCenter::f_setFileStatusReading.*严重错误，正在保存文件直接切换到读文件"));
    ic.f_setFileStatusReading();            // performed all the same
    QCOMPARE(ic.m_fileStatus(), IC::FileStatus::Reading);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("InformationCenter::f_setFileStatusSaving.*严重错误，正在读文件直接切换到保存文件"));
    ic.f_setFileStatusSaving();
    QCOMPARE(ic.m_fileStatus(), IC::FileStatus::Saving);
    QCOMPARE(files.count(), 3);
}

void TestInformationCenter::statusPredicates()
{
    IC ic;
    using U = IC::UserStatus;
    using F = IC::FileStatus;
    using C = IC::ConnectStatus;
    const bool user[3][3] = {{ic.f_userStatusIsPlus(U::Plus), ic.f_userStatusIsPro(U::Plus), ic.f_userStatusIsLite(U::Plus)},
                             {ic.f_userStatusIsPlus(U::Pro), ic.f_userStatusIsPro(U::Pro), ic.f_userStatusIsLite(U::Pro)},
                             {ic.f_userStatusIsPlus(U::Lite), ic.f_userStatusIsPro(U::Lite), ic.f_userStatusIsLite(U::Lite)}};
    const bool file[3][3] = {{ic.f_filestatusIsNone(F::None), ic.f_fileStatusIsReading(F::None), ic.f_fileStatusIsSaving(F::None)},
                             {ic.f_filestatusIsNone(F::Reading), ic.f_fileStatusIsReading(F::Reading), ic.f_fileStatusIsSaving(F::Reading)},
                             {ic.f_filestatusIsNone(F::Saving), ic.f_fileStatusIsReading(F::Saving), ic.f_fileStatusIsSaving(F::Saving)}};
    const bool conn[3][3] = {
        {ic.f_connectStatusIsNone(C::None), ic.f_connectStatusIsTryConnect(C::None), ic.f_connnectStatusIsConnected(C::None)},
        {ic.f_connectStatusIsNone(C::TryConnect), ic.f_connectStatusIsTryConnect(C::TryConnect), ic.f_connnectStatusIsConnected(C::TryConnect)},
        {ic.f_connectStatusIsNone(C::Connected), ic.f_connectStatusIsTryConnect(C::Connected), ic.f_connnectStatusIsConnected(C::Connected)}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            QCOMPARE(user[i][j], i == j);
            QCOMPARE(file[i][j], i == j);
            QCOMPARE(conn[i][j], i == j);
        }
}

void TestInformationCenter::updateFromPacketReadsUnalignedFields()
{
    QvForwardSDK::packageInfo h;
    unsigned char* b = h.bytes.data();
    putLE<quint8>(b, 0, 0);                         // packType 0: horAngleReso conversion on
    putLE<quint8>(b, 1, 16);
    putLE<quint32>(b, 2, 0xA1B2C3D4u);              // packTime1 at an even, non-multiple-of-4 offset
    putLE<quint16>(b, 6, 0xBEEF);
    putLE<quint16>(b, 8, 2);                        // numPerRow
    putLE<quint16>(b, 10, 11);
    putLE<quint16>(b, 12, 190);
    putLE<quint16>(b, 14, 13);
    putLE<quint16>(b, 16, 7);
    putLE<quint16>(b, 18, 9);
    putLE<quint32>(b, 20, 123456789u);
    std::memcpy(b + 32, "ABCDEFGHIJK7214", 15);     // 15 characters, no terminator in the field
    putLE<quint8>(b, 47, 0xFF);                     // byte after the name must not join it
    putLE<float>(b, 48, 1500.5f);
    putLE<quint32>(b, 52, 666);
    putLE<float>(b, 56, 30.0f);
    putLE<float>(b, 60, 0.045f);
    putLE<float>(b, 64, 0.9f);                      // horAngleReso: 0.9 * numPerRow 2 = 1.8
    putLE<float>(b, 68, 1.25f);
    putLE<float>(b, 72, 121.5f);
    putLE<float>(b, 76, 31.25f);
    putLE<float>(b, 80, -3.0f);
    putLE<float>(b, 84, 12.5f);
    putLE<float>(b, 88, 1.0f);
    putLE<float>(b, 92, 2.0f);
    putLE<float>(b, 96, 3.0f);
    putLE<float>(b, 100, 4.0f);
    putLE<float>(b, 104, 271.875f);
    putLE<quint8>(b, 108, 3);
    putLE<float>(b, 109, 0.125f);                   // workCycle at an odd offset
    putLE<quint8>(b, 113, 4);
    putLE<quint8>(b, 114, 5);
    putLE<quint8>(b, 115, 1);
    putLE<quint32>(b, 116, 0x01020304u);
    putLE<quint8>(b, 120, 6);
    putLE<float>(b, 121, 10.5f);                    // TVGA, TVGB, TVGC at odd offsets
    putLE<float>(b, 125, -20.25f);
    putLE<float>(b, 129, 0.001f);
    putLE<quint8>(b, 133, 77);
    putLE<quint8>(b, 134, 8);
    putLE<quint8>(b, 135, 2);
    putLE<float>(b, 136, 101.3f);
    putLE<float>(b, 140, 1.5f);
    putLE<float>(b, 144, 22.0f);
    putLE<quint64>(b, 148, 0x0123456789ABCDEFull);  // utcTime at an offset that is not a multiple of 8
    putLE<float>(b, 156, 750000.0f);
    putLE<float>(b, 168, 0.7f);
    putLE<float>(b, 176, -45.0f);
    putLE<float>(b, 180, 45.0f);
    putLE<float>(b, 184, 6.0f);
    putLE<float>(b, 188, 7.0f);
    putLE<float>(b, 192, 0.9f);
    putLE<qint64>(b, 196, 1772668800000);           // time stamp: not a property of the header table

    IC ic;
    ic.setDataTime(5);
    ic.setTVGSet(9);
    ic.updateFromPacket(h);

    QCOMPARE(ic.packType(), quint8(0));
    QCOMPARE(ic.dataWidth(), quint8(16));
    QCOMPARE(ic.packTime1(), 0xA1B2C3D4u);
    QCOMPARE(ic.packTime2(), quint16(0xBEEF));
    QCOMPARE(ic.numPerRow(), quint16(2));
    QCOMPARE(ic.numPerCol(), quint16(11));
    QCOMPARE(ic.rowNumPerPack(), quint16(190));
    QCOMPARE(ic.rowSerialNum(), quint16(13));
    QCOMPARE(ic.packSerialNum(), quint16(7));
    QCOMPARE(ic.packNumPerFrame(), quint16(9));
    QCOMPARE(ic.frameSerialNum(), 123456789u);
    QCOMPARE(ic.deviceName(), QString("ABCDEFGHIJK7214"));
    QCOMPARE(ic.workMode(), quint8(0xFF));
    QCOMPARE(ic.acousticVelocity(), 1500.5f);
    QCOMPARE(ic.dataHeight(), 666u);
    QCOMPARE(ic.maxDist(), 30.0f);
    QCOMPARE(ic.distReso(), 0.045f);
    QCOMPARE(ic.horAngleReso(), 1.8f);
    QCOMPARE(ic.verAngleReso(), 1.25f);
    QCOMPARE(ic.longitude(), 121.5f);
    QCOMPARE(ic.latitude(), 31.25f);
    QCOMPARE(ic.altitude(), -3.0f);
    QCOMPARE(ic.status(), 12.5f);
    QCOMPARE(ic.yaw(), 1.0f);
    QCOMPARE(ic.pitch(), 2.0f);
    QCOMPARE(ic.roll(), 3.0f);
    QCOMPARE(ic.speed(), 4.0f);
    QCOMPARE(ic.direction(), 271.875f);
    QCOMPARE(ic.syncModel(), quint8(3));
    QCOMPARE(ic.workCycle(), 0.125f);
    QCOMPARE(ic.power(), quint8(4));
    QCOMPARE(ic.sigModel(), quint8(5));
    QCOMPARE(ic.autoNegotiation(), quint8(1));
    QCOMPARE(ic.syncDelay(), 0x01020304u);
    QCOMPARE(ic.windowFunc(), quint8(6));
    QCOMPARE(ic.TVGA(), 10.5f);
    QCOMPARE(ic.TVGB(), -20.25f);
    QCOMPARE(ic.TVGC(), 0.001f);
    QCOMPARE(ic.brightness(), quint8(77));
    QCOMPARE(ic.dynImprove(), quint8(8));
    QCOMPARE(ic.blank(), quint8(2));
    QCOMPARE(ic.press(), 101.3f);
    QCOMPARE(ic.temp1(), 1.5f);
    QCOMPARE(ic.temp2(), 22.0f);
    QCOMPARE(ic.utcTime(), 0x0123456789ABCDEFull);
    QCOMPARE(ic.realFc(), 750000.0f);
    QCOMPARE(ic.gamma(), 0.7f);
    QCOMPARE(ic.doaFreq(), -45.0f);
    QCOMPARE(ic.doaFregValue(), 45.0f);
    QCOMPARE(ic.doa(), 6.0f);
    QCOMPARE(ic.doaValue(), 7.0f);
    QCOMPARE(ic.trx25DDirectionAngle(), 0.9f);
    // Outside the header table: untouched.
    QCOMPARE(ic.TVGSet(), quint8(9));
    QCOMPARE(ic.dataTime(), qint64(5));

    // A shorter name stops at its zero byte; UTF-8 bytes decode as UTF-8.
    std::memset(b + 32, 0, 15);
    std::memcpy(b + 32, "\xE5\xA3\xB0\xE7\x90\x86" "7216", 10);
    ic.updateFromPacket(h);
    QCOMPARE(ic.deviceName(), QString::fromUtf8("声理7216"));

    // packType 1 in the same header: the resolution is taken as it stands.
    putLE<quint8>(b, 0, 1);
    ic.updateFromPacket(h);
    QCOMPARE(ic.horAngleReso(), 0.9f);
}

void TestInformationCenter::updateFromPacketNotifiesOnlyChanges()
{
    QvForwardSDK::packageInfo h;
    putLE<quint32>(h.bytes.data(), 20, 42u);
    putLE<float>(h.bytes.data(), 56, 1.0f);      // maxDist as it already is
    putLE<quint8>(h.bytes.data(), 135, 1);       // blank as it already is

    IC ic;
    QSignalSpy frame(&ic, &IC::frameSerialNumChanged);
    QSignalSpy dist(&ic, &IC::maxDistChanged);
    QSignalSpy blank(&ic, &IC::blankChanged);
    QSignalSpy name(&ic, &IC::deviceNameChanged);
    ic.updateFromPacket(h);
    ic.updateFromPacket(h);
    QCOMPARE(frame.count(), 1);
    QCOMPARE(dist.count(), 0);
    QCOMPARE(blank.count(), 0);
    QCOMPARE(name.count(), 0);

    // A zero-filled header zeroes blank (and notifies it).
    ic.updateFromPacket(QvForwardSDK::packageInfo{});
    QCOMPARE(ic.blank(), quint8(0));
    QCOMPARE(blank.count(), 1);
    QCOMPARE(ic.maxDist(), 0.0f);
}

// The head's settings count as known only after a header that arrives while
// connected and not playing; every change of connection or a playback start
// forgets them again.
void TestInformationCenter::headSettingsKnownOnlyFromLiveHeaders()
{
    IC ic;
    QvForwardSDK::packageInfo h;
    putLE<float>(h.bytes.data(), 56, 10.0f);
    QSignalSpy known(&ic, &IC::headSettingsKnownChanged);

    ic.updateFromPacket(h);                      // a head streaming without a connection
    QVERIFY(!ic.headSettingsKnown());
    ic.f_setConnectStatusConnected();
    QVERIFY(!ic.headSettingsKnown());            // connected: still the old values
    ic.updateFromPacket(h);
    QVERIFY(ic.headSettingsKnown());
    QCOMPARE(ic.maxDist(), 10.0f);

    ic.f_setFileStatusReading();                 // a recording's headers take over
    QVERIFY(!ic.headSettingsKnown());
    ic.updateFromPacket(h);
    QVERIFY(!ic.headSettingsKnown());
    ic.f_setFileStatusNone();
    QVERIFY(!ic.headSettingsKnown());            // until the head speaks again
    ic.updateFromPacket(h);
    QVERIFY(ic.headSettingsKnown());

    ic.f_setConnectStatusConnected();            // a new connection, even to the same address
    QVERIFY(!ic.headSettingsKnown());
    ic.updateFromPacket(h);
    ic.f_setConnectStatusNone();
    QVERIFY(!ic.headSettingsKnown());
    QCOMPARE(known.count(), 6);
}

void TestInformationCenter::discoveryReplyWorkModes_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("flags");
    QTest::addColumn<QStringList>("modes");
    QTest::addColumn<int>("modeNum");

    const QStringList before{"kept"};
    QTest::newRow("some offered") << 3 << QByteArray("\x01\x00\x01", 3) << QStringList{"0", "2"} << 2;
    QTest::newRow("none flagged: all offered") << 3 << QByteArray(3, '\0') << QStringList{"0", "1", "2"} << 3;
    QTest::newRow("nonzero flag values") << 4 << QByteArray("\x00\xFF\x00\x07", 4) << QStringList{"1", "3"} << 2;
    QTest::newRow("flag beyond count ignored") << 1 << QByteArray("\x00\x01", 2) << QStringList{"0"} << 1;
    QTest::newRow("no modes: list kept") << 0 << QByteArray("\x01", 1) << before << 0;
}

void TestInformationCenter::discoveryReplyWorkModes()
{
    QFETCH(int, count);
    QFETCH(QByteArray, flags);
    QFETCH(QStringList, modes);
    QFETCH(int, modeNum);

    DiscoveryReply r;
    r.setWorkModeCount(quint8(count));
    for (int j = 0; j < flags.size(); ++j)
        r.bytes[30 + j] = static_cast<unsigned char>(flags[j]);

    IC ic;
    ic.setSupportWorkModel({"kept"});
    ic.updateFromDiscoveryReply(r);
    QCOMPARE(ic.supportWorkModel(), modes);
    QCOMPARE(int(ic.workModeNum()), modeNum);
}

void TestInformationCenter::discoveryReplyAndMaxRange()
{
    DiscoveryReply r;
    r.setKind(0xA0);
    std::memcpy(r.bytes.data() + 1, "SONARHEAD7214AB", 15);   // fills the field: no terminator
    r.bytes[16] = 'Z';                                        // must not join the name
    r.setWorkModeCount(3);
    r.setBrightnessBase(40);
    putLE<float>(r.bytes.data(), 184, 120.0f);                // mode 0
    putLE<float>(r.bytes.data(), 184 + 96 * 2, 300.0f);       // mode 2
    putLE<float>(r.bytes.data(), 184 + 96 * 7, 75.5f);        // mode 7, last block

    IC ic;
    ic.setWorkMode(2);                 // as reported by the stream before connecting
    QSignalSpy range(&ic, &IC::maxRangeChanged);
    QSignalSpy mode(&ic, &IC::workModeChanged);
    ic.updateFromDiscoveryReply(r);

    QCOMPARE(ic.deviceName(), QString("SONARHEAD7214AB"));
    QCOMPARE(ic.maxRange(), 120.0f);
    QCOMPARE(ic.workMode(), quint8(0));
    QCOMPARE(mode.count(), 1);
    QCOMPARE(ic.brightnessBase(), 40);
    QCOMPARE(ic.discoveryReplyCopy().toByteArray(), r.toByteArray());

    ic.f_updateMaxRange(2);
    QCOMPARE(ic.maxRange(), 300.0f);
    ic.f_updateMaxRange(7);
    QCOMPARE(ic.maxRange(), 75.5f);
    QCOMPARE(range.count(), 3);
    for (int bad : {8, -1, 1000}) {
        ic.f_updateMaxRange(bad);
        QCOMPARE(ic.maxRange(), 75.5f);
    }
    QCOMPARE(range.count(), 3);

    // A record cut short reads as zero-filled; the kept copy is replaced.
    const QByteArray shortReply = r.toByteArray().left(100);
    ic.updateFromDiscoveryReply(DiscoveryReply::fromDatagram(shortReply.constData(), shortReply.size()));
    QCOMPARE(ic.maxRange(), 0.0f);
    ic.f_updateMaxRange(2);
    QCOMPARE(ic.maxRange(), 0.0f);
    QCOMPARE(ic.deviceName(), QString("SONARHEAD7214AB"));
}

void TestInformationCenter::workerWritesLandOnGuiThread()
{
    IC ic;
    QThread* gui = QThread::currentThread();
    QList<QThread*> notifiedOn;
    QList<int> colours;
    connect(&ic, &IC::switchColorChanged, this, [&] {
        notifiedOn << QThread::currentThread();
        colours << ic.switchColor();
    }, Qt::DirectConnection);
    QSignalSpy files(&ic, &IC::fileStatusChanged);
    QSignalSpy removed(&ic, &IC::removeAngleChanged);

    QvForwardSDK::packageInfo h;
    putLE<quint32>(h.bytes.data(), 20, 99u);

    std::thread worker([&] {
        ic.setSwitchColor(1);
        ic.setSwitchColor(2);
        ic.setSwitchColor(3);
        ic.setRemoveAngle(33.5);
        ic.setHostIp("10.1.1.1");
        ic.f_setFileStatusSaving();
        ic.f_setFileStatusNone();
        ic.updateFromPacket(h);
    });
    worker.join();

    // Nothing has happened yet: the writes wait for the GUI thread.
    QCOMPARE(ic.switchColor(), 0);
    QCOMPARE(files.count(), 0);

    QCoreApplication::processEvents();
    QCOMPARE(colours, (QList<int>{1, 2, 3}));     // in call order, each notified
    QCOMPARE(notifiedOn, (QList<QThread*>{gui, gui, gui}));
    QCOMPARE(ic.removeAngle(), 33.5);
    QCOMPARE(removed.count(), 1);
    QCOMPARE(ic.hostIp(), QString("10.1.1.1"));
    QCOMPARE(files.count(), 2);
    QCOMPARE(ic.m_fileStatus(), IC::FileStatus::None);
    QCOMPARE(ic.frameSerialNum(), 99u);
}

// Workers read display settings while the GUI thread writes them; with
// ThreadSanitizer this must stay silent.
void TestInformationCenter::workerReadsWhileGuiWrites()
{
    IC ic;
    std::atomic<bool> stop{false};
    std::atomic<long> sum{0};
    std::thread reader([&] {
        long local = 0;
        while (!stop.load()) {
            local += ic.switchColor() + int(ic.targetGamma()) + ic.hostIp().size() + ic.supportWorkModel().size()
                + int(ic.m_fileStatus()) + int(ic.isMirrorHor()) + ic.discoveryReplyCopy().kind();
        }
        sum = local;
    });
    DiscoveryReply r;
    for (int i = 0; i < 2000; ++i) {
        ic.setSwitchColor(i % 6);
        ic.setTargetGamma(1.0 + i);
        ic.setHostIp(QString::number(i));
        ic.setSupportWorkModel(QStringList(i % 5, "m"));
        ic.setIsMirrorHor(i % 2);
        i % 2 ? ic.f_setFileStatusSaving() : ic.f_setFileStatusNone();
        r.setKind(quint8(i));
        ic.updateFromDiscoveryReply(r);
    }
    stop = true;
    reader.join();
    QVERIFY(sum.load() >= 0);
    QCOMPARE(ic.hostIp(), QString("1999"));
}

// A worker keeps writing while the GUI thread handles events.
void TestInformationCenter::workerWritesWhileGuiRuns()
{
    IC ic;
    int notified = 0;
    connect(&ic, &IC::removeAngleChanged, this, [&] { ++notified; });
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 1; i <= 500; ++i) {
            ic.setRemoveAngle(i);
            ic.setHostIp(QString::number(i));
        }
        ic.f_setFileStatusSaving();
        done = true;
    });
    while (!done.load())
        QCoreApplication::processEvents();
    QTRY_COMPARE(ic.m_fileStatus(), IC::FileStatus::Saving);
    worker.join();
    QCOMPARE(notified, 500);
    QCOMPARE(ic.removeAngle(), 500.0);
    QCOMPARE(ic.hostIp(), QString("500"));
}

void TestInformationCenter::clipboardGetsNameSuggestion()
{
    IC ic;
    ic.setDeviceName("SONAR");
    const QString dayBefore = QDate::currentDate().toString("yyyyMMdd");
    ic.f_setSaveFileNameToClipboard();
    const QString dayAfter = QDate::currentDate().toString("yyyyMMdd");
    const QString got = QGuiApplication::clipboard()->text(QClipboard::Clipboard);
    QVERIFY2(got == "SONAR_" + dayBefore + "_" || got == "SONAR_" + dayAfter + "_", qPrintable(got));
}

void TestInformationCenter::hostAddressesAreIpv4()
{
    IC ic;
    const QStringList addrs = ic.f_getHostIpAddrs();
    QVERIFY(addrs.contains("127.0.0.1"));
    for (const QString& a : addrs) {
        QHostAddress h;
        QVERIFY2(h.setAddress(a) && h.protocol() == QAbstractSocket::IPv4Protocol, qPrintable(a));
    }
}

QTEST_MAIN(TestInformationCenter)
#include "test_information_center.moc"
