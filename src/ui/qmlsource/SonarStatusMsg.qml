import QtQuick
import RovaSonar
import "PublicFunction.js" as MyFun

// Status panel: what the head reports, and how many packets were lost on
// the way since connecting.
Rectangle {
    id: root
    // Qt 6.4's QML has no quint8, uint or 64-bit integer types: where the
    // model's numbers of those types are read, qmllint's type check is off.
    property InformationCenter info: null
    property NavDisplay navDisplay: null
    property NavigationCenter navigation: null
    radius: 10
    color: Qt.rgba(1, 1, 1, 0.1)
    width: c_statusColumn.width + 2 * 13
    height: c_statusColumn.height + 2 * 5

    readonly property real m_windowWidth: Window.window ? Window.width : 1110
    readonly property real m_fontSize: m_windowWidth >= 1024 ? 18 : m_windowWidth * 0.02
    readonly property bool m_playing: root.info.f_fileStatusIsReading(root.info.m_fileStatus)
    readonly property date m_dataDate: new Date(root.info.dataTime) // qmllint disable type

    // Qt 6.4's qmllint cannot see the document's ids from a delegate or an
    // inline component (Qt 6.5 adds ComponentBehavior for that).
    component StatusLine: Text {
        color: "yellow"
        font.pixelSize: root.m_fontSize // qmllint disable unqualified
        textFormat: Text.PlainText
    }

    Column {
        id: c_statusColumn
        x: 13
        y: 5
        spacing: 5

        StatusLine { objectName: "c_statusDevice"; text: root.info.deviceName }
        StatusLine {
            objectName: "c_statusDataSilent"
            visible: root.info.dataSilent && root.info.connectOK
            color: "#ff6a4a"
            text: qsTr("声呐无数据")
        }
        StatusLine {
            objectName: "c_statusIp"
            visible: root.info.connectOK
            text: qsTr("IP：") + root.info.dstIp
        }
        StatusLine { text: qsTr("帧号：") + root.info.frameSerialNum } // qmllint disable type
        StatusLine {
            objectName: "c_statusDate"
            visible: root.m_playing
            text: qsTr("日期：") + Qt.formatDateTime(root.m_dataDate, "yyyy-MM-dd")
        }
        StatusLine {
            objectName: "c_statusTime"
            visible: root.m_playing
            text: qsTr("时间：") + Qt.formatDateTime(root.m_dataDate, "hh:mm:ss")
        }
        StatusLine { text: qsTr("量程：") + MyFun.f_fixed(root.info.maxDist, 2) + "m" }
        StatusLine { text: qsTr("当前角度：") + MyFun.f_fixed(root.info.direction, 2) + "°" }
        // Heading and position, in windows that have a navigation display.
        NavStatus { navDisplay: root.navDisplay; navigation: root.navigation; fontSize: root.m_fontSize }
        StatusLine {
            objectName: "c_statusLost"
            visible: root.info.connectOK
            text: qsTr("丢包：") + root.info.lostPackets // qmllint disable type
        }
    }
}
