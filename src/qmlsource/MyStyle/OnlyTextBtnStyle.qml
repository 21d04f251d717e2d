import QtQuick
import QtQuick.Controls

Button {
    property color m_externalRectBorderColor: "#328eff"
    property color m_externalRectColor: "transparent"
    property color m_interalRectColor: Qt.rgba(197/255, 221/255, 1, 1)
    property color m_interalRectBorderColor: "#328eff"
    property real m_ratio: 0.9
    property int m_duration: 150
}
