import QtQuick

Rectangle {
    color: "transparent"
    z: 2
}
