import QtQuick
import QtQuick.Controls
import RovaSonar

// Status lines of the vehicle's heading and position, each with its age. A
// source silent for two seconds turns into a warning with a tip; lines show
// once a source has been heard (the heading's also while north-up is wanted).
// Shows nothing without a navigation display.
Column {
    id: root
    property NavDisplay navDisplay: null
    // The NMEA sources, for the count of sentences refused; none without.
    property NavigationCenter navigation: null
    readonly property bool m_known: navDisplay !== null
    property real fontSize: 18
    spacing: 5

    component NavLine: Text {
        color: "yellow"
        textFormat: Text.PlainText
    }
    component Warning: Text {
        id: c_warning
        property string tip
        color: "#ff6a4a"
        textFormat: Text.PlainText
        HoverHandler { id: c_hover }
        ToolTip.visible: c_hover.hovered
        ToolTip.text: tip
    }

    NavLine {
        objectName: "c_statusHeading"
        font.pixelSize: root.fontSize
        visible: root.m_known && root.navDisplay.headingFresh
        text: qsTr("航向：") + (root.m_known ? root.navDisplay.headingText : "")
    }
    Warning {
        objectName: "c_statusNoHeading"
        font.pixelSize: root.fontSize
        visible: root.m_known && root.navDisplay.headingExpected && !root.navDisplay.headingFresh
        text: qsTr("无航向")
        tip: qsTr("2 秒以上未收到航向：请检查罗经或 NMEA 来源。正北朝上暂改为船首朝上。")
    }
    NavLine {
        objectName: "c_statusPosition"
        font.pixelSize: root.fontSize
        visible: root.m_known && root.navDisplay.positionFresh
        text: qsTr("位置：") + (root.m_known ? root.navDisplay.positionText : "")
    }
    Warning {
        objectName: "c_statusNoPosition"
        font.pixelSize: root.fontSize
        visible: root.m_known && root.navDisplay.positionExpected && !root.navDisplay.positionFresh
        text: qsTr("无位置")
        tip: qsTr("2 秒以上未收到位置：请检查 GPS 或 NMEA 来源。读数中不显示经纬度。")
    }
    NavLine {
        objectName: "c_statusNmeaRejected"
        font.pixelSize: root.fontSize
        color: "#ffb347"
        visible: root.navigation !== null && root.navigation.rejectedSentences > 0 // qmllint disable type
        text: qsTr("NMEA 错误语句：") + (root.navigation ? root.navigation.rejectedSentences : 0) // qmllint disable type
    }
}
