import QtQuick
import QtTest
import RovaSonar

// The function-button rows, the palette list and the ruler against the
// real model, with the window's other objects stood in by small fixtures
// under the ids the documents use.
Item {
    id: c_root
    width: 1110
    height: 800

    property alias gridVisible: c_functionBtnWork.gridVisible
    property bool m_isWholeOrHalf: true

    InformationCenter { id: c_cppInformationCenter }
    QtObject {
        id: c_cppCmdDialog
        property int m_disconnects: 0
        function disconnected() { ++m_disconnects }
    }
    Item { id: c_connectToSonar; visible: false }
    Item { id: c_setting; visible: false }
    QtObject { id: c_readFileCtl; property bool m_pause: true }
    Item {
        id: c_cppShowImage
        width: 770; height: 770
        property real rotateDeg: 0
    }

    FunctionBtn { id: c_functionBtn; info: c_cppInformationCenter; readFileCtl: c_readFileCtl; setting: c_setting; connectToSonar: c_connectToSonar; x: 15; y: 15; height: 44 }
    Item {
        id: workArea
        x: 277.5; width: 832.5; height: 770
        FunctionBtnWork { id: c_functionBtnWork; info: c_cppInformationCenter; ruler: c_ruler; x: 15; y: 15; height: 44 }
        Ruler { id: c_ruler; showImage: c_cppShowImage; m_isWholeOrHalf: c_root.m_isWholeOrHalf; anchors.fill: parent; z: -1 }
    }

    SignalSpy { id: c_stopRead; target: c_cppInformationCenter; signalName: "sigStopReadFile" }
    SignalSpy { id: c_stopSave; target: c_cppInformationCenter; signalName: "sigStopSaveFile" }
    SignalSpy { id: c_searching; target: c_cppInformationCenter; signalName: "sigSearching" }

    // Command texts as the model sends them (it blanks the property after).
    property var m_cmds: []
    Connections {
        target: c_cppInformationCenter
        function onStr_cmdChanged() {
            if (c_cppInformationCenter.str_cmd !== " ")
                c_root.m_cmds.push(c_cppInformationCenter.str_cmd)
        }
    }

    TestCase {
        name: "FunctionButtons"
        when: windowShown

        function btn(name) { return findChild(c_root, name) }

        function init() {
            c_cppInformationCenter.connectOK = false
            c_cppInformationCenter.f_setFileStatusNone()
            c_cppInformationCenter.m_userStatus = InformationCenter.Pro
            c_functionBtn.m_isSearchingOrTryConnecting = false
            btn("c_startSonar").checked = false
            c_cppCmdDialog.m_disconnects = 0
            c_root.m_cmds = []
            c_stopRead.clear()
            c_stopSave.clear()
            c_searching.clear()
        }

        function test_enableRules_data() {
            return [
                { tag: "idle", user: InformationCenter.Pro, conn: false, start: false, file: "none", s: false, save: false, read: true },
                { tag: "connected", user: InformationCenter.Pro, conn: true, start: false, file: "none", s: true, save: true, read: true },
                { tag: "transmitting", user: InformationCenter.Pro, conn: true, start: true, file: "none", s: true, save: true, read: false },
                { tag: "recording", user: InformationCenter.Pro, conn: true, start: true, file: "save", s: true, save: true, read: false },
                { tag: "playing while connected", user: InformationCenter.Pro, conn: true, start: false, file: "read", s: true, save: false, read: true },
                { tag: "lite idle", user: InformationCenter.Lite, conn: false, start: false, file: "none", s: false, save: false, read: true },
                { tag: "lite connected", user: InformationCenter.Lite, conn: true, start: false, file: "none", s: true, save: true, read: false },
                { tag: "plus connected", user: InformationCenter.Plus, conn: true, start: false, file: "none", s: true, save: true, read: true }
            ]
        }
        function test_enableRules(data) {
            c_cppInformationCenter.m_userStatus = data.user
            c_cppInformationCenter.connectOK = data.conn
            btn("c_startSonar").checked = data.start
            if (data.file === "save") c_cppInformationCenter.f_setFileStatusSaving()
            if (data.file === "read") c_cppInformationCenter.f_setFileStatusReading()
            compare(btn("c_connectBtn").enabled, true)
            compare(btn("c_settings").enabled, true)
            compare(btn("c_startSonar").enabled, data.s)
            compare(btn("c_saveFile").enabled, data.save)
            compare(btn("c_readFile").enabled, data.read)
            compare(btn("c_startSonar").opacity, data.s ? 1.0 : 0.5)
        }

        function test_connectStartsSearchAndStopsIt() {
            mouseClick(btn("c_connectBtn"))
            compare(c_searching.count, 1)
            verify(c_connectToSonar.visible)
            verify(c_functionBtn.m_isSearchingOrTryConnecting)
            compare(btn("c_connectBtn").icon.color, Qt.color("#00377B"))

            // Pressing it again while the search runs stops it.
            mouseClick(btn("c_connectBtn"))
            verify(!c_cppInformationCenter.connectOK)
            verify(!c_connectToSonar.visible)
            verify(!c_functionBtn.m_isSearchingOrTryConnecting)
            compare(c_cppCmdDialog.m_disconnects, 1)
        }

        function test_startStopAndDisconnect() {
            c_cppInformationCenter.connectOK = true
            var start = btn("c_startSonar")
            mouseClick(start)
            compare(c_root.m_cmds, ["0x06接0x01"])
            verify(c_functionBtn.m_start)
            verify(c_cppInformationCenter.isStart)
            compare(String(start.icon.source).split("/").pop(), "icon-stopSonar.png")
            mouseClick(start)
            compare(c_root.m_cmds, ["0x06接0x01", "0x06接0x00"])
            verify(!c_cppInformationCenter.isStart)

            // A disconnect through the connect button unchecks start but
            // leaves the model's isStart alone.
            mouseClick(start)
            mouseClick(btn("c_connectBtn"))
            compare(c_cppCmdDialog.m_disconnects, 1)
            verify(!start.checked)
            verify(!start.enabled)
            verify(!c_functionBtn.m_start)
            verify(c_cppInformationCenter.isStart)
            compare(String(start.icon.source).split("/").pop(), "icon-startSonar.png")
            c_cppInformationCenter.isStart = false
        }

        function test_startingWhilePlayingStopsPlayback() {
            c_cppInformationCenter.connectOK = true
            c_cppInformationCenter.f_setFileStatusReading()
            mouseClick(btn("c_startSonar"))
            compare(c_stopRead.count, 1)
            c_cppInformationCenter.isStart = false
        }

        function test_lostConnectionStopsRecording() {
            c_cppInformationCenter.connectOK = true
            c_cppInformationCenter.f_setFileStatusSaving()
            compare(String(btn("c_saveFile").icon.source).split("/").pop(), "icon-stopFile.png")
            c_cppInformationCenter.connectOK = false
            compare(c_stopSave.count, 1)
        }

        function test_playbackButtonClearsPauseAndStops() {
            c_readFileCtl.m_pause = true
            c_cppInformationCenter.f_setFileStatusReading()
            mouseClick(btn("c_readFile"))
            verify(!c_readFileCtl.m_pause)
            compare(c_stopRead.count, 1)
        }

        function test_gridAndSettings() {
            mouseClick(btn("c_grid"))
            verify(!c_root.gridVisible)
            compare(String(btn("c_grid").icon.source).split("/").pop(), "nowangge.png")
            mouseClick(btn("c_grid"))
            verify(c_root.gridVisible)
            mouseClick(btn("c_settings"))
            verify(c_setting.visible)
            mouseClick(btn("c_settings"))
            verify(!c_setting.visible)
        }

        function test_paletteListWritesSwitchColor() {
            var list = btn("c_colorTableList")
            verify(!list.visible)
            mouseClick(btn("c_colorTable"))
            verify(list.visible)
            tryCompare(list, "opacity", 1)
            compare(list.width, 44 * 3.5)
            var third = btn("c_palette3")
            compare(third.height, list.height / 7)
            mouseClick(third)
            compare(c_cppInformationCenter.switchColor, 3)
            compare(third.background.border.width, 2)
            compare(btn("c_palette0").background.border.width, 0)
            mouseClick(btn("c_colorTable"))
            tryCompare(list, "visible", false)
            compare(list.scale, 0.8)
        }

        function test_rulerMeasures() {
            c_cppInformationCenter.maxDist = 10
            mouseClick(btn("c_distances"))
            verify(c_ruler.visible)
            // Full circle, image 770 high: 350 pixels are the 10 m range.
            mouseClick(c_ruler, 200, 400)
            compare(c_ruler.clickNum, 1)
            mouseMove(c_ruler, 300, 400)
            mouseMove(c_ruler, 375, 400)
            fuzzyCompare(c_ruler.dis, 5, 1e-9)
            mouseClick(c_ruler, 550, 400)
            compare(c_ruler.clickNum, 2)
            fuzzyCompare(c_ruler.dis, 10, 1e-9)
            // Fixed: moving no longer changes it.
            mouseMove(c_ruler, 300, 300)
            fuzzyCompare(c_ruler.dis, 10, 1e-9)
            tryVerify(function () { return c_ruler.m_labelRect !== null })
            mouseClick(c_ruler, 300, 300)
            compare(c_ruler.clickNum, 0)

            // A label at the right edge goes to the left of the end point.
            mouseClick(c_ruler, 500, 300)
            mouseClick(c_ruler, 830, 300)
            tryVerify(function () { return c_ruler.m_labelRect !== null })
            verify(c_ruler.m_labelRect.x + c_ruler.m_labelRect.width <= 830)

            // Hiding clears it.
            mouseClick(btn("c_distances"))
            verify(!c_ruler.visible)
            compare(c_ruler.clickNum, 0)
        }
    }
}
