import QtQuick
import RovaSonar
import "PublicFunction.js" as MyFun
import "PanelRules.js" as Rules

// Range of the head, stepping along the table of allowed ranges.
SliderRow {
    id: root
    property InformationCenter info: null
    property var functionBtn
    // Null until the application gives it.
    property HeadSetup headSetup: null
    property var m_baseRulerScale: Rules.f_tableOf(Rules.m_baseRulerScale)
    property var m_maxDistRulerScale: Rules.f_rangeTable(root.info.maxRange)
    property int maxValue: 0
    readonly property bool m_playing: root.functionBtn.m_readingFile

    // A recording's settings never go to the live head.
    enabled: root.info.connectOK && !m_playing
    // Until the head streams, the range remembered for it stands in, marked
    // as such, so that the range can be set before starting.
    // A plain map: its keys are the head's setting names.
    readonly property var m_rememberedHead: root.headSetup ? root.headSetup.rememberedHead : ({})
    readonly property var m_remembered: m_rememberedHead.maxDist
    readonly property bool m_fromMemory: !root.info.headSettingsKnown && !m_playing
                                         && m_remembered !== undefined
    readonly property real m_shownRange: m_fromMemory ? Number(m_remembered) : root.info.maxDist
    m_valueKnown: root.info.headSettingsKnown || m_fromMemory
    m_iconSource: "image/icon-MaxDist.png"
    m_tipText: qsTr("距离")
    m_valueText: MyFun.f_fixed(m_shownRange, 2) + (m_fromMemory ? qsTr("（上次）") : "")
    slider.from: 0
    slider.to: Math.max(0, m_maxDistRulerScale.length - 1)
    slider.stepSize: 1
    slider.value: maxValue

    function f_follow() {
        maxValue = Rules.f_clampIndex(Rules.f_nearestIndex(m_maxDistRulerScale, m_shownRange, maxValue),
                                      m_maxDistRulerScale)
    }
    Component.onCompleted: f_follow()
    onM_maxDistRulerScaleChanged: f_follow()
    onM_shownRangeChanged: f_follow()
    Connections {
        target: root.info
        function onMaxDistChanged() { root.f_follow() }
    }

    function f_send(idx) {
        if (m_maxDistRulerScale.length === 0 || !m_valueKnown)
            return
        maxValue = Rules.f_clampIndex(idx, m_maxDistRulerScale)
        root.info.str_cmd = "0x09接"
                + MyFun.textToFloatToHex(m_maxDistRulerScale[maxValue].m_value)
    }
    // Steps start from the range the row shows: the head's now, or the remembered one.
    function f_currentIndex() {
        return Rules.f_nearestIndex(m_maxDistRulerScale, m_shownRange, maxValue)
    }
    onStepDown: f_send(f_currentIndex() - 1)
    onStepUp: f_send(f_currentIndex() + 1)
    onUserMoved: function (value) { f_send(value) }
}
