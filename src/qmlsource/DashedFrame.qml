import QtQuick

// Dashed inner frame of each window area.
Canvas {
    anchors.fill: parent
    anchors.margins: 6
    onPaint: {
        var ctx = getContext("2d")
        ctx.reset()
        ctx.strokeStyle = "#bdbdbd"
        ctx.lineWidth = 1
        ctx.setLineDash([4, 4])
        ctx.strokeRect(4, 4, width - 4, height - 4)
    }
}
