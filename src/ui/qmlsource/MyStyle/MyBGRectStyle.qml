import QtQuick

// Two-tone framed background.
Rectangle {
    property color bg_color: Qt.rgba(227 / 255, 233 / 255, 247 / 255, 1)
    property real bg_radius: 5
    anchors.fill: parent
    radius: bg_radius
    border.width: 1
    border.color: Qt.rgba(119 / 255, 137 / 255, 156 / 255, 1)
    color: Qt.rgba(129 / 255, 147 / 255, 166 / 255, 1)
    Rectangle {
        x: 1
        y: 1
        width: parent.width - 2
        height: parent.height - 2
        radius: parent.bg_radius
        color: parent.bg_color
        border.width: 1
        border.color: Qt.rgba(159 / 255, 177 / 255, 186 / 255, 1)
    }
}
