import QtQuick
import "PublicFunction.js" as MyFun
import "PanelRules.js" as Rules

// Brightness: a head command while connected, an offset of the recorded
// picture while a file plays.
SliderRow {
    id: root
    readonly property bool m_playing: c_functionBtn.m_readingFile
    // Follows the model until the operator first changes it.
    property int brightnessValue: c_cppInformationCenter.brightness

    enabled: c_cppInformationCenter.connectOK || m_playing
    m_valueKnown: m_playing || c_cppInformationCenter.headSettingsKnown
    m_iconSource: "image/icon-light.png"
    m_tipText: qsTr("亮度")
    m_valueText: String(m_playing ? brightnessValue : c_cppInformationCenter.brightness)
    slider.from: 0
    slider.to: 16
    slider.stepSize: 1
    slider.value: m_playing ? brightnessValue : c_cppInformationCenter.brightness

    // The live value when connected, so a step starts from what the head has.
    function f_current() {
        return m_playing ? brightnessValue : c_cppInformationCenter.brightness
    }
    function f_apply(v) {
        if (!m_valueKnown)
            return
        brightnessValue = Math.max(0, Math.min(16, Math.round(v)))
        if (m_playing)
            c_cppInformationCenter.sigBrightnessOffset(brightnessValue)
        else
            c_cppInformationCenter.str_cmd = Rules.f_brightnessCommand(brightnessValue)
    }
    onStepDown: { var v = f_current(); f_apply(v <= 0 ? 0 : v - 1) }
    onStepUp: { var v = f_current(); f_apply(v >= 16 ? 16 : v + 1) }
    onUserMoved: function (value) { f_apply(value) }
}
