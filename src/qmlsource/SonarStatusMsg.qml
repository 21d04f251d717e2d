import QtQuick

Rectangle {
    radius: 10
    color: Qt.rgba(1, 1, 1, 0.1)
}
