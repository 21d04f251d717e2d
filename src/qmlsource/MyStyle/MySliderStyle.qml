import QtQuick
import QtQuick.Controls

Slider {
    focusPolicy: Qt.NoFocus
    snapMode: Slider.SnapAlways
    live: false
}
