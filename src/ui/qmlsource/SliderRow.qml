import QtQuick
import QtQuick.Controls

// One display row: icon, step buttons on both sides of the slider and the
// current value above it. The row reports user actions only; a value that a
// binding moves while the slider is not held reports nothing.
Rectangle {
    id: root
    color: "transparent"
    z: 2

    property alias slider: c_slider
    property string m_iconSource
    property string m_tipText
    property string m_valueText
    // False leaves the row's place empty: the scan rows give way to the
    // playback control, which sits over them in a low window.
    property bool m_contentShown: true
    // False while the value the row would command from is not the head's
    // (connected, its settings not reported yet): the row shows a dash and
    // its controls do nothing.
    property bool m_valueKnown: true

    // Icon and step buttons follow the row's height, but only as far as the
    // slider keeps a good part of the width (tall windows, narrow panel).
    readonly property real m_unit: Math.min(height, width / 5.3)

    signal stepDown()
    signal stepUp()
    signal userMoved(real value)

    Item {
        anchors.fill: parent
        visible: root.m_contentShown
        enabled: root.m_valueKnown

        Button {
            id: c_icon
            objectName: "c_rowIcon"
            width: root.m_unit * 0.8
            height: width
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            flat: true
            focusPolicy: Qt.NoFocus
            background: null
            padding: 0
            icon.source: root.m_iconSource
            icon.width: width
            icon.height: height
            icon.color: "yellow"
            ToolTip.visible: hovered
            ToolTip.timeout: 1000
            ToolTip.text: root.m_tipText
        }

        component StepButton: Button {
            property real m_unit: 0
            width: m_unit
            height: m_unit
            flat: true
            focusPolicy: Qt.NoFocus
            padding: 0
            background: Rectangle { color: "transparent" }
            icon.source: "image/icon-triangle.png"
            icon.width: m_unit * 0.6
            icon.height: m_unit * 0.6
            icon.color: hovered ? "red" : "transparent"
        }

        StepButton {
            id: c_leftBtn
            objectName: "c_stepDownBtn"
            m_unit: root.m_unit
            anchors.left: c_icon.right
            anchors.leftMargin: -15
            anchors.verticalCenter: parent.verticalCenter
            onReleased: root.stepDown()
        }

        Item {
            id: c_endSpacer
            width: root.m_unit
            height: root.m_unit
            anchors.right: parent.right
        }

        StepButton {
            id: c_rightBtn
            objectName: "c_stepUpBtn"
            m_unit: root.m_unit
            anchors.right: c_endSpacer.left
            anchors.verticalCenter: parent.verticalCenter
            rotation: 180
            onReleased: root.stepUp()
        }

        MySliderStyle {
            id: c_slider
            objectName: "c_rowSlider"
            anchors.left: c_leftBtn.right
            anchors.right: c_rightBtn.left
            anchors.verticalCenter: parent.verticalCenter
            onValueChanged: if (pressed) root.userMoved(value)
        }

        Text {
            anchors.horizontalCenter: c_slider.horizontalCenter
            // Clear of the handle, which is centred on the track.
            anchors.bottom: c_slider.verticalCenter
            anchors.bottomMargin: c_slider.handle.height / 2 + 2
            objectName: "c_rowValueText"
            text: root.m_valueKnown ? root.m_valueText : "—"
            color: "white"
            font.family: "Courier"
            font.pointSize: 16
            font.weight: Font.Bold
        }
    }
}
