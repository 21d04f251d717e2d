import QtQuick
import QtQuick.Controls

// Slider of the display rows: snaps to its steps and reports a new value
// only when the handle is let go.
Slider {
    id: control
    focusPolicy: Qt.NoFocus
    snapMode: Slider.SnapAlways
    live: false

    // The window width chooses between the full-size and the compact look.
    readonly property real m_windowWidth: Window.window ? Window.width : 1110
    readonly property bool m_wide: m_windowWidth >= 1024
    readonly property real m_handleSide: m_wide ? 24 : m_windowWidth * 0.012

    background: Rectangle {
        x: control.leftPadding
        y: control.topPadding + control.availableHeight / 2 - height / 2
        implicitWidth: 100
        implicitHeight: 10
        width: control.availableWidth
        height: control.m_wide ? 10 : 5
        radius: 5
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#007cb6" }
            GradientStop { position: 0.9; color: "#3ab1e8" }
        }
    }

    handle: Rectangle {
        x: control.leftPadding + control.visualPosition * (control.availableWidth - width)
        y: control.topPadding + control.availableHeight / 2 - height / 2
        width: control.m_handleSide
        height: control.m_handleSide
        radius: width / 2
        color: control.pressed ? "red" : "#edc900"
        border.color: "#fff"
        border.width: control.m_wide ? 3 : control.m_handleSide * 0.2
    }
}
