import QtQuick

// A small compass arrow for the head-up picture: points where north is on
// the screen (degrees clockwise from up).
Item {
    id: root
    property real northScreenAngle: 0
    width: 44
    height: 56

    Rectangle {
        id: c_dial
        width: 44
        height: 44
        radius: width / 2
        color: "#b0001d41"
        border.color: "#8fceeb"
        Canvas {
            objectName: "c_northArrowNeedle"
            anchors.fill: parent
            rotation: root.northScreenAngle
            onPaint: {
                var ctx = getContext("2d")
                ctx.reset()
                ctx.fillStyle = "#ff6a4a"
                ctx.beginPath()
                ctx.moveTo(width / 2, 5)
                ctx.lineTo(width / 2 + 7, height / 2 + 6)
                ctx.lineTo(width / 2, height / 2 + 1)
                ctx.lineTo(width / 2 - 7, height / 2 + 6)
                ctx.closePath()
                ctx.fill()
            }
        }
    }
    Text {
        anchors.horizontalCenter: c_dial.horizontalCenter
        anchors.top: c_dial.bottom
        text: "N"
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: 12
    }
}
