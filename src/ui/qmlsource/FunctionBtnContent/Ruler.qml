import QtQuick
import RovaSonar

// Measures a straight distance on the sonar picture: first click sets the
// start, the line follows the pointer, the second click fixes it, a third
// clears it.
Item {
    id: c_rulerRoot
    property var showImage
    // The window's navigation display, for the line's true bearing; none in
    // windows without one.
    property NavDisplay navDisplay: null
    // The whole circle is shown (not a sector).
    property bool m_isWholeOrHalf: true

    property int clickNum: 0
    property real startX: 0
    property real startY: 0
    property real stopX: 0
    property real stopY: 0
    property real dis: 0
    property color globalRulerColor: "white"
    // Where the label was last drawn (work-area pixels), so that other
    // readouts can keep clear of it; empty while nothing is shown.
    property var m_labelRect: null

    visible: false

    // The pointer over the ruler (work-area pixels), for the pointer readout
    // beneath it, which the ruler's own mouse area hides from the pointer.
    signal pointerMoved(real inX, real inY)
    signal pointerLeft()

    function f_clear() {
        clickNum = 0
        m_labelRect = null
        c_rulerCanvas.requestPaint()
    }
    onVisibleChanged: f_clear()
    onWidthChanged: f_clear()
    onHeightChanged: f_clear()

    function f_measure() {
        dis = MyFun.f_rulerDistance(startX, startY, stopX, stopY, c_rulerRoot.showImage.height,
                                    c_cppInformationCenter.maxDist, c_rulerRoot.showImage.scale,
                                    c_rulerRoot.m_isWholeOrHalf, c_rulerRoot.showImage.viewZoom)
        // The line's direction read as the pointer readout reads a point.
        var s = c_rulerRoot.showImage.height
        var b = MyFun.f_pointReadout(s / 2 + stopX - startX, s / 2 + stopY - startY, s, 1, c_rulerRoot.m_isWholeOrHalf,
                                     c_rulerRoot.showImage.rotateDeg, c_rulerRoot.showImage.rotation,
                                     c_cppInformationCenter.isMirrorHor, c_cppInformationCenter.isMirrorVec)
        var known = c_rulerRoot.navDisplay !== null && (stopX !== startX || stopY !== startY)
        c_rulerRoot.m_bearingText = known ? c_rulerRoot.navDisplay.bearingText(b.bearing) : ""
    }
    // True bearing of the line from its start, when the heading is known.
    property string m_bearingText: ""

    // The line stays on the same echoes when the view is zoomed or panned.
    property real m_zoom: 1
    property real m_centreX: 0
    property real m_centreY: 0
    function f_follow(inX, inY, inFrom, inTo) {
        var p = c_rulerRoot.showImage.mapFromItem(c_rulerRoot, inX, inY)
        var R0 = c_rulerRoot.showImage.height / 2.2
        var cx = c_rulerRoot.showImage.width / 2, cy = c_rulerRoot.showImage.height / 2
        var u = (p.x - cx) / (R0 * inFrom.zoom) + inFrom.x
        var v = (cy - p.y) / (R0 * inFrom.zoom) + inFrom.y
        return c_rulerRoot.showImage.mapToItem(c_rulerRoot, cx + (u - inTo.x) * R0 * inTo.zoom,
                                        cy - (v - inTo.y) * R0 * inTo.zoom)
    }
    Connections {
        target: c_rulerRoot.showImage
        ignoreUnknownSignals: true
        function onViewChanged() {
            var from = { "zoom": c_rulerRoot.m_zoom, "x": c_rulerRoot.m_centreX, "y": c_rulerRoot.m_centreY }
            var to = { "zoom": c_rulerRoot.showImage.viewZoom, "x": c_rulerRoot.showImage.viewCentreX, "y": c_rulerRoot.showImage.viewCentreY }
            c_rulerRoot.m_zoom = to.zoom
            c_rulerRoot.m_centreX = to.x
            c_rulerRoot.m_centreY = to.y
            if (c_rulerRoot.clickNum === 0)
                return
            var a = c_rulerRoot.f_follow(c_rulerRoot.startX, c_rulerRoot.startY, from, to)
            var b = c_rulerRoot.f_follow(c_rulerRoot.stopX, c_rulerRoot.stopY, from, to)
            c_rulerRoot.startX = a.x
            c_rulerRoot.startY = a.y
            c_rulerRoot.stopX = b.x
            c_rulerRoot.stopY = b.y
            c_rulerRoot.f_measure()
            c_rulerCanvas.requestPaint()
        }
    }

    function f_click(inX, inY) {
        if (clickNum === 0) {
            startX = inX
            startY = inY
            stopX = inX
            stopY = inY
            clickNum = 1
        } else if (clickNum === 1) {
            stopX = inX
            stopY = inY
            f_measure()
            clickNum = 2
            c_rulerCanvas.requestPaint()
        } else {
            clickNum = 0
            m_labelRect = null
            c_rulerCanvas.requestPaint()
        }
    }

    function f_move(inX, inY) {
        if (clickNum !== 1)
            return
        stopX = inX
        stopY = inY
        f_measure()
        c_rulerCanvas.requestPaint()
    }

    Canvas {
        id: c_rulerCanvas
        anchors.fill: parent
        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            if (c_rulerRoot.clickNum === 0)
                return
            ctx.lineWidth = 2
            ctx.strokeStyle = c_rulerRoot.globalRulerColor
            ctx.fillStyle = c_rulerRoot.globalRulerColor
            ctx.beginPath()
            ctx.moveTo(c_rulerRoot.startX, c_rulerRoot.startY)
            ctx.lineTo(c_rulerRoot.stopX, c_rulerRoot.stopY)
            ctx.stroke()

            var p = 6, f = 20
            var text = c_rulerRoot.dis.toFixed(2) + "m"
                    + (c_rulerRoot.m_bearingText !== "" ? "  " + c_rulerRoot.m_bearingText : "")
            ctx.font = "20px sans-serif"
            var w = ctx.measureText(text).width
            var pos = MyFun.f_rulerLabelPos(c_rulerRoot.stopX, c_rulerRoot.stopY, w, width, height)
            ctx.fillStyle = "rgba(0, 0, 0, 0.5)"
            ctx.fillRect(pos.x - p / 2, pos.y - f, w + p, f + p / 2)
            ctx.fillStyle = c_rulerRoot.globalRulerColor
            ctx.textBaseline = "alphabetic"
            ctx.fillText(text, pos.x, pos.y)
            c_rulerRoot.m_labelRect = { "x": pos.x - p / 2, "y": pos.y - f, "width": w + p, "height": f + p / 2 }
        }
    }

    MouseArea {
        id: c_rulerMouse
        objectName: "c_rulerMouse"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        hoverEnabled: true
        onClicked: function (mouse) { c_rulerRoot.f_click(mouse.x, mouse.y) }
        onPositionChanged: function (mouse) {
            c_rulerRoot.f_move(mouse.x, mouse.y)
            c_rulerRoot.pointerMoved(mouse.x, mouse.y)
        }
        onExited: c_rulerRoot.pointerLeft()
    }
}
