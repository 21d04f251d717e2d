import QtQuick

Rectangle {
    property real bg_radius: 0
    property color bg_color: "white"
    anchors.fill: parent
    radius: bg_radius
}
