import QtQuick

OnlyTextBtnStyle {
    width: 66
    height: parent ? parent.height : 36
    focusPolicy: Qt.NoFocus
    text: qsTr("设置")
}
