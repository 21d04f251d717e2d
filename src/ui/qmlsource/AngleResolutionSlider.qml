import QtQuick
import RovaSonar
import "PublicFunction.js" as MyFun
import "PanelRules.js" as Rules

// Rotation step of the head, stepping along its fixed table.
SliderRow {
    id: root
    property InformationCenter info: null
    property var functionBtn
    // Null until the application gives it.
    property HeadSetup headSetup: null
    property var m_stepTable: Rules.f_tableOf(Rules.m_stepTable)
    property int maxValue: 0
    readonly property bool m_playing: root.functionBtn.m_readingFile

    enabled: root.info.connectOK && !m_playing
    // Until the head streams, the step remembered for it stands in, marked as such.
    // A plain map: its keys are the head's setting names.
    readonly property var m_rememberedHead: root.headSetup ? root.headSetup.rememberedHead : ({})
    readonly property var m_remembered: m_rememberedHead.trx25DDirectionAngle
    readonly property bool m_fromMemory: !root.info.headSettingsKnown && !m_playing
                                         && m_remembered !== undefined
    readonly property real m_shownStep: m_fromMemory ? Number(m_remembered) : root.info.trx25DDirectionAngle
    m_valueKnown: root.info.headSettingsKnown || m_fromMemory
    m_iconSource: "image/theta.svg"
    m_tipText: qsTr("步进")
    m_valueText: MyFun.f_fixed(m_shownStep, 2) + (m_fromMemory ? qsTr("（上次）") : "")
    slider.from: 0
    slider.to: m_stepTable.length - 1
    slider.stepSize: 1
    slider.value: maxValue

    function f_follow() {
        maxValue = Rules.f_clampIndex(Rules.f_nearestIndex(m_stepTable, m_shownStep, maxValue),
                                      m_stepTable)
    }
    Component.onCompleted: f_follow()
    onM_shownStepChanged: f_follow()
    Connections {
        target: root.info
        function onTrx25DDirectionAngleChanged() { root.f_follow() }
    }

    function f_send(idx) {
        if (!m_valueKnown)
            return
        maxValue = Rules.f_clampIndex(idx, m_stepTable)
        root.info.str_cmd = "0x0F接" + MyFun.textToFloatToHex(m_stepTable[maxValue].m_value)
    }
    onStepDown: f_send(maxValue - 1)
    onStepUp: f_send(maxValue + 1)
    onUserMoved: function (value) { f_send(value) }
}
