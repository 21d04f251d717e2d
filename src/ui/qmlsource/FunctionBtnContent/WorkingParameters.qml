import QtQuick
import QtQuick.Controls
import QtQml.Models
import QtQuick.Dialogs
import RovaSonar

// Rows of the settings panel: one working parameter of the head each, plus
// the maintenance actions. Rows only Plus users may see are dropped once,
// when the panel is created.
ObjectModel {
    id: root
    // Qt 6.4's QML has no quint8, uint or 64-bit integer types: where the
    // model's numbers of those types are read, qmllint's type check is off.
    property InformationCenter info: null
    // The graphics choice of the application; null where the panel is shown
    // without one (tests), and the row is then disabled.
    property GraphicsSetting graphicsSetting: null
    property var functionBtn
    property var cmdDialog
    property var warnMsgDialog
    // The whole circle is scanned (not a sector).
    property bool m_isWholeOrHalf: true

    property real m_rowHeight: 36
    property real m_rowWidth: 378
    property int m_fontPixelSize: 18
    property int m_comboBoxMaxText: 9
    property bool m_readingFile: root.info.f_fileStatusIsReading(root.info.m_fileStatus)
    property bool m_isPlus: root.info.f_userStatusIsPlus(root.info.m_userStatus)
    property var m_removeItem: [c_fcRect, c_power, c_workCycle, scopeRect, c_readFpga, c_writeFpga, signalModelRect]

    // Commands only go to a live head, never while a recording plays (its
    // settings are not the head's).
    readonly property bool m_deviceReady: root.info.connectOK && !m_readingFile
    // Rows that send a head setting start from the head's own value: until
    // its settings are reported they show a dash and stay disabled, so no
    // command is built from the model's start values.
    readonly property bool m_waitingForHead: m_deviceReady && !root.info.headSettingsKnown
    readonly property bool m_settingsReady: m_deviceReady && !m_waitingForHead
    readonly property bool m_started: root.functionBtn ? root.functionBtn.m_start : false
    readonly property color m_okColor: "blue"
    readonly property color m_badColor: "red"

    function f_removePlusRows() {
        if (m_isPlus)
            return
        for (var i = 0; i < m_removeItem.length; ++i) {
            for (var k = 0; k < count; ++k) {
                if (get(k) === m_removeItem[i]) {
                    remove(k)
                    break
                }
            }
        }
    }

    // Writes a command text built from a number of the input; a missing,
    // infinite or (where required) non-positive number marks the input red
    // and sends nothing.
    function f_sendNumber(input, mustBePositive, makeCmd) {
        var v = Rules.f_inputNumber(input.text, mustBePositive)
        if (isNaN(v)) {
            input.color = m_badColor
            return false
        }
        input.color = m_okColor
        root.info.str_cmd = makeCmd(v)
        return true
    }

    // Qt 6.4's qmllint cannot see the document's ids from a delegate or an
    // inline component (Qt 6.5 adds ComponentBehavior for that).
    // qmllint disable unqualified
    component RowBase: Item {
        width: root.m_rowWidth
        height: root.m_rowHeight
    }
    component RowLabel: Text {
        height: root.m_rowHeight
        font.pixelSize: root.m_fontPixelSize
        verticalAlignment: Text.AlignVCenter
        anchors.left: parent.left
    }
    // Shows the model's value unless the operator is typing in it (or in
    // another input of its row).
    component ValueInput: MyTextInputStyle {
        id: c_input
        property real m_value: 0
        property int m_decimals: 2
        property bool m_rowFocus: activeFocus
        function f_refresh() {
            if (!m_rowFocus) {
                text = root.m_waitingForHead ? "—" : MyFun.f_fixed(m_value, m_decimals)
                color = root.m_okColor
            }
        }
        onM_valueChanged: f_refresh()
        Connections {
            target: root
            function onM_waitingForHeadChanged() { c_input.f_refresh() }
        }
        onM_rowFocusChanged: f_refresh()
        onTextEdited: color = root.m_okColor
        Component.onCompleted: f_refresh()
    }
    component SingleValueRow: RowBase {
        id: c_rowItem
        property alias label: c_label.text
        property alias input: c_in
        property alias button: c_btn
        property real m_value
        property int m_decimals: 2
        property bool m_positive: false
        property var m_makeCmd
        enabled: root.m_settingsReady
        RowLabel { id: c_label }
        MySettingBtnStyle {
            id: c_btn
            anchors.right: parent.right
            onReleased: root.f_sendNumber(c_in, c_rowItem.m_positive, c_rowItem.m_makeCmd)
        }
        ValueInput {
            id: c_in
            anchors.left: c_label.right
            anchors.right: c_btn.left
            maximumLength: 10
            m_value: c_rowItem.m_value
            m_decimals: c_rowItem.m_decimals
        }
    }
    component SwitchRow: RowBase {
        id: c_switchRow
        property alias label: c_label.text
        property alias switchItem: c_switch
        property alias checked: c_switch.checked
        signal toggled(bool checked)
        enabled: root.m_settingsReady
        RowLabel { id: c_label }
        SwitchButton {
            id: c_switch
            width: 66
            height: root.m_rowHeight
            anchors.right: parent.right
            onToggled: function (checked) { c_switchRow.toggled(checked) }
        }
    }
    // qmllint enable unqualified

    // 1
    SwitchRow {
        id: c_powerState
        objectName: "c_powerStateRow"
        label: qsTr("发射状态：")
        checked: root.info.power !== 0 // qmllint disable type
        onToggled: function (checked) {
            root.info.str_cmd = checked ? "0x10接0xff" : "0x10接0x00"
        }
    }
    // 2
    SwitchRow {
        id: c_autoNegotiation
        objectName: "c_autoNegotiationRow"
        label: qsTr("网络自动协商：")
        checked: root.info.autoNegotiation === 0 // qmllint disable type
        onToggled: function (checked) {
            root.info.str_cmd = checked ? "0x04接0x00" : "0x04接0x01"
        }
    }
    // 3
    SingleValueRow {
        id: c_rangeRow
        objectName: "c_rangeRow"
        label: qsTr("作用距离(m)：")
        m_value: root.info.maxDist
        m_decimals: 2
        m_positive: true
        m_makeCmd: function (v) { return "0x09接" + MyFun.textToFloatToHex(v) }
    }
    // 4
    RowBase {
        id: c_tvgRow
        objectName: "c_tvgRow"
        enabled: root.m_settingsReady
        readonly property bool m_anyFocus: c_tvgA.activeFocus || c_tvgB.activeFocus || c_tvgC.activeFocus
        readonly property real m_inputWidth: (width - c_tvgLabel.width - c_tvgBtn.width) / 3
        RowLabel { id: c_tvgLabel; text: qsTr("TVG高级:") }
        ValueInput {
            id: c_tvgA
            anchors.left: c_tvgLabel.right
            width: c_tvgRow.m_inputWidth
            maximumLength: 6
            m_value: root.info.TVGA
            m_decimals: 4
            m_rowFocus: c_tvgRow.m_anyFocus
        }
        ValueInput {
            id: c_tvgB
            anchors.left: c_tvgA.right
            width: c_tvgRow.m_inputWidth
            maximumLength: 6
            m_value: root.info.TVGB
            m_decimals: 4
            m_rowFocus: c_tvgRow.m_anyFocus
        }
        ValueInput {
            id: c_tvgC
            anchors.left: c_tvgB.right
            width: c_tvgRow.m_inputWidth
            maximumLength: 6
            m_value: root.info.TVGC
            m_decimals: 4
            m_rowFocus: c_tvgRow.m_anyFocus
        }
        MySettingBtnStyle {
            id: c_tvgBtn
            anchors.right: parent.right
            onReleased: {
                var inputs = [c_tvgA, c_tvgB, c_tvgC]
                var parts = []
                for (var i = 0; i < 3; ++i) {
                    var v = Rules.f_inputNumber(inputs[i].text, false)
                    inputs[i].color = isNaN(v) ? root.m_badColor : root.m_okColor
                    parts.push(v)
                }
                if (parts.some(isNaN))
                    return
                root.info.str_cmd = "0x17接" + parts.map(MyFun.textToFloatToHex).join("接")
            }
        }
    }
    // 5 P
    SingleValueRow {
        id: c_fcRect
        objectName: "c_fcRect"
        label: qsTr("中心频率(kHz)：")
        m_value: root.info.realFc / 1000
        m_decimals: 4
        m_positive: true
        m_makeCmd: function (v) { return "0x8a接" + MyFun.textToFloatToHex(v * 1000) }
    }
    // 6 P
    RowBase {
        id: c_power
        objectName: "c_power"
        enabled: root.m_settingsReady
        property bool m_textOk: true
        RowLabel { id: c_powerLabel; text: qsTr("发射功率：") }
        ValueInput {
            id: c_powerInput
            anchors.left: c_powerLabel.right
            anchors.right: c_powerAuto.left
            maximumLength: 10
            m_value: root.info.power // qmllint disable type
            m_decimals: 4
            onTextEdited: {
                c_power.m_textOk = Rules.f_powerTextOk(text)
                color = c_power.m_textOk ? root.m_okColor : root.m_badColor
            }
        }
        MySettingBtnStyle {
            id: c_powerAuto
            objectName: "c_powerAutoBtn"
            anchors.right: c_powerSet.left
            text: qsTr("自动")
            enabled: c_power.m_textOk
            onReleased: root.info.str_cmd = "0x10接0xff"
        }
        MySettingBtnStyle {
            id: c_powerSet
            objectName: "c_powerSetBtn"
            anchors.right: parent.right
            enabled: c_power.m_textOk
            onReleased: {
                // The shown model value is valid too, before any edit.
                if (Rules.f_powerTextOk(c_powerInput.text))
                    root.info.str_cmd = Rules.f_powerCommand(c_powerInput.text)
            }
        }
    }
    // 7 P
    SingleValueRow {
        id: c_workCycle
        objectName: "c_workCycle"
        label: qsTr("工作周期(s/帧):")
        m_value: root.info.workCycle
        m_decimals: 3
        m_positive: true
        m_makeCmd: function (v) { return "0x02接" + MyFun.textToFloatToHex(v) }
    }
    // 8
    SingleValueRow {
        id: c_soundSpeed
        objectName: "c_soundSpeedRow"
        label: qsTr("声速(m/s)：")
        m_value: root.info.acousticVelocity
        m_decimals: 2
        m_positive: true
        m_makeCmd: function (v) { return "0x14接" + MyFun.textToFloatToHex(v) }
    }
    // 9
    SingleValueRow {
        id: spanRect
        objectName: "spanRect"
        label: qsTr("旋转步进(°):")
        m_value: root.info.trx25DDirectionAngle
        m_decimals: 4
        m_positive: true
        m_makeCmd: function (v) { return "0x0F接" + MyFun.textToFloatToHex(v) }
    }
    // 10 P
    RowBase {
        id: scopeRect
        objectName: "scopeRect"
        enabled: root.m_settingsReady
        readonly property bool m_anyFocus: c_scopeStart.activeFocus || c_scopeEnd.activeFocus
        RowLabel { id: c_scopeLabel; text: qsTr("扫描范围(°):") }
        ValueInput {
            id: c_scopeStart
            anchors.left: c_scopeLabel.right
            maximumLength: 5
            m_value: root.info.doaFreq
            m_decimals: 4
            m_rowFocus: scopeRect.m_anyFocus
        }
        ValueInput {
            id: c_scopeEnd
            anchors.right: c_scopeBtn.left
            maximumLength: 5
            m_value: root.info.doaFregValue
            m_decimals: 4
            m_rowFocus: scopeRect.m_anyFocus
        }
        MySettingBtnStyle {
            id: c_scopeBtn
            anchors.right: parent.right
            onReleased: {
                // A short command frame would make the head misread every
                // later command: both angles must be whole degrees.
                var okStart = Rules.f_scanAngleOk(c_scopeStart.text)
                var okEnd = Rules.f_scanAngleOk(c_scopeEnd.text)
                c_scopeStart.color = okStart ? root.m_okColor : root.m_badColor
                c_scopeEnd.color = okEnd ? root.m_okColor : root.m_badColor
                if (okStart && okEnd)
                    root.info.str_cmd = "0x0E接" + MyFun.textToUint16ToHex(c_scopeStart.text.trim())
                            + "接" + MyFun.textToUint16ToHex(c_scopeEnd.text.trim())
            }
        }
    }
    // 11
    SingleValueRow {
        id: thetaCorrectRect
        objectName: "thetaCorrectRect"
        label: qsTr("角度修正(°):")
        m_value: root.info.status
        m_decimals: 4
        m_makeCmd: function (v) { return "0x07接" + MyFun.textToFloatToHex(v) }
    }
    // 12 P
    RowBase {
        id: c_readFpga
        objectName: "c_readFpga"
        enabled: root.m_deviceReady
        Row {
            height: parent.height
            spacing: 5
            TextField {
                id: c_readAddr
                width: 4 * 17
                height: parent.height
                font.pixelSize: 17
                maximumLength: 4
                placeholderText: qsTr("地址")
            }
            Text {
                id: c_fpgaText
                height: parent.height
                font.pixelSize: 17
                verticalAlignment: Text.AlignVCenter
                textFormat: Text.PlainText
                Connections {
                    target: root.cmdDialog
                    function onSigReadFpgaText(fpgaText) { c_fpgaText.text = fpgaText }
                }
            }
        }
        OnlyTextBtnStyle {
            anchors.right: parent.right
            height: parent.height
            width: text.length * parent.height * 0.4
            focusPolicy: Qt.NoFocus
            font.pixelSize: 18
            text: qsTr("读fpga")
            onReleased: root.cmdDialog.fReadFpga(c_readAddr.text)
        }
    }
    // 13 P
    RowBase {
        id: c_writeFpga
        objectName: "c_writeFpga"
        enabled: root.m_deviceReady
        Row {
            height: parent.height
            spacing: 5
            TextField {
                id: c_writeAddr
                width: 4 * 17
                height: parent.height
                font.pixelSize: 17
                maximumLength: 4
                placeholderText: qsTr("地址")
            }
            TextField {
                id: c_writeContent
                width: 8 * 17
                height: parent.height
                font.pixelSize: 17
                maximumLength: 8
                placeholderText: qsTr("内容")
            }
        }
        OnlyTextBtnStyle {
            anchors.right: parent.right
            height: parent.height
            width: text.length * parent.height * 0.4
            focusPolicy: Qt.NoFocus
            font.pixelSize: 18
            text: qsTr("写fpga")
            onReleased: root.cmdDialog.fWriteFpga(c_writeAddr.text, c_writeContent.text)
        }
    }
    // 14
    RowBase {
        id: c_fixedIpRow
        objectName: "c_fixedIpRow"
        RowLabel { id: c_ipLabel; text: qsTr("声呐静态IP：") }
        MyTextInputStyle {
            id: c_fixedIpInput
            objectName: "c_fixedIpInput"
            anchors.left: c_ipLabel.right
            anchors.right: c_fixedIpBtn.left
            maximumLength: 15
            text: root.info.dstIp
        }
        MySettingBtnStyle {
            id: c_fixedIpBtn
            objectName: "c_fixedIpBtn"
            anchors.right: parent.right
            // A new address only reaches a head that is there to take it.
            enabled: root.info.connectOK && !root.m_started
            onReleased: {
                if (Rules.f_fixedIpOk(c_fixedIpInput.text)) {
                    root.warnMsgDialog.f_confirmFixedIp(qsTr("此操作会修改声纳设备的ip！"), c_fixedIpInput.text)
                } else {
                    root.warnMsgDialog.m_text = qsTr("ip地址格式错误，例如：192.168.1.100")
                    root.warnMsgDialog.open()
                }
            }
        }
    }
    // 15
    RowBase {
        objectName: "c_versionRow"
        RowLabel { text: qsTr("版本信息：") }
        MySettingBtnStyle {
            objectName: "c_versionBtn"
            anchors.right: parent.right
            text: qsTr("获取")
            enabled: root.info.connectOK && !root.m_started
            onReleased: {
                root.info.str_cmd = "0x4E"
                root.info.versionReturn = true
            }
        }
    }
    // 16
    RowBase {
        id: c_updateRcvRect
        objectName: "c_updateRcvRect"
        RowLabel { text: qsTr("程序升级：") }
        OnlyTextBtnStyle {
            objectName: "c_updateBtn"
            anchors.right: parent.right
            height: parent.height
            width: 4 * root.m_rowHeight
            focusPolicy: Qt.NoFocus
            font.pixelSize: 18
            text: qsTr("选择文件")
            // Not while a recording plays or converts: the head is what changes.
            enabled: root.info.connectOK && !root.m_started && !root.m_readingFile
                     && !root.info.isDBToMP4
            onReleased: root.cmdDialog.updateApp()
        }
    }
    // 17
    RowBase {
        id: c_mp4Rect
        objectName: "c_mp4Rect"
        RowLabel {
            width: c_mp4Rect.width - root.m_rowHeight * 0.7 * 9
            text: qsTr("DB 转 mp4：")
        }
        OnlyTextBtnStyle {
            id: c_mp4Btn
            objectName: "c_mp4Btn"
            anchors.right: parent.right
            height: parent.height
            width: 4 * root.m_rowHeight
            focusPolicy: Qt.NoFocus
            font.pixelSize: 18
            text: qsTr("选择文件")
            enabled: !root.m_readingFile && !root.info.connectOK
            onReleased: c_mp4Dialog.open()
        }
        Canvas {
            id: cDbToMp4Ratio
            objectName: "cDbToMp4Ratio"
            width: c_mp4Btn.height
            height: c_mp4Btn.height
            anchors.right: c_mp4Btn.right
            rotation: -90
            visible: false
            property real m_ratio: 0
            onPaint: {
                var ctx = getContext("2d")
                ctx.reset()
                if (m_ratio <= 0)
                    return
                ctx.beginPath()
                ctx.moveTo(width / 2, height / 2)
                ctx.arc(width / 2, height / 2, width * 0.3, 0, m_ratio * 2 * Math.PI, false)
                ctx.closePath()
                ctx.fillStyle = "#001d41"
                ctx.strokeStyle = "#001d41"
                ctx.lineWidth = 1
                ctx.fill()
                ctx.stroke()
            }
            Connections {
                target: root.info
                function onSigDBToMP4ChangedRatio(inRatio) {
                    cDbToMp4Ratio.m_ratio = inRatio
                    cDbToMp4Ratio.requestPaint()
                    if (inRatio >= 0.99)
                        cDbToMp4Ratio.visible = false
                }
            }
        }
        FileDialog {
            id: c_mp4Dialog
            title: qsTr("选择文件")
            fileMode: FileDialog.OpenFiles
            nameFilters: [qsTr("DB文件 (*.DB)")]
            onAccepted: {
                var chosen = []
                for (var i = 0; i < selectedFiles.length; ++i)
                    // Qt 6.4's qmllint mistakes the array for a pointer.
                    chosen.push(String(selectedFiles[i])) // qmllint disable type
                cDbToMp4Ratio.m_ratio = 0
                cDbToMp4Ratio.requestPaint()
                cDbToMp4Ratio.visible = true
                root.info.sigDBToMP4(chosen)
            }
        }
        HighlightedFileChooser {
            dialog: c_mp4Dialog
            overlay: c_mp4Rect.Overlay.overlay
        }
    }
    // 18 P
    RowBase {
        id: signalModelRect
        objectName: "signalModelRect"
        enabled: root.m_settingsReady
        RowLabel { text: qsTr("信号模式:") }
        MyComboBoxStyle {
            id: c_signalBox
            anchors.right: parent.right
            width: root.m_rowHeight * 0.65 * root.m_comboBoxMaxText
            height: root.m_rowHeight
            model: ["Auto", "Cw30", "Cw10", "Chirp"]
            readonly property var m_cmds: ["0x11接0x00", "0x11接0x01", "0x11接0x05", "0x11接0x06"]
            function f_follow() {
                if (activeFocus)
                    return
                var idx = { 0: 0, 1: 1, 5: 2, 6: 3 }[root.info.sigModel] // qmllint disable type
                if (idx !== undefined)
                    currentIndex = idx
            }
            Component.onCompleted: f_follow()
            Connections {
                target: root.info
                function onSigModelChanged() { c_signalBox.f_follow() }
            }
            onActivated: function (index) { root.info.str_cmd = m_cmds[index] }
        }
    }
    // 19
    RowBase {
        id: imageFlipRect
        objectName: "imageFlipRect"
        RowLabel { text: qsTr("图像翻转:") }
        MyComboBoxStyle {
            id: c_flipBox
            objectName: "c_flipBox"
            anchors.right: parent.right
            width: root.m_rowHeight * 0.65 * root.m_comboBoxMaxText
            height: root.m_rowHeight
            enabled: root.m_isWholeOrHalf
            model: [qsTr("无"), qsTr("水平"), qsTr("垂直"), qsTr("水平和垂直")]
            onActivated: function (index) {
                root.info.isMirrorHor = (index === 1 || index === 3)
                root.info.isMirrorVec = (index === 2 || index === 3)
            }
        }
    }
    // 20: what the picture is drawn with; kept, used from the next start.
    RowBase {
        id: c_graphicsRow
        objectName: "c_graphicsRow"
        RowLabel { text: qsTr("绘图方式:") }
        MyComboBoxStyle {
            id: c_graphicsBox
            objectName: "c_graphicsBox"
            anchors.right: parent.right
            width: root.m_rowHeight * 0.65 * root.m_comboBoxMaxText
            height: root.m_rowHeight
            readonly property var m_names: ({ "auto": qsTr("自动"), "software": qsTr("软件"), "opengl": "OpenGL",
                                               "d3d11": "Direct3D 11", "vulkan": "Vulkan", "metal": "Metal" })
            // Absent where the panel is shown without the application (tests).
            readonly property GraphicsSetting m_setting: root.graphicsSetting
            enabled: c_graphicsBox.m_setting !== null
            // Qt 6.4's qmllint does not know that a string list has the
            // methods of a JavaScript array.
            model: c_graphicsBox.m_setting
                   ? c_graphicsBox.m_setting.choices.map(function (c) { return c_graphicsBox.m_names[c] || c }) : [] // qmllint disable type
            currentIndex: c_graphicsBox.m_setting
                          ? c_graphicsBox.m_setting.choices.indexOf(c_graphicsBox.m_setting.choice) : -1 // qmllint disable type
            onActivated: function (index) {
                c_graphicsBox.m_setting.choice = c_graphicsBox.m_setting.choices[index]
                root.info.f_addTip(root.info.f_tipSource("WorkingParameters", "绘图方式在下次启动时生效"))
            }
        }
    }
}
