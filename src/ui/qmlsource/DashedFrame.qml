import QtQuick

// Dashed inner frame of each window area.
//
// Drawn as four strips along the edges rather than one canvas over the whole
// area: Qt's software renderer blends every item that covers a changed part
// of the window, so an area-sized canvas, transparent but for its edges, cost
// a blend of each new picture and the wake-ups of Qt's helper threads.
Item {
    id: frame
    anchors.fill: parent
    anchors.margins: 6

    // Each strip draws one side of the rectangle that one canvas drew (from
    // 4 px in to the far edge, clockwise from the top left), its dashes
    // carried on from the sides before it.
    component Strip: Canvas {
        property real x0
        property real y0
        property real x1
        property real y1
        property real phase
        onX0Changed: requestPaint()
        onY0Changed: requestPaint()
        onX1Changed: requestPaint()
        onY1Changed: requestPaint()
        onPhaseChanged: requestPaint()
        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            ctx.translate(-x, -y)
            ctx.strokeStyle = "#bdbdbd"
            ctx.lineWidth = 1
            ctx.setLineDash([4, 4])
            ctx.lineDashOffset = phase
            ctx.beginPath()
            ctx.moveTo(x0, y0)
            ctx.lineTo(x1, y1)
            ctx.stroke()
        }
    }
    readonly property real m_edge: 10   // the line (4 px in) and its soft edge
    readonly property real m_across: width - 4
    readonly property real m_down: height - 4

    Strip {   // top
        width: frame.width; height: frame.m_edge
        x0: 4; y0: 4; x1: frame.width; y1: 4; phase: 0
    }
    Strip {   // right
        x: frame.width - frame.m_edge; width: frame.m_edge; height: frame.height
        x0: frame.width; y0: 4; x1: frame.width; y1: frame.height; phase: frame.m_across
    }
    Strip {   // bottom
        y: frame.height - frame.m_edge; width: frame.width; height: frame.m_edge
        x0: frame.width; y0: frame.height; x1: 4; y1: frame.height; phase: frame.m_across + frame.m_down
    }
    Strip {   // left
        width: frame.m_edge; height: frame.height
        x0: 4; y0: frame.height; x1: 4; y1: 4; phase: 2 * frame.m_across + frame.m_down
    }
}
