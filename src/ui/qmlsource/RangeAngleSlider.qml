import QtQuick
import RovaSonar
import "PublicFunction.js" as MyFun
import "PanelRules.js" as Rules

// Width of the scanned sector around the current centre.
SliderRow {
    id: root
    property InformationCenter info: null
    property var showImage
    property var functionBtn
    // Follows the picture's sector until the operator first changes it.
    property real rangeAngleValue: root.showImage.scopeDeg
    readonly property bool m_playing: root.functionBtn.m_readingFile

    enabled: !m_playing
    m_contentShown: !m_playing
    m_valueKnown: root.info.headSettingsKnown
    m_iconSource: "image/icon-rangeAngle.png"
    m_tipText: qsTr("扫描范围")
    m_valueText: MyFun.f_fixed(root.showImage.scopeDeg, 2)
    slider.from: 40
    slider.to: 180
    slider.stepSize: 2
    slider.value: rangeAngleValue

    function f_send(w) {
        if (!m_valueKnown)
            return
        rangeAngleValue = w
        var s = Rules.f_sectorForCenter(root.showImage.centerDeg, w)
        root.info.str_cmd = Rules.f_sectorCommand(s[0], s[1])
    }
    // Steps start from the width the head scans now.
    onStepDown: { var v = root.showImage.scopeDeg - 2; f_send(v <= 40 ? 40 : v) }
    onStepUp: { var v = root.showImage.scopeDeg + 2; f_send(v >= 180 ? 180 : v) }
    onUserMoved: function (value) { f_send(value) }
}
