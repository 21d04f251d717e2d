import QtQuick

Rectangle {
    visible: false
    width: 400
    height: 600
    z: 9999999
}
