import QtQuick
import QtTest
import RovaSonar

// The slider rows, the settings panel, the playback control, the footer and
// the message dialog against the real model; the window's other objects are
// small fixtures under the ids the documents use.
Item {
    id: c_root
    width: 1110
    height: 800

    property bool m_isWholeOrHalf: true

    InformationCenter { id: c_cppInformationCenter }
    QtObject {
        id: c_cppCmdDialog
        property var m_fixedIps: []
        function setDevDefaultIp(ip) { m_fixedIps.push(ip) }
        signal sigReadFpgaText(string fpgaText)
    }
    QtObject {
        id: c_functionBtn
        property bool m_readingFile: false
        property bool m_start: false
        property bool m_isSearchingOrTryConnecting: false
    }
    QtObject {
        id: c_cppShowImage
        property real centerDeg: 0
        property real scopeDeg: 120
        property real rotation: 0
    }

    Column {
        width: 277.5
        GammaSlider { id: c_gammaSlider; info: c_cppInformationCenter; width: 277.5; height: 52 }
        GeneralSlider { id: c_generalSlider; info: c_cppInformationCenter; functionBtn: c_functionBtn; width: 277.5; height: 52 }
        MaxDistSlider { id: c_maxDistSlider; info: c_cppInformationCenter; functionBtn: c_functionBtn; width: 277.5; height: 52 }
        CenterAngleSlider { id: c_centerAngleSlider; info: c_cppInformationCenter; showImage: c_cppShowImage; functionBtn: c_functionBtn; width: 277.5; height: 52 }
        RangeAngleSlider { id: c_rangeAngleSlider; info: c_cppInformationCenter; showImage: c_cppShowImage; functionBtn: c_functionBtn; width: 277.5; height: 52 }
        ReadFileCtl { id: c_readFileCtl; info: c_cppInformationCenter; width: 247.5; height: 50; visible: true }
    }
    MainWindowFooter { id: c_mainWindowFooter; info: c_cppInformationCenter; anchors.bottom: parent.bottom; width: parent.width }
    Setting { id: c_setting; info: c_cppInformationCenter; functionBtn: c_functionBtn; cmdDialog: c_cppCmdDialog; warnMsgDialog: c_warnMsgDialog; m_isWholeOrHalf: c_root.m_isWholeOrHalf }
    WarnMsgDialog { id: c_warnMsgDialog; cmdDialog: c_cppCmdDialog }
    ConnectToSonar { id: c_connectToSonar; info: c_cppInformationCenter; functionBtn: c_functionBtn }

    property var m_cmds: []
    Connections {
        target: c_cppInformationCenter
        function onStr_cmdChanged() {
            if (c_cppInformationCenter.str_cmd !== " ")
                c_root.m_cmds.push(c_cppInformationCenter.str_cmd)
        }
    }
    SignalSpy { id: c_gotoSpy; target: c_cppInformationCenter; signalName: "sigGotoFrame" }
    SignalSpy { id: c_offsetSpy; target: c_cppInformationCenter; signalName: "sigBrightnessOffset" }
    SignalSpy { id: c_connectingSpy; target: c_cppInformationCenter; signalName: "sigConnecting" }
    SignalSpy { id: c_searchThreadSpy; target: c_cppInformationCenter; signalName: "sigCreateSearchThread" }
    SignalSpy { id: c_tipSpy; target: c_cppInformationCenter; signalName: "sigTipsCMD" }

    TestCase {
        name: "Panels"
        when: windowShown

        function init() {
            c_root.m_cmds = []
            c_cppInformationCenter.connectOK = true
            // As after the head's first header: its settings are in the model.
            c_cppInformationCenter.headSettingsKnown = true
            c_functionBtn.m_readingFile = false
            c_cppInformationCenter.m_userStatus = InformationCenter.Pro
        }
        function row(name) { return findChild(c_setting, name) }

        function test_rangeRowTable() {
            // The model starts with a 150 m limit: the row knows it at once.
            compare(c_maxDistSlider.m_maxDistRulerScale.length, 13)
            c_cppInformationCenter.maxDist = 100
            compare(c_maxDistSlider.maxValue, 11)
            compare(c_root.m_cmds, [], "a range reported by the head sends nothing")
            c_maxDistSlider.stepUp()
            compare(c_root.m_cmds, ["0x09接0x00接0x00接0x16接0x43"])
            c_cppInformationCenter.maxDist = 150
            c_maxDistSlider.stepUp()
            compare(c_root.m_cmds[1], "0x09接0x00接0x00接0x16接0x43", "the limit is sent again")

            // A smaller limit leaves no index past the table's end.
            c_cppInformationCenter.maxRange = 30
            compare(c_maxDistSlider.m_maxDistRulerScale.length, 8)
            compare(c_maxDistSlider.maxValue, 7)
            c_maxDistSlider.stepUp()
            compare(c_root.m_cmds[2], "0x09接0x00接0x00接0xf0接0x41")

            c_cppInformationCenter.maxRange = 0
            c_maxDistSlider.stepUp()
            c_maxDistSlider.stepDown()
            compare(c_root.m_cmds.length, 3, "an empty table sends nothing")
            c_cppInformationCenter.maxRange = 150
        }

        function test_rangeRowSteppingFromModel() {
            c_cppInformationCenter.maxRange = 100
            c_cppInformationCenter.maxDist = 10
            c_maxDistSlider.stepDown()
            compare(c_root.m_cmds, ["0x09接0x00接0x00接0xf0接0x40"])
            c_cppInformationCenter.maxRange = 150
        }

        function test_rowsQuietWhilePlaying() {
            c_functionBtn.m_readingFile = true
            verify(!c_maxDistSlider.enabled)
            verify(!c_centerAngleSlider.enabled)
            verify(c_generalSlider.enabled)
            c_generalSlider.stepUp()
            compare(c_root.m_cmds, [], "brightness while playing is an offset, not a command")
            compare(c_offsetSpy.count, 1)
        }

        function test_gammaSteps() {
            c_gammaSlider.gammaValue = 1.0
            for (var i = 0; i < 10; ++i)
                c_gammaSlider.stepUp()
            compare(c_gammaSlider.m_valueText, "1.1")
            c_gammaSlider.stepUp()
            compare(c_gammaSlider.m_valueText, "1.11")
            compare(c_cppInformationCenter.targetGamma, 1.11)
        }

        function test_brightnessAtLimit() {
            c_cppInformationCenter.brightness = 16
            c_generalSlider.stepUp()
            compare(c_root.m_cmds, ["0x18接0x10"])
        }

        function test_sectorRows() {
            c_cppShowImage.centerDeg = 10
            c_cppShowImage.scopeDeg = 60
            c_centerAngleSlider.stepDown()
            compare(c_root.m_cmds[0], "0x0E接0x53接0x01接0x27接0x00", "centre 9, width 60")
            c_cppShowImage.centerDeg = 350
            c_rangeAngleSlider.stepDown()
            compare(c_root.m_cmds[1], "0x0E接0x41接0x01接0x13接0x00", "centre 350, width 58")
            c_cppShowImage.scopeDeg = 40
            c_rangeAngleSlider.stepDown()
            compare(c_root.m_cmds[2], "0x0E接0x4a接0x01接0x0a接0x00", "width stops at 40")
        }

        function test_frameSlider() {
            var slider = c_readFileCtl.frameSlider
            c_readFileCtl.setSliderLength(100)
            compare(slider.to, 99, "100 frames are numbered 0 to 99")
            c_gotoSpy.clear()
            c_readFileCtl.f_setCurrentFrame(30)
            compare(slider.value, 30)
            compare(c_gotoSpy.count, 0, "values from the model emit nothing")
            mousePress(slider, slider.width * 0.5, slider.height / 2)
            mouseRelease(slider, slider.width * 0.5, slider.height / 2)
            compare(c_gotoSpy.count, 1)
            compare(c_gotoSpy.signalArguments[0][0], Math.round(slider.value))

            for (var n of [1, -1]) {
                c_readFileCtl.setSliderLength(n)
                mousePress(slider, slider.width * 0.5, slider.height / 2)
                mouseRelease(slider, slider.width * 0.5, slider.height / 2)
                compare(c_gotoSpy.count, 1, n + " frames offer no jump")
            }
        }

        function test_tipCap() {
            c_mainWindowFooter.tipsModel.clear()
            for (var i = 1; i <= 51; ++i)
                c_mainWindowFooter.f_addTipsText("tip " + i)
            compare(c_mainWindowFooter.tipsModel.count, 50)
            compare(c_mainWindowFooter.tipsModel.get(0).m_tipsText, "tip 2")
            compare(c_mainWindowFooter.tipsModel.get(49).m_tipsText, "tip 51")
        }

        function test_versionText() {
            compare(findChild(c_mainWindowFooter, "c_versionText").text, "V5.10  20260610")
        }

        // Sets an input as typed and presses the row's set button.
        function send(rowName, text) {
            var r = row(rowName)
            r.input.text = text
            r.button.released()
            return r.input.color
        }

        function test_numberInputs_data() {
            return [
                { tag: "range 7.5", row: "c_rangeRow", text: "7.5", cmd: "0x09接0x00接0x00接0xf0接0x40" },
                { tag: "range empty", row: "c_rangeRow", text: "", cmd: null },
                { tag: "range zero", row: "c_rangeRow", text: "0", cmd: null },
                { tag: "sound speed infinite", row: "c_soundSpeedRow", text: "1e999", cmd: null },
                { tag: "angle correction negative", row: "thetaCorrectRect", text: "-2", cmd: "0x07接0x00接0x00接0x00接0xc0" },
            ]
        }
        function test_numberInputs(d) {
            var color = send(d.row, d.text)
            if (d.cmd === null) {
                compare(c_root.m_cmds, [])
                verify(Qt.colorEqual(color, "red"))
            } else {
                compare(c_root.m_cmds, [d.cmd])
            }
        }

        function test_deviceRowsNeedConnection() {
            c_cppInformationCenter.connectOK = false
            verify(!row("c_rangeRow").enabled)
            verify(!findChild(c_setting, "c_fixedIpBtn").enabled)
            verify(!findChild(c_setting, "c_versionBtn").enabled)
            verify(!findChild(c_setting, "c_updateBtn").enabled)
            verify(findChild(c_setting, "c_mp4Btn").enabled)
        }

        function test_plusRowsRemovedOnce() {
            var rows = c_setting.m_workingParameters
            compare(rows.count, 13)   // the graphics row included
            c_cppInformationCenter.m_userStatus = InformationCenter.Plus
            compare(rows.count, 13, "a later user status brings nothing back")
        }

        function test_fixedIpConfirmation() {
            var input = findChild(c_setting, "c_fixedIpInput")
            var btn = findChild(c_setting, "c_fixedIpBtn")
            c_cppCmdDialog.m_fixedIps = []
            input.text = "127.0.0.1"
            btn.released()
            verify(c_warnMsgDialog.visible)
            compare(c_warnMsgDialog.m_sonarDefaultIp, "")
            c_warnMsgDialog.close()

            input.text = "192.168.1.50"
            btn.released()
            compare(c_warnMsgDialog.m_sonarDefaultIp, "192.168.1.50")
            findChild(c_warnMsgDialog.contentItem, "c_warnOkBtn").clicked()
            compare(c_cppCmdDialog.m_fixedIps, ["192.168.1.50"])
            tryCompare(c_warnMsgDialog, "visible", false)

            // Another opener never inherits a pending address.
            input.text = "192.168.1.51"
            btn.released()
            c_warnMsgDialog.close()
            c_warnMsgDialog.m_text = "other"
            c_warnMsgDialog.open()
            findChild(c_warnMsgDialog.contentItem, "c_warnOkBtn").clicked()
            compare(c_cppCmdDialog.m_fixedIps, ["192.168.1.50"])
        }

        function test_inputsKeepTypingWhileFocused() {
            var r = row("c_rangeRow")
            c_setting.visible = true
            r.input.forceActiveFocus()
            r.input.text = "42"
            c_cppInformationCenter.maxDist = 33
            compare(r.input.text, "42")
            c_setting.visible = false
            c_setting.visible = true
            compare(r.input.text, "33")
            c_setting.visible = false
        }

        function test_connectionDialog() {
            var info = c_cppInformationCenter
            var edit = c_connectToSonar.ipEdit
            var btn = findChild(c_connectToSonar, "c_connectDialogConnectBtn")
            c_connectingSpy.clear()
            c_searchThreadSpy.clear()
            info.searchedNameAndIp = []
            c_connectToSonar.visible = true
            edit.text = ""
            // A name with a line break of its own cannot pose as the address.
            info.searchedNameAndIp = ["evil\n10.9.9.9\n10.0.0.5"]
            compare(edit.text, "10.0.0.5")
            info.searchedNameAndIp = ["evil\n10.9.9.9\n10.0.0.5", "other\n10.0.0.6"]
            compare(edit.text, "10.0.0.5", "a later device does not overwrite the input")

            btn.released()
            compare(c_connectingSpy.count, 1)
            compare(c_connectingSpy.signalArguments[0][0], true)
            compare(c_connectingSpy.signalArguments[0][1], "10.0.0.5")
            compare(btn.text, "停止")
            // Giving up on the dialog drops the attempt too.
            c_connectToSonar.visible = false
            compare(c_connectingSpy.count, 2)
            compare(c_connectingSpy.signalArguments[1][0], false)
            compare(c_searchThreadSpy.signalArguments[c_searchThreadSpy.count - 1][0], false)

            c_connectToSonar.visible = true
            edit.text = "10.0.0"
            c_tipSpy.clear()
            btn.released()
            compare(c_connectingSpy.count, 2, "a malformed address is not sent")
            compare(c_tipSpy.count, 1)
            c_connectToSonar.visible = false
        }

        function test_settingTitleStaysInside() {
            c_setting.visible = true
            var title = findChild(c_setting, "c_settingMousArea")
            mouseDrag(title, 100, 20, 2000, 2000)
            verify(c_setting.x + c_setting.width <= c_root.width)
            verify(c_setting.y + 56 <= c_root.height)
            mouseDrag(title, 100, 20, -3000, -3000)
            verify(c_setting.x >= 0 && c_setting.y >= 0)
            c_setting.visible = false
        }
    }
}
