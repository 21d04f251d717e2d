import QtQuick
import "PublicFunction.js" as MyFun

// Status panel: what the head reports, and how many packets were lost on
// the way since connecting.
Rectangle {
    id: root
    radius: 10
    color: Qt.rgba(1, 1, 1, 0.1)
    width: c_statusColumn.width + 2 * 13
    height: c_statusColumn.height + 2 * 5

    readonly property real m_windowWidth: (typeof g_rootWindow !== "undefined" && g_rootWindow)
                                          ? g_rootWindow.width : 1110
    readonly property real m_fontSize: m_windowWidth >= 1024 ? 18 : m_windowWidth * 0.02
    readonly property bool m_playing: c_cppInformationCenter.f_fileStatusIsReading(c_cppInformationCenter.m_fileStatus)
    readonly property date m_dataDate: new Date(c_cppInformationCenter.dataTime)

    component StatusLine: Text {
        color: "yellow"
        font.pixelSize: root.m_fontSize
        textFormat: Text.PlainText
    }

    Column {
        id: c_statusColumn
        x: 13
        y: 5
        spacing: 5

        StatusLine { objectName: "c_statusDevice"; text: c_cppInformationCenter.deviceName }
        StatusLine {
            objectName: "c_statusDataSilent"
            visible: c_cppInformationCenter.dataSilent && c_cppInformationCenter.connectOK
            color: "#ff6a4a"
            text: qsTr("声呐无数据")
        }
        StatusLine {
            objectName: "c_statusIp"
            visible: c_cppInformationCenter.connectOK
            text: qsTr("IP：") + c_cppInformationCenter.dstIp
        }
        StatusLine { text: qsTr("帧号：") + c_cppInformationCenter.frameSerialNum }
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
        StatusLine { text: qsTr("量程：") + MyFun.f_fixed(c_cppInformationCenter.maxDist, 2) + "m" }
        StatusLine { text: qsTr("当前角度：") + MyFun.f_fixed(c_cppInformationCenter.direction, 2) + "°" }
        StatusLine {
            objectName: "c_statusLost"
            visible: c_cppInformationCenter.connectOK
            text: qsTr("丢包：") + c_cppInformationCenter.lostPackets
        }
    }
}
