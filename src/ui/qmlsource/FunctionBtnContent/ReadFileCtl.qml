import QtQuick
import QtQuick.Controls
import "../PanelRules.js" as Rules

// Playback control: frame slider, pause and speed.
Item {
    id: root
    objectName: "c_readFileCtl"
    visible: false

    property real totalFrame: 100
    property bool m_pause: false
    property alias m_speed: c_speedBtn.m_speed
    property alias frameSlider: c_frameSlider

    function setSliderLength(num) { totalFrame = Number(num) }
    function f_setCurrentFrame(a_currentFrame) { c_frameSlider.value = Number(a_currentFrame) }

    Rectangle {
        anchors.fill: parent
        color: "#001d41"
        opacity: 0.65
    }

    Column {
        width: parent.width

        Slider {
            id: c_frameSlider
            objectName: "c_frameSlider"
            width: parent.width
            from: 0
            // totalFrame counts the frames; they are numbered from 0. A
            // recording of one frame offers nothing to jump to.
            to: Math.max(0, root.totalFrame - 1)
            enabled: root.totalFrame > 1
            stepSize: 1
            snapMode: Slider.SnapAlways
            focusPolicy: Qt.NoFocus
            hoverEnabled: false

            onPressedChanged: {
                if (!pressed && root.totalFrame > 1)
                    c_cppInformationCenter.sigGotoFrame(Math.round(value))
            }

            background: Rectangle {
                x: c_frameSlider.leftPadding
                y: c_frameSlider.topPadding + c_frameSlider.availableHeight / 2 - height / 2
                implicitWidth: 200
                implicitHeight: 4
                width: c_frameSlider.availableWidth
                height: implicitHeight
                radius: 2
                color: "#bdbebf"
                Rectangle {
                    width: c_frameSlider.visualPosition * parent.width
                    height: parent.height
                    color: "#21be2b"
                    radius: 2
                }
            }

            handle: Rectangle {
                x: c_frameSlider.leftPadding + c_frameSlider.visualPosition * (c_frameSlider.availableWidth - width)
                y: c_frameSlider.topPadding + c_frameSlider.availableHeight / 2 - height / 2
                implicitWidth: 10
                implicitHeight: 10
                radius: 5
                color: c_frameSlider.pressed ? "#f0f0f0" : "#f6f6f6"
                border.color: "#bdbebf"

                Image {
                    width: 40
                    height: 20
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.bottom: parent.top
                    source: "../image/tips.svg"
                    sourceSize: Qt.size(40, 20)
                    Text {
                        anchors.centerIn: parent
                        text: Math.round(c_frameSlider.value)
                        font.pixelSize: 11
                    }
                }
            }
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter

            component CtlButton: Button {
                width: 50
                height: 50
                flat: true
                padding: 0
                focusPolicy: Qt.NoFocus
                background: null
                icon.width: 50
                icon.height: 50
                icon.color: "transparent"
                ToolTip.visible: hovered
                ToolTip.timeout: 1000
            }

            CtlButton {
                id: c_pauseBtn
                objectName: "c_pauseBtn"
                icon.source: root.m_pause ? "../image/replayStart.svg" : "../image/replayStop.svg"
                ToolTip.text: root.m_pause ? qsTr("播放") : qsTr("暂停")
                onReleased: {
                    root.m_pause = !root.m_pause
                    c_cppInformationCenter.sigPause(root.m_pause)
                }
            }

            CtlButton {
                id: c_speedBtn
                objectName: "c_speedBtn"
                property real m_speed: 1
                icon.source: "../image/" + Rules.f_speedIcon(m_speed)
                ToolTip.text: qsTr("倍速")
                onReleased: {
                    m_speed = Rules.f_nextSpeed(m_speed)
                    c_cppInformationCenter.sigReadFileRate(m_speed)
                }
            }
        }
    }
}
