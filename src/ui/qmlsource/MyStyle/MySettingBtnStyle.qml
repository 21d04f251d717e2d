import QtQuick

// The "set" button at the right end of a settings row.
OnlyTextBtnStyle {
    width: 66
    height: parent ? parent.height : 36
    flat: false
    checkable: false
    focusPolicy: Qt.NoFocus
    // From the row, not from its own height, which the padding feeds.
    padding: (parent ? parent.height : 36) * 0.1
    font.pixelSize: 18
    text: qsTr("设置")
}
