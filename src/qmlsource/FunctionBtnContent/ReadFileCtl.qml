import QtQuick

Item {
    visible: false
    property real totalFrame: 100
    property bool m_pause: false
    function setSliderLength(num) { totalFrame = Number(num) }
    function f_setCurrentFrame(a_currentFrame) { }
}
