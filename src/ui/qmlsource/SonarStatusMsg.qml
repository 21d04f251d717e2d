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
    // Null until the application gives them.
    property NetworkStatus networkStatus: null
    property HeadSetup headSetup: null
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
        // With heading and position lines the column can outgrow the panel
        // its window gives it: then it is drawn smaller, never cut off.
        transformOrigin: Item.TopLeft
        scale: Math.min(1, (root.height - 10) / Math.max(1, height), (root.width - 26) / Math.max(1, width))

        StatusLine { objectName: "c_statusDevice"; text: root.info.deviceName }
        StatusLine {
            // No interface up / no head answers / head found, while not connected.
            objectName: "c_statusNetwork"
            readonly property bool m_known: root.networkStatus !== null && root.networkStatus.state >= 0
            visible: m_known && !root.info.connectOK && !root.m_playing
            text: m_known ? root.networkStatus.stateText : ""
        }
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
        StatusLine {
            objectName: "c_statusRange"
            // Connected and not yet streaming: the head's range is not known;
            // the one remembered for it is shown as such, else "—".
            readonly property bool m_unknown: root.info.connectOK && !root.m_playing
                                              && !root.info.headSettingsKnown
            // A plain map: its keys are the head's setting names.
            readonly property var m_rememberedHead: root.headSetup ? root.headSetup.rememberedHead : ({})
            readonly property var m_remembered: m_rememberedHead.maxDist
            text: qsTr("量程：") + (!m_unknown ? MyFun.f_fixed(root.info.maxDist, 2) + "m"
                                   : m_remembered !== undefined ? MyFun.f_fixed(Number(m_remembered), 2) + "m" + qsTr("（上次）")
                                   : "—")
        }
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
