import QtQuick
import RovaSonar
import "PublicFunction.js" as MyFun
import "PanelRules.js" as Rules

// Brightness: a head command while connected, an offset of the recorded
// picture while a file plays.
SliderRow {
    id: root
    // Qt 6.4's QML has no quint8, uint or 64-bit integer types: where the
    // model's numbers of those types are read, qmllint's type check is off.
    property InformationCenter info: null
    property var functionBtn
    readonly property bool m_playing: root.functionBtn.m_readingFile
    // Follows the model until the operator first changes it.
    property int brightnessValue: root.info.brightness // qmllint disable type

    enabled: root.info.connectOK || m_playing
    m_valueKnown: m_playing || root.info.headSettingsKnown
    m_iconSource: "image/icon-light.png"
    m_tipText: qsTr("亮度")
    m_valueText: String(m_playing ? brightnessValue : root.info.brightness) // qmllint disable type
    slider.from: 0
    slider.to: 16
    slider.stepSize: 1
    slider.value: m_playing ? brightnessValue : root.info.brightness // qmllint disable type

    // The live value when connected, so a step starts from what the head has.
    function f_current() {
        return m_playing ? brightnessValue : root.info.brightness // qmllint disable type
    }
    function f_apply(v) {
        if (!m_valueKnown)
            return
        brightnessValue = Math.max(0, Math.min(16, Math.round(v)))
        if (m_playing)
            root.info.sigBrightnessOffset(brightnessValue)
        else
            root.info.str_cmd = Rules.f_brightnessCommand(brightnessValue)
    }
    onStepDown: { var v = f_current(); f_apply(v <= 0 ? 0 : v - 1) }
    onStepUp: { var v = f_current(); f_apply(v >= 16 ? 16 : v + 1) }
    onUserMoved: function (value) { f_apply(value) }
}
