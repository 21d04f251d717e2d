import QtQuick

TextInput {
    text: "0.0"
    color: "blue"
    font.pixelSize: 18
    horizontalAlignment: TextInput.AlignHCenter
    verticalAlignment: TextInput.AlignVCenter
}
