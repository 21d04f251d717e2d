import QtQuick

// Single-line value input of the settings rows.
TextInput {
    height: parent ? parent.height : 36
    width: height * 0.7 * (maximumLength + 2) * 0.5
    text: "0.0"
    color: "blue"
    font.pixelSize: 18
    horizontalAlignment: TextInput.AlignHCenter
    verticalAlignment: TextInput.AlignVCenter
    clip: true
    selectByMouse: true
    // A panel that is shown again shows the model's values, not stale typing.
    onVisibleChanged: if (visible) focus = false
}
