import QtQuick

Rectangle {
    property bool checked: false
    property bool pressed: false
    signal toggled(bool checked)
}
