import QtQuick

// On/off switch whose handle stretches while held.
Item {
    id: root
    property bool checked: true
    property bool pressed: false
    property real stretchWidth: 1.0
    signal toggled(bool checked)

    implicitWidth: 66
    implicitHeight: 36

    readonly property real m_baseWidth: width * 0.44

    Rectangle {
        id: c_track
        anchors.fill: parent
        radius: height / 2
        color: root.checked ? "#1a4d99" : "#a8b5cc"
    }

    Rectangle {
        id: c_handle
        width: root.m_baseWidth * root.stretchWidth
        height: root.height - 6
        radius: height / 2
        y: 3
        color: "white"
        border.width: 1
        border.color: "#aaaaaa"
        // Held: pinned at its own end and stretching inwards; free: glides home.
        x: root.pressed ? (root.checked ? root.width - 3 - width : 3)
                        : (root.checked ? root.width - root.m_baseWidth - 3 : 3)
        Behavior on x {
            enabled: !root.pressed
            NumberAnimation { duration: 150; easing.type: Easing.InOutQuad }
        }
    }

    NumberAnimation { id: c_stretchIn; target: root; property: "stretchWidth"; to: 1.5; duration: 100 }
    NumberAnimation { id: c_stretchOut; target: root; property: "stretchWidth"; to: 1.0; duration: 150; easing.type: Easing.OutQuad }
    NumberAnimation { id: c_stretchCancel; target: root; property: "stretchWidth"; to: 1.0; duration: 100 }

    MouseArea {
        anchors.fill: parent
        onPressed: { root.pressed = true; c_stretchOut.stop(); c_stretchIn.restart() }
        onReleased: { root.pressed = false; c_stretchIn.stop(); c_stretchOut.restart() }
        onCanceled: { root.pressed = false; c_stretchIn.stop(); c_stretchCancel.restart() }
        onClicked: { root.checked = !root.checked; root.toggled(root.checked) }
    }
}
