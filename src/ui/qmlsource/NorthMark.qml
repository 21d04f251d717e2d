import QtQuick

// The "N" of a north-up picture: just inside the outer ring where north is.
// Place it in an item whose origin-relative head and ring radius are given.
Text {
    id: root
    // Head and outer ring radius in the parent's pixels; north's screen
    // angle in degrees clockwise from up (moved by the picture's flips).
    property real headX: 0
    property real headY: 0
    property real ringRadius: 100
    property real northScreenAngle: 0
    readonly property real m_rad: northScreenAngle * Math.PI / 180

    text: "N"
    textFormat: Text.PlainText
    color: "#ff6a4a"
    font.pixelSize: 20
    font.bold: true
    x: headX + (ringRadius - 16) * Math.sin(m_rad) - width / 2
    y: headY - (ringRadius - 16) * Math.cos(m_rad) - height / 2
}
