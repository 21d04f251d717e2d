import QtQuick
import QtQuick.Controls
import RovaSonar
import "PublicFunction.js" as MyFun

// Texts here name their context ("main"), so that their translation does not
// depend on the path the window is loaded from.
//
// The application's only window: the control area (function buttons,
// display sliders, playback control), the status area and the work area
// with the sonar picture, its range rings, labels and beam pointer.
ApplicationWindow {
    id: c_window
    // Qt 6.4's QML has no quint8, uint or 64-bit integer types: where the
    // model's numbers of those types are read, qmllint's type check is off.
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

    // The window's single instances, given by the application.
    property LanguageSet languageSet: null
    property GraphicsSetting graphicsSetting: null
    property ExportJob exportJob: null
    property NavigationCenter navigation: null
    property RecentHeads recentHeads: null
    property NetworkStatus networkStatus: null
    property SessionPlace session: null
    // Made with the model, so given once the document is up (null before).
    property HeadSetup headSetup: null
    property alias gridVisible: c_functionBtnWork.gridVisible
    property real m_yaw: c_cppInformationCenter.removeAngle
    property real m_yaw2: c_cppInformationCenter.removeAngle2
    // North-up draws sector scans on the whole circle too.
    property bool m_isWholeOrHalf: c_cppInformationCenter.blank !== 2 || c_navDisplay.northUpActive // qmllint disable type
    // Where north is on the screen (degrees clockwise from up).
    property real m_northScreenAngle: m_isWholeOrHalf
        ? workArea.applyFlipToAngle(c_navDisplay.northUpActive ? 0 : MyFun.f_normDeg(c_navDisplay.northHeadBearing))
        : c_navDisplay.northHeadBearing + c_cppShowImage.rotateDeg + 90

    onM_isWholeOrHalfChanged: {
        if (m_isWholeOrHalf)
            c_cppShowImage.rotation = 0
        c_cppShowImage.resetView()
        f_repaintOverlays()
    }

    // The overlays are painted once per change of what they draw, never per
    // picture: the beam pointer is an item of its own and follows the beam
    // without repainting anything.
    onGridVisibleChanged: f_repaintOverlays()
    Connections {
        target: c_cppInformationCenter
        // A new range or sector starts a new picture: shown whole.
        function onMaxDistChanged() { c_cppShowImage.resetView(); c_window.f_repaintOverlays() }
        function onDoaFreqChanged() { c_cppShowImage.resetView(); c_window.f_repaintOverlays() }
        function onDoaFregValueChanged() { c_cppShowImage.resetView(); c_window.f_repaintOverlays() }
        function onIsMirrorHorChanged() { c_window.f_repaintOverlays() }
        function onIsMirrorVecChanged() { c_window.f_repaintOverlays() }
        function onResetChanged() { c_cppShowImage.rotation = 0 }
        function onIsDBToMP4Changed() {
            if (c_cppInformationCenter.isDBToMP4)
                freezeMask.forceActiveFocus()
        }
    }

    Connections {
        target: c_cppShowImage
        function onViewChanged() { c_window.f_repaintOverlays() }
    }

    // Home shows the whole picture again, unless a text field wants the key.
    Shortcut {
        objectName: "c_homeShortcut"
        sequence: "Home"
        enabled: !freezeMask.visible && !(c_window.activeFocusItem
                                          // A text field has a cursor; other items have not.
                                          && c_window.activeFocusItem.cursorPosition !== undefined) // qmllint disable type
        onActivated: c_cppShowImage.resetView()
    }

    // Connected but not yet streaming, the head's range is unknown: the
    // rings are drawn without distances rather than with a made-up range.
    readonly property bool m_distancesKnown: !(c_cppInformationCenter.connectOK
                                               && !c_cppInformationCenter.headSettingsKnown
                                               && !c_functionBtn.m_readingFile)
    onM_distancesKnownChanged: f_repaintOverlays()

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
        showImage: c_cppShowImage
        readFileCtl: c_readFileCtl
        mainWindowFooter: c_mainWindowFooter
        warnMsgDialog: c_warnMsgDialog
        connectToSonar: c_connectToSonar
        functionBtn: c_functionBtn
    }

    NavDisplay {
        id: c_navDisplay
        objectName: "c_navDisplay"
    }
    // An export from the window records the mounting in use.
    Binding {
        target: c_window.exportJob
        property: "headingOffset"
        value: c_navDisplay.headingOffset
        when: c_window.exportJob !== null
    }

    CppCmdDialog {
        id: c_cppCmdDialog
        objectName: "c_cppCmdDialog"
        warnMsgDialog: c_warnMsgDialog
        info: c_cppInformationCenter
    }

    footer: MainWindowFooter {
        id: c_mainWindowFooter
        info: c_cppInformationCenter
        languageSet: c_window.languageSet
        m_statusRight: statusArea.x + statusArea.width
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
            info: c_cppInformationCenter
            readFileCtl: c_readFileCtl
            setting: c_setting
            connectToSonar: c_connectToSonar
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
            info: c_cppInformationCenter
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
            info: c_cppInformationCenter
            functionBtn: c_functionBtn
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
            info: c_cppInformationCenter
            functionBtn: c_functionBtn
            headSetup: c_window.headSetup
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
            info: c_cppInformationCenter
            functionBtn: c_functionBtn
            headSetup: c_window.headSetup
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
            info: c_cppInformationCenter
            showImage: c_cppShowImage
            functionBtn: c_functionBtn
            anchors.top: c_angleResolutionSlider.bottom
            anchors.left: parent.left
            anchors.topMargin: 15
            anchors.leftMargin: 15
            width: controlArea.width
            height: controlArea.height * 0.1
            visible: c_cppInformationCenter.blank === 2 && c_cppInformationCenter.connectOK // qmllint disable type
        }
        RangeAngleSlider {
            id: c_rangeAngleSlider
            objectName: "c_rangeAngleSlider"
            info: c_cppInformationCenter
            showImage: c_cppShowImage
            functionBtn: c_functionBtn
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
            info: c_cppInformationCenter
            exportJob: c_window.exportJob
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
            info: c_cppInformationCenter
            navDisplay: c_navDisplay
            navigation: c_window.navigation
            networkStatus: c_window.networkStatus
            headSetup: c_window.headSetup
            x: 15
            y: 15
            width: statusArea.width - 30
            height: statusArea.height - 30
        }

        RestoreTip {
            headSetup: c_window.headSetup
            x: 10
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 10
            width: statusArea.width - 20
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
            info: c_cppInformationCenter
            ruler: c_ruler
            z: 9999
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.topMargin: 15
            anchors.leftMargin: 15
            // The function buttons take this size too: on a tall screen the
            // five of them still fit in the control panel (15 px in, 8 px
            // between, 8 px clear of its right edge).
            height: Math.min(workArea.height / 17.5, (controlArea.width - 15 - 4 * 8 - 8) / 5)
        }

        NorthUpSwitch {
            objectName: "c_northUpSwitch"
            z: 9999
            visible: c_functionBtnWork.visible   // a control: left out of snapshots with the work buttons
            navDisplay: c_navDisplay
            navigation: c_window.navigation
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.topMargin: 15
            anchors.rightMargin: 15
        }
        NorthArrow {
            objectName: "c_northArrow"
            z: 11
            visible: !c_navDisplay.northUpActive && c_navDisplay.headingFresh
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.topMargin: 60
            anchors.rightMargin: 20
            northScreenAngle: c_window.m_northScreenAngle
        }

        Ruler {
            id: c_ruler
            objectName: "c_ruler"
            showImage: c_cppShowImage
            navDisplay: c_navDisplay
            m_isWholeOrHalf: c_window.m_isWholeOrHalf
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
            // Range bins out to the ring: zoom goes on until one spans two device pixels.
            rangeBins: c_cppInformationCenter.distReso > 0
                       ? c_cppInformationCenter.maxDist / c_cppInformationCenter.distReso : 0

            // Beam pointer: lines from the centre, angle 0 straight up,
            // growing clockwise. Rotated items rather than a canvas, so
            // following the beam repaints nothing. Each line is drawn in
            // pieces: Qt's software renderer redraws the bounding box of
            // every piece that moved, so a slanting beam costs a thin strip of
            // the picture instead of a square up to the radius wide.
            component BeamLine: Item {
                Repeater {
                    model: 8
                    // Qt 6.4's qmllint cannot see the document's ids from a delegate or an
                    // inline component (Qt 6.5 adds ComponentBehavior for that).
                    // qmllint disable unqualified
                    Rectangle {
                        required property int index
                        x: -canvas.radius + index * canvas.radius / 8
                        y: -1
                        width: canvas.radius / 8 + 1   // pieces overlap: no seam between them
                        height: 2
                        color: "lightblue"
                        antialiasing: true
                    }
                    // qmllint enable unqualified
                }
            }
            // Zoomed, the pointer starts at the head wherever it is and is
            // cut to the view.
            Item {
                id: c_pointerView
                objectName: "c_pointerView"
                property var m_g: MyFun.f_viewGeometry(c_cppShowImage.width, c_cppShowImage.height,
                                                       c_cppShowImage.viewZoom, c_cppShowImage.viewCentreX,
                                                       c_cppShowImage.viewCentreY, 1)
                clip: c_cppShowImage.viewZoom > 1
                x: clip ? m_g.left : 0
                y: clip ? m_g.top : 0
                width: clip ? m_g.side : parent.width
                height: clip ? m_g.side : parent.height
            Item {
                id: canvas
                objectName: "canvas"
                x: -c_pointerView.x
                y: -c_pointerView.y
                width: c_cppShowImage.width
                height: c_cppShowImage.height
                property real radius: height / 2 * c_cppShowImage.viewZoom
                property real m_angle: c_window.m_isWholeOrHalf ? c_window.m_yaw + 90
                                                               : c_window.m_yaw + c_cppShowImage.rotateDeg + 180
                property bool m_second: c_window.m_isWholeOrHalf && c_window.m_yaw2 !== 65535

                Item {
                    objectName: "c_beamPointer"
                    x: c_pointerView.m_g.hx
                    y: c_pointerView.m_g.hy
                    rotation: canvas.m_angle
                    BeamLine {}
                }
                NorthMark {
                    objectName: "c_northMark"
                    visible: c_navDisplay.northUpActive
                    headX: c_pointerView.m_g.hx
                    headY: c_pointerView.m_g.hy
                    ringRadius: c_pointerView.m_g.R
                    northScreenAngle: c_window.m_northScreenAngle
                }
                Item {
                    objectName: "c_beamPointer2"
                    visible: canvas.m_second
                    x: c_pointerView.m_g.hx
                    y: c_pointerView.m_g.hy
                    rotation: c_window.m_yaw2 + 90
                    BeamLine {}
                }
            }
            }

            // Feeds the pointer readout while the pointer is over the picture;
            // the wheel zooms around the pointer, a left drag pans the zoomed
            // picture, a double click shows the whole picture again.
            MouseArea {
                id: c_pictureHover
                objectName: "c_pictureHover"
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton
                hoverEnabled: true
                property real m_lastX: 0
                property real m_lastY: 0
                onPressed: function (mouse) {
                    m_lastX = mouse.x
                    m_lastY = mouse.y
                }
                onPositionChanged: function (mouse) {
                    if (pressed) {
                        c_cppShowImage.panBy(mouse.x - m_lastX, mouse.y - m_lastY)
                        m_lastX = mouse.x
                        m_lastY = mouse.y
                    }
                    var p = mapToItem(workArea, mouse.x, mouse.y)
                    c_readout.f_show(p.x, p.y)
                }
                onExited: c_readout.f_hide()
                onDoubleClicked: c_cppShowImage.resetView()
                onWheel: function (wheel) {
                    var steps = wheel.angleDelta.y / 120
                    if (steps !== 0)
                        c_cppShowImage.zoomAt(wheel.x, wheel.y, Math.pow(Math.SQRT2, steps))
                    var p = mapToItem(workArea, wheel.x, wheel.y)
                    c_readout.f_show(p.x, p.y)
                }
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
                var M = c_cppInformationCenter.maxDist
                var v = MyFun.f_viewGeometry(W, H, c_cppShowImage.viewZoom, c_cppShowImage.viewCentreX,
                                             c_cppShowImage.viewCentreY, M)
                var zoomed = v.zoom > 1
                var cx = v.hx, cy = v.hy, R = v.R, unit = v.unit
                var view = { "x": v.left, "y": v.top, "width": v.side, "height": v.side }
                // Enlarged, a wide sector's edge labels would fall past the
                // work area's sides: keep each text inside the part shown.
                var s = scale > 0 ? scale : 1
                var inset = 12   // inside the area's dashed frame
                var seenLeft = Math.max(0, W / 2 - (x + W / 2 - inset) / s)
                var seenRight = Math.min(W, W / 2 + (workArea.width - inset - x - W / 2) / s)
                var placed = []
                // Draws a label unless it would sit on one already drawn (or,
                // zoomed, fall outside the view).
                function put(text, tx, ty) {
                    if (!c_window.m_distancesKnown)
                        return false
                    var w = ctx.measureText(text).width
                    var lx = zoomed ? tx : Math.max(seenLeft + w / 2, Math.min(seenRight - w / 2, tx))
                    var box = MyFun.f_labelBox(lx, ty, w + 4, 18)
                    if (!MyFun.f_boxFree(box, placed))
                        return false
                    if (zoomed && !MyFun.f_boxInside(box, view))
                        return false
                    placed.push(box)
                    ctx.fillText(text, lx, ty)
                    return true
                }
                var g = MyFun.f_sectorGeometry(c_cppInformationCenter.doaFreq, c_cppInformationCenter.doaFregValue)
                var startRad = g.startRad, endRad = g.endRad

                ctx.fillStyle = "#001d41"
                ctx.fillRect(0, 0, W, H)
                ctx.save()
                ctx.beginPath()
                ctx.rect(view.x, view.y, view.width, view.height)
                ctx.clip()
                ctx.globalCompositeOperation = "destination-out"
                ctx.beginPath()
                ctx.moveTo(cx, cy)
                ctx.arc(cx, cy, R, startRad, endRad, false)
                ctx.closePath()
                ctx.fill()
                ctx.restore()
                ctx.globalCompositeOperation = "source-over"

                var lo1 = g.span > 120 ? 0 : 25
                var lo2 = g.span > 120 ? 20 : 0
                ctx.fillStyle = "white"
                ctx.font = "16px sans-serif"
                ctx.textAlign = "center"
                ctx.textBaseline = "middle"

                // Range labels along both edges; the apex has one.
                var rings = MyFun.f_rings(M, c_window.gridVisible, v.zoom)
                put(MyFun.f_distanceText(0, rings.decimals), cx, cy + 14)
                for (var k = 0; k < rings.distances.length; ++k) {
                    var d = rings.distances[k]
                    var r = d * unit
                    var t = MyFun.f_distanceText(d, rings.decimals)
                    put(t, cx - lo1 + r * Math.cos(startRad), cy + lo2 + r * Math.sin(startRad))
                    put(t, cx + lo1 + r * Math.cos(endRad), cy + lo2 + r * Math.sin(endRad))
                }
                // Zoomed, the edges may be out of the view: the labels also
                // go along the line from the apex through the view's middle.
                if (zoomed) {
                    var ex = W / 2 - cx, ey = H / 2 - cy
                    var len = Math.sqrt(ex * ex + ey * ey)
                    for (var q = 0; len > 1 && q < rings.distances.length; ++q) {
                        var rq = rings.distances[q] * unit
                        put(MyFun.f_distanceText(rings.distances[q], rings.decimals),
                            cx + rq * ex / len, cy + rq * ey / len - 10)
                    }
                }
                // The edges' angles beyond their ends, pushed further out
                // while they would sit on a range label.
                function putAngle(text, rad, side) {
                    for (var step = 0; step < 6; ++step) {
                        var out = R + lo1 + step * 12
                        var px = cx + out * Math.cos(rad) + side * lo2
                        var py = cy + out * Math.sin(rad) - lo2
                        if (zoomed) {
                            var p = MyFun.f_rayLabelPoint(cx, cy, rad, out, view, 16, 30)
                            if (!p)
                                return
                            px = p.x
                            py = p.y
                        }
                        if (put(text, px, py))
                            return
                    }
                }
                putAngle(MyFun.f_angleText(g.begin), startRad, -1)
                putAngle(MyFun.f_angleText(g.end), endRad, 1)

                ctx.save()
                if (zoomed) {
                    ctx.beginPath()
                    ctx.rect(view.x, view.y, view.width, view.height)
                    ctx.clip()
                }
                ctx.strokeStyle = "white"
                ctx.lineWidth = 1
                ctx.beginPath()
                ctx.moveTo(cx, cy)
                ctx.lineTo(cx + R * Math.cos(startRad), cy + R * Math.sin(startRad))
                ctx.moveTo(cx, cy)
                ctx.lineTo(cx + R * Math.cos(endRad), cy + R * Math.sin(endRad))
                ctx.stroke()
                var reach = MyFun.f_ringReach(cx, cy, view)
                for (var i = 0; i < rings.distances.length; ++i) {
                    var rr = rings.distances[i] * unit
                    if (rr < reach.near || rr > reach.far)
                        continue
                    ctx.beginPath()
                    ctx.arc(cx, cy, rr, startRad, endRad, false)
                    ctx.stroke()
                }
                ctx.restore()
            }
        }

        Canvas {
            id: cover
            objectName: "cover"
            // The texts of the labels the last paint placed.
            property var m_drawnLabels: []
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
                var M = c_cppInformationCenter.maxDist
                var v = MyFun.f_viewGeometry(W, H, c_cppShowImage.viewZoom, c_cppShowImage.viewCentreX,
                                             c_cppShowImage.viewCentreY, M)
                var zoomed = v.zoom > 1
                var cx = v.hx, cy = v.hy, R = v.R, unit = v.unit
                var view = { "x": v.left, "y": v.top, "width": v.side, "height": v.side }
                var placed = []
                // Draws a label unless it would sit on one already drawn (or,
                // zoomed, fall outside the view). Labels near the canvas edge
                // are kept whole instead of cut by it.
                function put(text, tx, ty) {
                    if (!c_window.m_distancesKnown)
                        return false
                    var w = ctx.measureText(text).width
                    var lx = Math.max(w / 2, Math.min(W - w / 2, tx))
                    var box = MyFun.f_labelBox(lx, ty, w + 4, 18)
                    if (!MyFun.f_boxFree(box, placed))
                        return false
                    if (zoomed && !MyFun.f_boxInside(box, view))
                        return false
                    box.text = text
                    placed.push(box)
                    ctx.fillText(text, lx, ty)
                    return true
                }

                ctx.fillStyle = "#001d41"
                ctx.fillRect(0, 0, W, H)
                ctx.save()
                ctx.beginPath()
                ctx.rect(view.x, view.y, view.width, view.height)
                ctx.clip()
                ctx.globalCompositeOperation = "destination-out"
                ctx.beginPath()
                ctx.arc(cx, cy, R, 0, 2 * Math.PI, false)
                ctx.fill()
                ctx.restore()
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
                    if (!zoomed) {
                        put(label, cx + (R + off) * Math.sin(rad), cy - (R + off) * Math.cos(rad))
                    } else {
                        // Where the radial line leaves the view, if it is in it.
                        var p = MyFun.f_rayLabelPoint(cx, cy, rad - Math.PI / 2, R + off, view, 16, 30)
                        if (p)
                            put(label, p.x, p.y)
                    }
                }
                // Range labels: along the horizontal diameter on the whole
                // picture (the outermost inside the ring, clear of the side
                // angles); zoomed, along the line from the head through the
                // middle of the view, so that they are in it.
                var rings = MyFun.f_rings(M, c_window.gridVisible, v.zoom)
                var dirX = 1, dirY = 0
                if (zoomed) {
                    var ex = W / 2 - cx, ey = H / 2 - cy
                    var len = Math.sqrt(ex * ex + ey * ey)
                    if (len > 1) {
                        dirX = ex / len
                        dirY = ey / len
                    }
                }
                put(MyFun.f_distanceText(0, rings.decimals), cx, cy - 10)
                // The range's label first, inside the ring and moved in
                // further while it would sit on a side angle; the inner ones
                // then above the line, or below it where the place above is
                // taken.
                var last = rings.distances.length - 1
                for (var j = last; j >= 0; --j) {
                    var d = rings.distances[j]
                    var text = MyFun.f_distanceText(d, rings.decimals)
                    var half = ctx.measureText(text).width / 2 + 4
                    for (var sideSign = 1; sideSign >= (zoomed ? 1 : -1); sideSign -= 2) {
                        for (var k = 0; k < (j === last ? 6 : 2); ++k) {
                            var r = d * unit - (j === last ? half + 6 * k : 0)
                            var below = j !== last && k === 1
                            if (put(text, cx + sideSign * r * dirX, cy + sideSign * r * dirY + (below ? 12 : -10)))
                                break
                        }
                    }
                }

                ctx.save()
                if (zoomed) {
                    ctx.beginPath()
                    ctx.rect(view.x, view.y, view.width, view.height)
                    ctx.clip()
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
                var reach = MyFun.f_ringReach(cx, cy, view)
                for (var i = 0; i < rings.distances.length; ++i) {
                    var rr = rings.distances[i] * unit
                    if (rr < reach.near || rr > reach.far)
                        continue
                    ctx.beginPath()
                    ctx.arc(cx, cy, rr, 0, 2 * Math.PI, false)
                    ctx.stroke()
                }
                ctx.restore()
                m_drawnLabels = placed.map(function (b) { return b.text })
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
                // Read where the point lies on the whole picture.
                var whole = MyFun.f_unzoomPoint(local.x, local.y, c_cppShowImage.width, c_cppShowImage.height,
                                                c_cppShowImage.viewZoom, c_cppShowImage.viewCentreX,
                                                c_cppShowImage.viewCentreY)
                var r = MyFun.f_pointReadout(whole.x, whole.y, c_cppShowImage.height,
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
                // The true bearing and position follow when known.
                property string m_nav: c_navDisplay.revision >= 0
                                       ? c_navDisplay.pointText(c_readout.m_dist, c_readout.m_bearing) : ""
                text: c_readout.m_dist.toFixed(2) + " m  " + c_readout.m_bearing.toFixed(1) + "°"
                      + (m_nav !== "" ? "\n" + m_nav : "")
            }
        }

        // The zoom factor, in the picture's lower left corner, while zoomed.
        Rectangle {
            id: c_zoomIndicator
            objectName: "c_zoomIndicator"
            z: 10
            visible: c_cppShowImage.viewZoom > 1
            property var m_corner: c_cppShowImage.mapToItem(workArea, c_cppShowImage.width / 2 - c_cppShowImage.height / 2.2,
                                                          c_cppShowImage.height / 2 + c_cppShowImage.height / 2.2)
            x: Math.max(12, m_corner.x + 6)
            y: Math.min(workArea.height - 12, m_corner.y) - height - 6
            width: c_zoomText.implicitWidth + 12
            height: c_zoomText.implicitHeight + 6
            radius: 3
            color: "#b0001d41"
            border.color: "#8fceeb"
            border.width: 1
            Text {
                id: c_zoomText
                objectName: "c_zoomText"
                anchors.centerIn: parent
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 13
                text: qsTranslate("main", "缩放 %1×").arg(c_cppShowImage.viewZoom.toFixed(1))
            }
        }
    }

    ConnectToSonar {
        id: c_connectToSonar
        objectName: "c_connectToSonar"
        info: c_cppInformationCenter
        functionBtn: c_functionBtn
        warnMsgDialog: c_warnMsgDialog
        recentHeads: c_window.recentHeads
        networkStatus: c_window.networkStatus
        session: c_window.session
    }

    Setting {
        id: c_setting
        objectName: "c_setting"
        info: c_cppInformationCenter
        graphicsSetting: c_window.graphicsSetting
        functionBtn: c_functionBtn
        cmdDialog: c_cppCmdDialog
        warnMsgDialog: c_warnMsgDialog
        m_isWholeOrHalf: c_window.m_isWholeOrHalf
    }

    WarnMsgDialog {
        id: c_warnMsgDialog
        objectName: "c_warnMsgDialog"
        cmdDialog: c_cppCmdDialog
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
                // Qt 6.4's qmllint takes Qt.callLater for a property of unknown type.
                Qt.callLater(function () { if (freezeMask.visible) freezeMask.forceActiveFocus() }) // qmllint disable type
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
