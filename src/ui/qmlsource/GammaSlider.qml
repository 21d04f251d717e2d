import QtQuick
import RovaSonar
import "PublicFunction.js" as MyFun

// Gamma of the picture (display only, nothing goes to the head).
SliderRow {
    id: root
    property InformationCenter info: null
    property real gammaValue: 1.0

    m_iconSource: "image/contrast.png"
    m_tipText: qsTr("对比度")
    m_valueText: MyFun.f_fixed(gammaValue, 2)
    slider.from: 0.5
    slider.to: 1.5
    slider.stepSize: 0.01
    slider.value: gammaValue

    function f_apply(v) {
        gammaValue = Math.round(v * 100) / 100
        root.info.targetGamma = gammaValue
    }
    onStepDown: f_apply(gammaValue <= 0.5 ? 0.5 : gammaValue - 0.01)
    onStepUp: f_apply(gammaValue >= 1.5 ? 1.5 : gammaValue + 0.01)
    onUserMoved: function (value) { f_apply(value) }
}
