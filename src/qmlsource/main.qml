import QtQuick
import QtQuick.Controls
import FileProbe.module 1.0
import "CppClass"
import "FunctionBtnContent"
import "MyStyle"
import "PublicFunction.js" as MyFun

// Texts here name their context: the window is loaded from a resource path
// without the ".qml" suffix, and Qt then re-translates plain qsTr() bindings
// of this document on a language switch no more.
//
// The application's only window: the control area (function buttons,
// display sliders, playback control), the status area and the work area
// with the sonar picture, its range rings, labels and beam pointer.
ApplicationWindow {
    id: c_window
    visible: true
    width: 1110
    height: 800
    // Below this the function buttons run into the panel's edge, the status
    // lines out of their panel and the settings panel out of the window (in
    // either language); the controls switch to their small forms below 1024.
    minimumWidth: 1024
    minimumHeight: 700
    color: "#001d41"
    title: "BenthoraScan7214"

    property var g_rootWindow: c_window
    property bool gridVisible: true
    property real m_yaw: c_cppInformationCenter.removeAngle
    property real m_yaw2: c_cppInformationCenter.removeAngle2
    property bool m_isWholeOrHalf: c_cppInformationCenter.blank !== 2

    onM_isWholeOrHalfChanged: {
        if (m_isWholeOrHalf)
            c_cppShowImage.rotation = 0
        f_repaintOverlays()
    }

    // The overlays are painted once per change of what they draw, never per
    // picture: the beam pointer is an item of its own and follows the beam
    // without repainting anything.
    onGridVisibleChanged: f_repaintOverlays()
    Connections {
        target: c_cppInformationCenter
        function onMaxDistChanged() { c_window.f_repaintOverlays() }
        function onDoaFreqChanged() { c_window.f_repaintOverlays() }
        function onDoaFregValueChanged() { c_window.f_repaintOverlays() }
        function onIsMirrorHorChanged() { c_window.f_repaintOverlays() }
        function onIsMirrorVecChanged() { c_window.f_repaintOverlays() }
        function onResetChanged() { c_cppShowImage.rotation = 0 }
        function onIsDBToMP4Changed() {
            if (c_cppInformationCenter.isDBToMP4)
                freezeMask.forceActiveFocus()
        }
    }

    function f_repaintOverlays() {
        if (m_isWholeOrHalf)
            cover.requestPaint()
        else
            shanxing.requestPaint()
    }

    // Saves the picture as the work area shows it, with its rings, labels,
    // pointer readout and ruler, as a PNG beside the recordings (else in the
    // Pictures folder). The work buttons are controls, not picture: they are
    // left out.
    function f_snapshot() {
        var folder = String(c_functionBtn.m_recordingFolder) !== ""
                ? MyFun.f_urlToLocalPath(c_functionBtn.m_recordingFolder) : ""
        if (folder === "")
            folder = FileProbe.picturesFolder()
        var path = folder + "/snapshot_" + Qt.formatDateTime(new Date(), "yyyyMMdd_HHmmss_zzz") + ".png"
        c_functionBtnWork.visible = false
        var started = workArea.grabToImage(function (result) {
            c_functionBtnWork.visible = true
            var saved = result.saveToFile(path)
            c_cppInformationCenter.f_addTip(c_cppInformationCenter.f_tipSource("main", saved ? "快照已保存：" : "快照保存失败：")
                                            + path)
        })
        if (!started) {
            c_functionBtnWork.visible = true
            c_cppInformationCenter.f_addTip(c_cppInformationCenter.f_tipSource("main", "快照保存失败：") + path)
        }
    }

    Shortcut {
        objectName: "c_snapshotShortcut"
        sequence: "F12"
        enabled: !freezeMask.visible
        onActivated: c_window.f_snapshot()
    }

    CppInformationCenter {
        id: c_cppInformationCenter
        objectName: "c_cppInformationCenter"
    }

    CppCmdDialog {
        id: c_cppCmdDialog
        objectName: "c_cppCmdDialog"
    }

    footer: MainWindowFooter {
        id: c_mainWindowFooter
    }

    Rectangle {
        id: controlArea
        objectName: "controlArea"
        z: 1
        anchors.top: parent.top
        anchors.left: parent.left
        width: Math.min(c_window.width * 0.25, 400)
        height: c_window.height * 0.65
        color: "#001d41"
        border.color: "#666"
        border.width: 1.2
        radius: 2
        DashedFrame { }

        FunctionBtn {
            id: c_functionBtn
            objectName: "c_functionBtn"
            z: 9999
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.topMargin: 15
            anchors.leftMargin: 15
            height: c_functionBtnWork.height
        }
        GammaSlider {
            id: c_gammaSlider
            objectName: "c_gammaSlider"
            anchors.top: c_functionBtn.bottom
            anchors.left: parent.left
            anchors.topMargin: 15
            anchors.leftMargin: 15
            width: controlArea.width
            height: controlArea.height * 0.1
            visible: c_generalSlider.enabled
        }
        GeneralSlider {
            id: c_generalSlider
            objectName: "c_generalSlider"
            anchors.top: c_gammaSlider.bottom
            anchors.left: parent.left
            anchors.topMargin: 15
            anchors.leftMargin: 15
            width: controlArea.width
            height: controlArea.height * 0.1
            visible: enabled
        }
        MaxDistSlider {
            id: c_maxDistSlider
            objectName: "c_maxDistSlider"
            anchors.top: c_generalSlider.bottom
            anchors.left: parent.left
            anchors.topMargin: 15
            anchors.leftMargin: 15
            width: controlArea.width
            height: controlArea.height * 0.1
            visible: enabled
        }
        AngleResolutionSlider {
            id: c_angleResolutionSlider
            objectName: "c_angleResolutionSlider"
            anchors.top: c_maxDistSlider.bottom
            anchors.left: parent.left
            anchors.topMargin: 15
            anchors.leftMargin: 15
            width: controlArea.width
            height: controlArea.height * 0.1
            visible: enabled
        }
        CenterAngleSlider {
            id: c_centerAngleSlider
            objectName: "c_centerAngleSlider"
            anchors.top: c_angleResolutionSlider.bottom
            anchors.left: parent.left
            anchors.topMargin: 15
            anchors.leftMargin: 15
            width: controlArea.width
            height: controlArea.height * 0.1
            visible: !c_window.m_isWholeOrHalf && c_cppInformationCenter.connectOK
        }
        RangeAngleSlider {
            id: c_rangeAngleSlider
            objectName: "c_rangeAngleSlider"
            anchors.top: c_centerAngleSlider.bottom
            anchors.left: parent.left
            anchors.topMargin: 15
            anchors.leftMargin: 15
            width: controlArea.width
            height: controlArea.height * 0.1
            visible: c_centerAngleSlider.visible
        }
        ReadFileCtl {
            id: c_readFileCtl
            objectName: "c_readFileCtl"
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.leftMargin: 15
            anchors.bottomMargin: 30
            width: controlArea.width - 30
            height: 50
            visible: c_functionBtn.m_readingFile
        }
    }

    Rectangle {
        id: statusArea
        objectName: "statusArea"
        z: 1
        anchors.top: controlArea.bottom
        anchors.left: parent.left
        width: controlArea.width
        height: c_window.height - controlArea.height - c_mainWindowFooter.height
        color: "#001d41"
        border.color: "#666"
        border.width: 1.2
        radius: 2
        DashedFrame { }

        SonarStatusMsg {
            id: c_ConnectStatusMsg
            objectName: "c_ConnectStatusMsg"
            x: 15
            y: 15
            width: statusArea.width - 30
            height: statusArea.height - 30
        }
    }

    Rectangle {
        id: workArea
        objectName: "workArea"
        anchors.top: parent.top
        anchors.left: controlArea.right
        width: c_window.width - controlArea.width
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
        property real scaleFromScope: MyFun.f_scaleFromScope(c_cppShowImage.scopeDeg, minScope, maxScope,
                                                             minScale, maxScale)

        function applyFlipToAngle(theta) {
            return MyFun.f_applyFlipToAngle(theta, c_cppInformationCenter.isMirrorHor,
                                            c_cppInformationCenter.isMirrorVec)
        }

        DashedFrame { z: 10 }
        // The area's border again, above the overlays: an enlarged sector's
        // mask would otherwise paint over it.
        Rectangle {
            anchors.fill: parent
            z: 10
            color: "transparent"
            border.color: workArea.border.color
            border.width: workArea.border.width
            radius: workArea.radius
        }

        FunctionBtnWork {
            id: c_functionBtnWork
            objectName: "c_functionBtnWork"
            z: 9999
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.topMargin: 15
            anchors.leftMargin: 15
            height: workArea.height / 17.5
        }

        Ruler {
            id: c_ruler
            objectName: "c_ruler"
            z: 999
            anchors.fill: parent
            onPointerMoved: function (inX, inY) { c_readout.f_show(inX, inY) }
            onPointerLeft: c_readout.f_hide()
        }

        CppShowImage {
            id: c_cppShowImage
            objectName: "c_cppShowImage"
            z: 1
            // Sector geometry: the sector turned so that its centre points up.
            property var m_sector: MyFun.f_sectorGeometry(c_cppInformationCenter.doaFreq,
                                                          c_cppInformationCenter.doaFregValue)
            property real rotateDeg: m_sector.rotateDeg
            property real centerDeg: m_sector.centerDeg
            property real scopeDeg: m_sector.span
            property real side: Math.min(workArea.width, workArea.height)
            width: side
            height: side
            x: (workArea.width - side) / 2
            y: c_window.m_isWholeOrHalf ? (workArea.height - side) / 2 : workArea.height / 3.5
            scale: c_window.m_isWholeOrHalf ? 1 : workArea.scaleFromScope
            onRotationChanged: c_window.f_repaintOverlays()

            // Beam pointer: lines from the centre, angle 0 straight up,
            // growing clockwise. Rotated items rather than a canvas, so
            // following the beam repaints nothing. Each line is drawn in
            // pieces: Qt's software renderer redraws the bounding box of
            // every piece that moved, so a slanting beam costs a thin strip of
            // the picture instead of a square up to the radius wide.
            component BeamLine: Item {
                Repeater {
                    model: 8
                    Rectangle {
                        required property int index
                        x: -canvas.radius + index * canvas.radius / 8
                        y: -1
                        width: canvas.radius / 8 + 1   // pieces overlap: no seam between them
                        height: 2
                        color: "lightblue"
                        antialiasing: true
                    }
                }
            }
            Item {
                id: canvas
                objectName: "canvas"
                anchors.fill: parent
                property real radius: height / 2
                property real m_angle: c_window.m_isWholeOrHalf ? c_window.m_yaw + 90
                                                               : c_window.m_yaw + c_cppShowImage.rotateDeg + 180
                property bool m_second: c_window.m_isWholeOrHalf && c_window.m_yaw2 !== 65535

                Item {
                    objectName: "c_beamPointer"
                    x: canvas.width / 2
                    y: canvas.height / 2
                    rotation: canvas.m_angle
                    BeamLine {}
                }
                Item {
                    objectName: "c_beamPointer2"
                    visible: canvas.m_second
                    x: canvas.width / 2
                    y: canvas.height / 2
                    rotation: c_window.m_yaw2 + 90
                    BeamLine {}
                }
            }

            // Feeds the pointer readout while the pointer is over the picture.
            MouseArea {
                id: c_pictureHover
                anchors.fill: parent
                acceptedButtons: Qt.NoButton
                hoverEnabled: true
                onPositionChanged: function (mouse) {
                    var p = mapToItem(workArea, mouse.x, mouse.y)
                    c_readout.f_show(p.x, p.y)
                }
                onExited: c_readout.f_hide()
            }
        }

        Canvas {
            id: shanxing
            objectName: "shanxing"
            z: 9
            x: c_cppShowImage.x
            y: c_cppShowImage.y
            width: c_cppShowImage.width
            height: c_cppShowImage.height
            scale: c_cppShowImage.scale
            visible: !cover.visible
            onVisibleChanged: if (visible) requestPaint()
            onWidthChanged: requestPaint()
            onHeightChanged: requestPaint()
            onXChanged: requestPaint()
            onScaleChanged: requestPaint()
            onPaint: {
                var ctx = getContext("2d")
                ctx.reset()
                var W = width, H = height
                var cx = W / 2, cy = H / 2, R = H / 2.2
                var M = c_cppInformationCenter.maxDist
                var unit = R / M
                // Enlarged, a wide sector's edge labels would fall past the
                // work area's sides: keep each text inside the part shown.
                var s = scale > 0 ? scale : 1
                var inset = 12   // inside the area's dashed frame
                var seenLeft = Math.max(0, W / 2 - (x + W / 2 - inset) / s)
                var seenRight = Math.min(W, W / 2 + (workArea.width - inset - x - W / 2) / s)
                function put(text, tx, ty) {
                    var half = ctx.measureText(text).width / 2
                    ctx.fillText(text, Math.max(seenLeft + half, Math.min(seenRight - half, tx)), ty)
                }
                var g = MyFun.f_sectorGeometry(c_cppInformationCenter.doaFreq, c_cppInformationCenter.doaFregValue)
                var startRad = g.startRad, endRad = g.endRad

                ctx.fillStyle = "#001d41"
                ctx.fillRect(0, 0, W, H)
                ctx.globalCompositeOperation = "destination-out"
                ctx.beginPath()
                ctx.moveTo(cx, cy)
                ctx.arc(cx, cy, R, startRad, endRad, false)
                ctx.closePath()
                ctx.fill()
                ctx.globalCompositeOperation = "source-over"

                var lo1 = g.span > 120 ? 0 : 25
                var lo2 = g.span > 120 ? 20 : 0
                ctx.fillStyle = "white"
                ctx.font = "16px sans-serif"
                ctx.textAlign = "center"
                ctx.textBaseline = "middle"
                put(MyFun.f_angleText(g.begin), cx + (R + lo1) * Math.cos(startRad) - lo2,
                             cy + (R + lo1) * Math.sin(startRad) - lo2)
                put(MyFun.f_angleText(g.end), cx + (R + lo1) * Math.cos(endRad) + lo2,
                             cy + (R + lo1) * Math.sin(endRad) - lo2)

                ctx.strokeStyle = "white"
                ctx.lineWidth = 1
                ctx.beginPath()
                ctx.moveTo(cx, cy)
                ctx.lineTo(cx + R * Math.cos(startRad), cy + R * Math.sin(startRad))
                ctx.moveTo(cx, cy)
                ctx.lineTo(cx + R * Math.cos(endRad), cy + R * Math.sin(endRad))
                ctx.stroke()

                var marks = MyFun.f_distanceMarks(M, c_window.gridVisible, false)
                for (var k = 0; k < marks.length; ++k) {
                    var d = marks[k]
                    var r = d * unit
                    var t = d.toFixed(1) + "m"
                    put(t, cx - lo1 + r * Math.cos(startRad), cy + lo2 + r * Math.sin(startRad))
                    put(t, cx + lo1 + r * Math.cos(endRad), cy + lo2 + r * Math.sin(endRad))
                }
                var rings = c_window.gridVisible ? [1, 0.75, 0.5, 0.25] : [1]
                for (var i = 0; i < rings.length; ++i) {
                    ctx.beginPath()
                    ctx.arc(cx, cy, R * rings[i], startRad, endRad, false)
                    ctx.stroke()
                }
            }
        }

        Canvas {
            id: cover
            objectName: "cover"
            z: 9
            x: c_cppShowImage.x
            y: c_cppShowImage.y
            width: c_cppShowImage.width
            height: c_cppShowImage.height
            visible: c_window.m_isWholeOrHalf
            onVisibleChanged: if (visible) requestPaint()
            onWidthChanged: requestPaint()
            onHeightChanged: requestPaint()
            onPaint: {
                var ctx = getContext("2d")
                ctx.reset()
                var W = width, H = height
                var cx = W / 2, cy = H / 2, R = H / 2.2
                var M = c_cppInformationCenter.maxDist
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
                    var label = shown === 0 ? "0/360°" : shown + "°"
                    // The side labels sit just outside the ring, near the
                    // canvas edge: keep them whole instead of cut by it.
                    var half = ctx.measureText(label).width / 2
                    var lx = Math.max(half, Math.min(W - half, cx + (R + off) * Math.sin(rad)))
                    ctx.fillText(label, lx, cy - (R + off) * Math.cos(rad))
                }
                var marks = MyFun.f_distanceMarks(M, c_window.gridVisible, true)
                for (var j = 0; j < marks.length; ++j) {
                    var dd = marks[j]
                    var x = cx + dd * unit
                    if (dd === -M) x += 20
                    if (dd === M) x -= 20
                    ctx.fillText(dd === 0 ? "0.0m" : Math.abs(dd).toFixed(1) + "m", x, cy - 10)
                }
                ctx.strokeStyle = "lightblue"
                ctx.lineWidth = 1
                if (c_window.gridVisible) {
                    var r2 = R / Math.SQRT2
                    ctx.beginPath()
                    ctx.moveTo(cx, cy - R); ctx.lineTo(cx, cy + R)
                    ctx.moveTo(cx - R, cy); ctx.lineTo(cx + R, cy)
                    ctx.moveTo(cx - r2, cy - r2); ctx.lineTo(cx + r2, cy + r2)
                    ctx.moveTo(cx - r2, cy + r2); ctx.lineTo(cx + r2, cy - r2)
                    ctx.stroke()
                }
                var rings = c_window.gridVisible ? [1, 0.75, 0.5, 0.25] : [1]
                for (var i = 0; i < rings.length; ++i) {
                    ctx.beginPath()
                    ctx.arc(cx, cy, R * rings[i], 0, 2 * Math.PI, false)
                    ctx.stroke()
                }
            }
        }

        // Distance and bearing of the point under the mouse pointer.
        Rectangle {
            id: c_readout
            objectName: "c_readout"
            z: 1000
            property bool m_over: false
            property bool m_hidden: false
            property real m_dist: 0
            property real m_bearing: 0
            visible: m_over && !m_hidden && placed
            property bool placed: false
            width: c_readoutText.implicitWidth + 10
            height: c_readoutText.implicitHeight + 6
            radius: 3
            color: "#b0001d41"
            border.color: "#8fceeb"
            border.width: 1

            function f_show(inX, inY) {
                var local = c_cppShowImage.mapFromItem(workArea, inX, inY)
                if (inX < 0 || inY < 0 || inX > workArea.width || inY > workArea.height
                        || local.x < 0 || local.y < 0
                        || local.x > c_cppShowImage.width || local.y > c_cppShowImage.height) {
                    f_hide()
                    return
                }
                var r = MyFun.f_pointReadout(local.x, local.y, c_cppShowImage.height,
                                             c_cppInformationCenter.maxDist, c_window.m_isWholeOrHalf,
                                             c_cppShowImage.rotateDeg, c_cppShowImage.rotation,
                                             c_cppInformationCenter.isMirrorHor, c_cppInformationCenter.isMirrorVec)
                m_dist = r.dist
                m_bearing = r.bearing
                var pos = MyFun.f_placeReadout(inX, inY, width, height, workArea.width, workArea.height,
                                               c_ruler.visible ? c_ruler.m_labelRect : null)
                placed = pos !== null
                if (placed) {
                    x = pos.x
                    y = pos.y
                }
                m_over = true
            }
            function f_hide() { m_over = false }

            Text {
                id: c_readoutText
                objectName: "c_readoutText"
                anchors.centerIn: parent
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 13
                text: c_readout.m_dist.toFixed(2) + " m  " + c_readout.m_bearing.toFixed(1) + "°"
            }
        }
    }

    ConnectToSonar {
        id: c_connectToSonar
        objectName: "c_connectToSonar"
    }

    Setting {
        id: c_setting
        objectName: "c_setting"
    }

    WarnMsgDialog {
        id: c_warnMsgDialog
        objectName: "c_warnMsgDialog"
        width: 300
        height: 240
    }

    // Blocks the whole window while recordings are converted to MP4: only
    // its cancel button (or Escape) does anything.
    Rectangle {
        id: freezeMask
        objectName: "freezeMask"
        anchors.fill: parent
        z: 1e9
        visible: c_cppInformationCenter.isDBToMP4
        color: "#80000000"
        focus: visible
        // Keeps the keyboard while shown, whatever was pressed on it.
        onActiveFocusChanged: {
            if (!activeFocus && visible)
                Qt.callLater(function () { if (freezeMask.visible) freezeMask.forceActiveFocus() })
        }
        Keys.onPressed: function (event) {
            if (event.key === Qt.Key_Escape)
                c_cppInformationCenter.sigStopDBToMP4()
            event.accepted = true
        }
        Keys.onReleased: function (event) { event.accepted = true }
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onPressed: function (mouse) { freezeMask.forceActiveFocus(); mouse.accepted = true }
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
                    objectName: "c_freezeText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: qsTranslate("main", "正在将DB文件转换为mp4文件...")
                    color: "white"
                    font.pixelSize: 16
                }
                Button {
                    objectName: "c_freezeCancel"
                    anchors.horizontalCenter: parent.horizontalCenter
                    focusPolicy: Qt.NoFocus
                    text: qsTranslate("main", "取消")
                    onClicked: c_cppInformationCenter.sigStopDBToMP4()
                }
            }
        }
    }
}
