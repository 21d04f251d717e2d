import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ShowImage.module 1.0
import InformationCenter.module 1.0
import CmdDialog.module 1.0

// The application's only window: control, status and work areas around the
// sonar picture with its range rings, angle labels and beam pointer.
ApplicationWindow {
    id: g_rootWindow
    visible: true
    width: 1110
    height: 800
    color: "#001d41"
    title: "BenthoraScan7214"

    property bool gridVisible: true
    property real m_yaw: c_cppInformationCenter.removeAngle
    property real m_yaw2: c_cppInformationCenter.removeAngle2
    property bool m_isWholeOrHalf: c_cppInformationCenter.blank !== 2

    onM_isWholeOrHalfChanged: {
        if (m_isWholeOrHalf)
            c_cppShowImage.rotation = 0
    }
    // The overlays are repainted when something they draw changes; the beam
    // angle only moves the pointer, which is an item of its own.
    onGridVisibleChanged: f_repaintOverlays()
    Connections {
        target: c_cppInformationCenter
        function onMaxDistChanged() { g_rootWindow.f_repaintOverlays() }
        function onDoaFreqChanged() { g_rootWindow.f_repaintOverlays() }
        function onDoaFregValueChanged() { g_rootWindow.f_repaintOverlays() }
        function onIsMirrorHorChanged() { g_rootWindow.f_repaintOverlays() }
        function onIsMirrorVecChanged() { g_rootWindow.f_repaintOverlays() }
    }

    function f_repaintOverlays() {
        if (m_isWholeOrHalf)
            cover.requestPaint()
        else
            shanxing.requestPaint()
    }

    InformationCenter {
        id: c_cppInformationCenter
        objectName: "c_cppInformationCenter"
        onSigTipsCMD: function (inMsg) { c_mainWindowFooter.f_addTipsText(inMsg) }
        onResetChanged: c_cppShowImage.rotation = 0
        onConnectStatusChanged: {
            if (f_connnectStatusIsConnected(m_connectStatus)) {
                sigTipsCMD(qsTr("已连接") + deviceName)
                f_updateMaxRange(workMode)
            } else if (f_connectStatusIsTryConnect(m_connectStatus)) {
                sigTipsCMD(qsTr("连接中"))
            } else {
                sigTipsCMD(qsTr("点击连接声纳"))
            }
        }
    }

    CmdDialog {
        id: c_cppCmdDialog
        objectName: "c_cppCmdDialog"
        onSig_cmdMsg: function (inCmdMsg) { c_cppInformationCenter.sigTipsCMD(inCmdMsg) }
    }

    footer: Rectangle {
        id: c_mainWindowFooter
        height: 30
        color: "#001d41"
        border.color: "#666"
        property bool tipsExpanded: false

        function f_addTipsText(inMsg) {
            tipsModel.append({ "m_tipsText": inMsg })
            tipsView.positionViewAtEnd()
        }

        ListModel { id: tipsModel }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            spacing: 12
            Text {
                text: c_cppInformationCenter.connectOK ? qsTr("已连接") : qsTr("未连接")
                color: c_cppInformationCenter.connectOK ? "lightgreen" : "#bdbdbd"
                font.pixelSize: 13
            }
            ListView {
                id: tipsView
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: tipsModel
                delegate: Text {
                    width: tipsView.width
                    height: tipsView.height
                    verticalAlignment: Text.AlignVCenter
                    text: m_tipsText
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: 13
                    elide: Text.ElideRight
                }
            }
            Button {
                id: c_languageBtn
                objectName: "c_languageBtn"
                Layout.preferredHeight: 24
                text: qsTranslate("LanguageSet", "中文")
                onClicked: {
                    var i = _mLanguageSet.getLanguageIdx(_mLanguageSet.getCurrentLanguage())
                    _mLanguageSet.setLanguage(_mLanguageSet.getLanguageName(1 - i))
                }
            }
        }
    }

    Rectangle {
        id: controlArea
        z: 1
        anchors.top: parent.top
        anchors.left: parent.left
        width: Math.min(g_rootWindow.width * 0.25, 400)
        height: g_rootWindow.height * 0.65
        color: "#001d41"
        border.color: "#666"
        border.width: 1.2
        radius: 2
        DashedFrame { }

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 15
            spacing: 10

            Text {
                text: qsTr("声纳IP：")
                color: "white"
                font.pixelSize: 14
            }
            TextField {
                id: c_ipField
                objectName: "c_ipField"
                Layout.fillWidth: true
                text: c_cppInformationCenter.dstIp
                selectByMouse: true
            }
            RowLayout {
                Layout.fillWidth: true
                Button {
                    id: c_connectBtn
                    objectName: "c_connectBtn"
                    Layout.fillWidth: true
                    text: c_cppInformationCenter.connectOK ? qsTr("断开") : qsTr("连接")
                    onClicked: {
                        if (c_cppInformationCenter.connectOK) {
                            c_cppCmdDialog.disconnected()
                            c_cppInformationCenter.connectOK = false
                            c_cppInformationCenter.f_setConnectStatusNone()
                        } else {
                            c_cppInformationCenter.sigCreateSearchThread(true)
                            c_cppInformationCenter.sigConnecting(true, c_ipField.text)
                        }
                    }
                }
                Button {
                    id: c_startBtn
                    objectName: "c_startBtn"
                    Layout.fillWidth: true
                    enabled: c_cppInformationCenter.connectOK
                    checkable: true
                    text: checked ? qsTr("停止") : qsTr("启动")
                    onToggled: {
                        c_cppInformationCenter.isStart = checked
                        c_cppInformationCenter.str_cmd = checked ? "0x06接0x01" : "0x06接0x00"
                    }
                }
            }
            Text {
                text: qsTr("色板：")
                color: "white"
                font.pixelSize: 14
            }
            ComboBox {
                id: c_paletteBox
                Layout.fillWidth: true
                model: 6
                currentIndex: c_cppInformationCenter.switchColor
                displayText: qsTr("色板") + " " + (currentIndex + 1)
                onActivated: function (index) { c_cppInformationCenter.switchColor = index }
            }
            CheckBox {
                text: qsTr("网格")
                checked: g_rootWindow.gridVisible
                onToggled: g_rootWindow.gridVisible = checked
                palette.windowText: "white"
            }
            Item { Layout.fillHeight: true }
        }
    }

    Rectangle {
        id: statusArea
        z: 1
        anchors.top: controlArea.bottom
        anchors.left: parent.left
        width: controlArea.width
        height: g_rootWindow.height - controlArea.height - 30
        color: "#001d41"
        border.color: "#666"
        border.width: 1.2
        radius: 2
        DashedFrame { }

        Grid {
            id: c_ConnectStatusMsg
            x: 15
            y: 15
            columns: 2
            rowSpacing: 6
            columnSpacing: 8
            property var labels: [
                qsTr("设备："), c_cppInformationCenter.deviceName,
                qsTr("IP："), c_cppInformationCenter.dstIp,
                qsTr("帧号："), String(c_cppInformationCenter.frameSerialNum),
                qsTr("量程："), c_cppInformationCenter.maxDist.toFixed(1) + "m",
                qsTr("当前角度："), c_cppInformationCenter.direction.toFixed(1) + "°"
            ]
            Repeater {
                model: c_ConnectStatusMsg.labels
                Text {
                    text: modelData
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: 13
                }
            }
        }
    }

    Rectangle {
        id: workArea
        anchors.top: parent.top
        anchors.left: controlArea.right
        width: g_rootWindow.width - controlArea.width
        height: controlArea.height + statusArea.height
        color: "#001d41"
        border.color: "#666"
        border.width: 1.2
        radius: 2
        clip: true

        property real minScope: 40
        property real maxScope: 180
        property real minScale: 1.05
        property real maxScale: 1.5
        property real scaleFromScope: {
            var t = (c_cppShowImage.scopeDeg - minScope) / (maxScope - minScope)
            t = Math.max(0, Math.min(1, t))
            return maxScale - t * (maxScale - minScale)
        }

        function applyFlipToAngle(theta) {
            var h = c_cppInformationCenter.isMirrorHor
            var v = c_cppInformationCenter.isMirrorVec
            if (h && v) return (theta + 180) % 360
            if (h) return (360 - theta) % 360
            if (v) return (540 - theta) % 360
            return theta
        }

        DashedFrame { z: 10 }

        ShowImage {
            id: c_cppShowImage
            objectName: "c_cppShowImage"
            z: 1
            property real rotateDeg: 0
            property real centerDeg: 0
            property real scopeDeg: 0
            property real side: Math.min(workArea.width, workArea.height)
            width: side
            height: side
            x: (workArea.width - side) / 2
            y: g_rootWindow.m_isWholeOrHalf ? (workArea.height - side) / 2 : workArea.height / 3.5
            scale: g_rootWindow.m_isWholeOrHalf ? 1 : workArea.scaleFromScope
            onRotationChanged: g_rootWindow.f_repaintOverlays()

            // Beam pointer: one line from the centre, angle 0 straight up,
            // growing clockwise. A rotated line item instead of a canvas, so
            // following the beam costs no repainting of the whole picture.
            Item {
                id: canvas
                anchors.fill: parent
                property real radius: height / 2
                Repeater {
                    model: (g_rootWindow.m_isWholeOrHalf && g_rootWindow.m_yaw2 !== 65535)
                           ? [g_rootWindow.m_yaw + 90, g_rootWindow.m_yaw2 + 90]
                           : [g_rootWindow.m_isWholeOrHalf ? g_rootWindow.m_yaw + 90
                                                           : g_rootWindow.m_yaw + c_cppShowImage.rotateDeg + 180]
                    Item {
                        objectName: "c_beamPointer"
                        x: canvas.width / 2
                        y: canvas.height / 2
                        rotation: modelData
                        Rectangle {
                            x: -canvas.radius
                            y: -1
                            width: canvas.radius
                            height: 2
                            color: "lightblue"
                            antialiasing: true
                        }
                    }
                }
            }
        }

        Canvas {
            id: shanxing
            z: 9
            x: c_cppShowImage.x
            y: c_cppShowImage.y
            width: c_cppShowImage.width
            height: c_cppShowImage.height
            scale: c_cppShowImage.scale
            visible: !cover.visible
            onVisibleChanged: if (visible) requestPaint()
            onWidthChanged: requestPaint()
            onPaint: {
                var ctx = getContext("2d")
                ctx.reset()
                var W = width, H = height
                var cx = W / 2, cy = H / 2, R = H / 2.2
                var M = c_cppInformationCenter.maxDist
                var step = g_rootWindow.gridVisible ? M / 4 : M
                var unit = R / M
                function norm(a) { var r = a % 360; return r < 0 ? r + 360 : r }
                var begin = norm(c_cppInformationCenter.doaFreq)
                var end = norm(c_cppInformationCenter.doaFregValue)
                var span = end - begin
                if (span < 0) span += 360
                c_cppShowImage.scopeDeg = span
                c_cppShowImage.centerDeg = norm(begin + span / 2)
                c_cppShowImage.rotateDeg = -90 - c_cppShowImage.centerDeg
                var startRad = (begin + c_cppShowImage.rotateDeg) * Math.PI / 180
                var endRad = (end + c_cppShowImage.rotateDeg) * Math.PI / 180
                if (endRad < startRad) endRad += 2 * Math.PI

                ctx.fillStyle = "#001d41"
                ctx.fillRect(0, 0, W, H)
                ctx.globalCompositeOperation = "destination-out"
                ctx.beginPath()
                ctx.moveTo(cx, cy)
                ctx.arc(cx, cy, R, startRad, endRad, false)
                ctx.closePath()
                ctx.fill()
                ctx.globalCompositeOperation = "source-over"

                var lo1 = span > 120 ? 0 : 25
                var lo2 = span > 120 ? 20 : 0
                ctx.fillStyle = "white"
                ctx.font = "16px sans-serif"
                ctx.textAlign = "center"
                ctx.textBaseline = "middle"
                function angleText(a) { return a === 0 ? "0/360°" : Math.round(a) + "°" }
                ctx.fillText(angleText(begin), cx + (R + lo1) * Math.cos(startRad) - lo2,
                             cy + (R + lo1) * Math.sin(startRad) - lo2)
                ctx.fillText(angleText(end), cx + (R + lo1) * Math.cos(endRad) + lo2,
                             cy + (R + lo1) * Math.sin(endRad) - lo2)

                ctx.strokeStyle = "white"
                ctx.lineWidth = 1
                ctx.beginPath()
                ctx.moveTo(cx, cy)
                ctx.lineTo(cx + R * Math.cos(startRad), cy + R * Math.sin(startRad))
                ctx.moveTo(cx, cy)
                ctx.lineTo(cx + R * Math.cos(endRad), cy + R * Math.sin(endRad))
                ctx.stroke()

                // A range of 0 would make the step 0: draw no distance labels then.
                if (step > 0) {
                    for (var d = 0; d <= M; d += step) {
                        var r = d * unit
                        var t = d.toFixed(1) + "m"
                        ctx.fillText(t, cx - lo1 + r * Math.cos(startRad), cy + lo2 + r * Math.sin(startRad))
                        ctx.fillText(t, cx + lo1 + r * Math.cos(endRad), cy + lo2 + r * Math.sin(endRad))
                    }
                }
                var rings = g_rootWindow.gridVisible ? [1, 0.75, 0.5, 0.25] : [1]
                for (var i = 0; i < rings.length; ++i) {
                    ctx.beginPath()
                    ctx.arc(cx, cy, R * rings[i], startRad, endRad, false)
                    ctx.stroke()
                }
            }
        }

        Canvas {
            id: cover
            z: 9
            x: c_cppShowImage.x
            y: c_cppShowImage.y
            width: c_cppShowImage.width
            height: c_cppShowImage.height
            visible: g_rootWindow.m_isWholeOrHalf
            onVisibleChanged: if (visible) requestPaint()
            onWidthChanged: requestPaint()
            onPaint: {
                var ctx = getContext("2d")
                ctx.reset()
                var W = width, H = height
                var cx = W / 2, cy = H / 2, R = H / 2.2
                var M = c_cppInformationCenter.maxDist
                var step = g_rootWindow.gridVisible ? M / 4 : M
                var unit = R / M

                ctx.fillStyle = "#001d41"
                ctx.fillRect(0, 0, W, H)
                ctx.globalCompositeOperation = "destination-out"
                ctx.beginPath()
                ctx.arc(cx, cy, R, 0, 2 * Math.PI, false)
                ctx.fill()
                ctx.globalCompositeOperation = "source-over"

                ctx.fillStyle = "white"
                ctx.font = "16px sans-serif"
                ctx.textAlign = "center"
                ctx.textBaseline = "middle"
                var angles = [0, 45, 90, 135, 180, 225, 270, 315]
                for (var k = 0; k < angles.length; ++k) {
                    var ang = angles[k]
                    var off = (ang === 135 || ang === 225 || ang === 270) ? 20 : (ang === 0 ? 10 : 15)
                    var rad = ang * Math.PI / 180
                    var shown = workArea.applyFlipToAngle((ang + c_cppShowImage.rotation) % 360)
                    ctx.fillText(shown === 0 ? "0/360°" : shown + "°",
                                 cx + (R + off) * Math.sin(rad), cy - (R + off) * Math.cos(rad))
                }
                if (step > 0) {
                    for (var dd = -M; dd <= M; dd += step) {
                        var x = cx + dd * unit
                        if (dd === -M) x += 20
                        if (dd === M) x -= 20
                        ctx.fillText(dd === 0 ? "0.0m" : Math.abs(dd).toFixed(1) + "m", x, cy - 10)
                    }
                }
                ctx.strokeStyle = "lightblue"
                ctx.lineWidth = 1
                if (g_rootWindow.gridVisible) {
                    var r2 = R / Math.SQRT2
                    ctx.beginPath()
                    ctx.moveTo(cx, cy - R); ctx.lineTo(cx, cy + R)
                    ctx.moveTo(cx - R, cy); ctx.lineTo(cx + R, cy)
                    ctx.moveTo(cx - r2, cy - r2); ctx.lineTo(cx + r2, cy + r2)
                    ctx.moveTo(cx - r2, cy + r2); ctx.lineTo(cx + r2, cy - r2)
                    ctx.stroke()
                }
                var rings = g_rootWindow.gridVisible ? [1, 0.75, 0.5, 0.25] : [1]
                for (var i = 0; i < rings.length; ++i) {
                    ctx.beginPath()
                    ctx.arc(cx, cy, R * rings[i], 0, 2 * Math.PI, false)
                    ctx.stroke()
                }
            }
        }
    }

    // Blocks the whole window while recordings are converted to MP4.
    Rectangle {
        id: freezeMask
        objectName: "freezeMask"
        anchors.fill: parent
        z: 100000
        visible: c_cppInformationCenter.isDBToMP4
        color: "#80000000"
        focus: visible
        Keys.onPressed: function (event) { event.accepted = true }
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onWheel: function (wheel) { wheel.accepted = true }
        }
        Rectangle {
            anchors.centerIn: parent
            width: 360
            height: 200
            radius: 8
            color: "#2B2B2B"
            Column {
                anchors.centerIn: parent
                spacing: 16
                Text {
                    text: qsTr("正在将DB文件转换为mp4文件...")
                    color: "white"
                    font.pixelSize: 16
                }
                Button {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: qsTr("取消")
                    onClicked: c_cppInformationCenter.sigStopDBToMP4()
                }
            }
        }
    }
}
