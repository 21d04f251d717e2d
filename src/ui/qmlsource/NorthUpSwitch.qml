import QtQuick
import QtQuick.Controls
import RovaSonar

// Head up (the head's zero straight up) or north up (the picture turned by
// the heading); the choice is kept between runs by the navigation display.
// Beside them, how the head is mounted: its zero against the bow and
// whether it hangs upside down (kept between runs too).
Row {
    id: root
    required property NavDisplay navDisplay
    // The heading and position sources, set in the same panel; none in
    // windows without them.
    property NavigationCenter navigation: null
    spacing: 0

    component ModeButton: Button {
        id: c_button
        property bool chosen: false
        checkable: false
        focusPolicy: Qt.NoFocus
        font.pixelSize: 13
        padding: 6
        contentItem: Text {
            text: c_button.text
            font: c_button.font
            color: c_button.chosen ? "#001d41" : "white"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            color: c_button.chosen ? "#8fceeb" : "#b0001d41"
            border.color: "#8fceeb"
            radius: 3
        }
    }

    ModeButton {
        objectName: "c_headUpButton"
        text: qsTr("船首朝上")
        chosen: !root.navDisplay.northUp
        onClicked: root.navDisplay.northUp = false
    }
    ModeButton {
        objectName: "c_northUpButton"
        text: qsTr("正北朝上")
        chosen: root.navDisplay.northUp
        onClicked: root.navDisplay.northUp = true
        ToolTip.visible: hovered && root.navDisplay.northUp && !root.navDisplay.northUpActive
        ToolTip.text: qsTr("无航向：暂以船首朝上显示")
    }
    ModeButton {
        objectName: "c_mountingButton"
        text: qsTr("导航设置")
        chosen: c_mountingPopup.visible
        onClicked: c_mountingPopup.visible ? c_mountingPopup.close() : c_mountingPopup.open()
    }

    Popup {
        id: c_mountingPopup
        objectName: "c_mountingPopup"
        y: root.height + 4
        x: root.width - width
        padding: 10
        background: Rectangle {
            color: "#e0001d41"
            border.color: "#8fceeb"
            radius: 3
        }
        onOpened: {
            c_offsetField.text = String(root.navDisplay.headingOffset)
            if (root.navigation) {
                c_udpPortField.text = String(root.navigation.udpPort)
                // Qt 6.4's qmllint takes the string list for a list it cannot call.
                c_serialBox.model = [qsTr("关闭")].concat(root.navigation.serialPorts()) // qmllint disable type
                var i = c_serialBox.model.indexOf(root.navigation.serialPortName)
                c_serialBox.currentIndex = i > 0 ? i : 0
                c_baudBox.currentIndex = Math.max(0, c_baudBox.model.indexOf(root.navigation.serialBaud))
            }
            c_offsetField.forceActiveFocus()
        }
        Column {
            spacing: 8
            Text {
                text: qsTr("声呐零位相对船首（°，顺时针）")
                color: "white"
                font.pixelSize: 13
            }
            TextField {
                id: c_offsetField
                objectName: "c_offsetField"
                width: 120
                font.pixelSize: 13
                validator: DoubleValidator { bottom: -360; top: 360; decimals: 2; notation: DoubleValidator.StandardNotation }
                // A value out of range stays in the field unapplied; the
                // offset in use is the last good one.
                color: acceptableInput ? "black" : "#c0392b"
                onEditingFinished: {
                    if (acceptableInput)
                        root.navDisplay.headingOffset = Number(text)
                    text = String(root.navDisplay.headingOffset)
                }
            }
            CheckBox {
                objectName: "c_upsideDownBox"
                // With a text the style puts its box at the left, not over the label.
                text: qsTr("倒装（方位镜像）")
                checked: root.navDisplay.upsideDown
                onToggled: root.navDisplay.upsideDown = checked
                contentItem: Text {
                    leftPadding: 28
                    text: qsTr("倒装（方位镜像）")
                    color: "white"
                    font.pixelSize: 13
                    verticalAlignment: Text.AlignVCenter
                }
            }
            // Where heading and position come from: NMEA 0183 over UDP and on a
            // serial port; without either, the head's own header fields.
            Column {
                visible: root.navigation !== null
                spacing: 8
                Text {
                    text: qsTr("NMEA UDP 端口（0 = 关闭）")
                    color: "white"
                    font.pixelSize: 13
                }
                TextField {
                    id: c_udpPortField
                    objectName: "c_udpPortField"
                    width: 120
                    font.pixelSize: 13
                    validator: IntValidator { bottom: 0; top: 65535 }
                    color: acceptableInput ? "black" : "#c0392b"
                    onEditingFinished: {
                        if (acceptableInput && root.navigation)
                            root.navigation.udpPort = Number(text)
                        text = root.navigation ? String(root.navigation.udpPort) : ""
                    }
                }
                Text {
                    text: qsTr("NMEA 串口与波特率")
                    color: "white"
                    font.pixelSize: 13
                }
                Row {
                    spacing: 6
                    ComboBox {
                        id: c_serialBox
                        objectName: "c_serialBox"
                        width: 150
                        font.pixelSize: 13
                        model: [qsTr("关闭")]
                        onActivated: function (index) {
                            if (root.navigation)
                                root.navigation.serialPortName = index > 0 ? String(model[index]) : ""
                        }
                    }
                    ComboBox {
                        id: c_baudBox
                        objectName: "c_baudBox"
                        width: 100
                        font.pixelSize: 13
                        model: [4800, 9600, 19200, 38400, 57600, 115200]
                        onActivated: function (index) {
                            if (root.navigation)
                                root.navigation.serialBaud = Number(model[index])
                        }
                    }
                }
                Text {
                    objectName: "c_navSourceState"
                    width: 280
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    color: root.navigation && root.navigation.sourceError !== "" ? "#ff6a4a" : "#8fceeb"
                    font.pixelSize: 12
                    text: !root.navigation ? ""
                        : root.navigation.sourceError !== "" ? root.navigation.sourceError
                        : qsTr("已收语句：%1  丢弃：%2").arg(root.navigation.receivedSentences) // qmllint disable type
                              .arg(root.navigation.rejectedSentences) // qmllint disable type
                }
            }
        }
    }
}
