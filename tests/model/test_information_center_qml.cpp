// The model as the UI documents use it: created by a QML document, bound to
// its properties, calling its predicates with status values and writing
// properties from script.
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "InformationCenter.h"
#include "Startup.h"

// Builds an InformationCenter from an inline QML document and drives that one object from both
// sides. Calls to its C++ setters must show up in the document's bindings, and assignments made by
// a script function must reach the C++ getters and emit change signals. The stages share the
// object, so their order matters: initial values are compared before any setter runs.
class TestInformationCenterQml : public QObject {
    Q_OBJECT
private slots:
    void documentBindsAndWrites();
};

void TestInformationCenterQml::documentBindsAndWrites()
{
    QQmlEngine engine;
    // Must precede setData, which resolves the document's imports as it compiles.
    addModuleImportPath(&engine);
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQml
        import RovaSonar
        InformationCenter {
            objectName: "c_cppInformationCenter"
            property bool reading: f_fileStatusIsReading(m_fileStatus)
            property bool connected: f_connnectStatusIsConnected(m_connectStatus)
            property bool pro: f_userStatusIsPro(m_userStatus) && m_userStatus === InformationCenter.Pro
            property bool savingName: InformationCenter.Saving === 2
            property int typeSeen: packType
            property real reso: horAngleReso
            property string port: hostUdpPort
            property int modes: supportWorkModel.length
            function writeFromScript() {
                maxDist = 2.5
                workMode = 3
                str_cmd = "0x4E"
                f_updateMaxRange(workMode)
            }
        }
    )", QUrl::fromLocalFile(QDir::tempPath() + "/model.qml"));
    // create() returns null if the document failed to compile. The root has no parent, so the
    // unique_ptr owns it and, being declared last, destroys it before the component and engine.
    std::unique_ptr<QObject> root(component.create());
    QVERIFY2(root, qPrintable(component.errorString()));
    auto* ic = qobject_cast<InformationCenter*>(root.get());
    QVERIFY(ic);

    QCOMPARE(root->property("reading").toBool(), false);
    QCOMPARE(root->property("pro").toBool(), true);
    QCOMPARE(root->property("savingName").toBool(), true);
    QCOMPARE(root->property("port").toString(), QString("5008"));

    ic->f_setFileStatusReading();
    ic->f_setConnectStatusConnected();
    ic->setPackType(7);
    // 0.25 is exact in binary, so widening the float to a QML real still compares equal; 0.1f
    // would not.
    ic->setHorAngleReso(0.25f);
    ic->setSupportWorkModel({"0", "2"});
    QCOMPARE(root->property("reading").toBool(), true);
    QCOMPARE(root->property("connected").toBool(), true);
    QCOMPARE(root->property("typeSeen").toInt(), 7);
    QCOMPARE(root->property("reso").toDouble(), 0.25);
    QCOMPARE(root->property("modes").toInt(), 2);

    // The spies start after the setters above, so they count only what writeFromScript emits.
    QSignalSpy dist(ic, &InformationCenter::maxDistChanged);
    QSignalSpy cmd(ic, &InformationCenter::str_cmdChanged);
    QVERIFY(QMetaObject::invokeMethod(root.get(), "writeFromScript"));
    QCOMPARE(ic->maxDist(), 2.5f);
    // QCOMPARE needs both sides to have the same type, hence the quint8.
    QCOMPARE(ic->workMode(), quint8(3));
    QCOMPARE(dist.count(), 1);
    QCOMPARE(cmd.count(), 1);
    QCOMPARE(ic->str_cmd(), QString(" "));
    QCOMPARE(ic->maxRange(), 0.0f);     // mode 3 of the zero record before any connection
}

QTEST_MAIN(TestInformationCenterQml)
#include "test_information_center_qml.moc"
