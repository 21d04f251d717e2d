import QtQuick
import RovaSonar
import "PublicFunction.js" as MyFun
import "PanelRules.js" as Rules

// Centre angle of the scanned sector; the width stays.
SliderRow {
    id: root
    property InformationCenter info: null
    property var showImage
    property var functionBtn
    // Follows the picture's sector until the operator first changes it.
    property real centerAngleValue: root.showImage.centerDeg
    readonly property bool m_playing: root.functionBtn.m_readingFile

    enabled: !m_playing
    m_contentShown: !m_playing
    m_valueKnown: root.info.headSettingsKnown
    m_iconSource: "image/icon-centerAngle.png"
    m_tipText: qsTr("扫描中心角")
    m_valueText: MyFun.f_fixed(root.showImage.centerDeg, 2)
    slider.from: 0
    slider.to: 360
    slider.stepSize: 1
    slider.value: centerAngleValue

    function f_send(v) {
        if (!m_valueKnown)
            return
        centerAngleValue = v
        var s = Rules.f_sectorForCenter(v, root.showImage.scopeDeg)
        root.info.str_cmd = Rules.f_sectorCommand(s[0], s[1])
    }
    // Steps start from the centre the head scans now.
    onStepDown: { var v = root.showImage.centerDeg - 1; f_send(v <= 0 ? 0 : v) }
    onStepUp: { var v = root.showImage.centerDeg + 1; f_send(v >= 360 ? 360 : v) }
    onUserMoved: function (value) { f_send(value) }
}
