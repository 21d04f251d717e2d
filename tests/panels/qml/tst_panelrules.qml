import QtQuick
import QtTest
import "../../../src/ui/qmlsource/PanelRules.js" as Rules

// The number rules behind the slider rows, the settings panel, the
// connection dialog and the playback control.
TestCase {
    name: "PanelRules"

    function values(table) { return table.map(function (e) { return e.m_value }) }

    function test_rangeTable_data() {
        var base = [1, 2, 5, 7.5, 10, 15, 20, 30, 40, 50, 75, 100]
        return [
            { tag: "30 ends on a base entry", L: 30, out: [1, 2, 5, 7.5, 10, 15, 20, 30] },
            { tag: "60 appended", L: 60, out: [1, 2, 5, 7.5, 10, 15, 20, 30, 40, 50, 60] },
            { tag: "100 is the base table", L: 100, out: base },
            { tag: "150", L: 150, out: base.concat([150]) },
            { tag: "300", L: 300, out: base.concat([150, 200, 250, 300]) },
            { tag: "below one", L: 0.5, out: [0.5] },
            { tag: "zero is empty", L: 0, out: [] },
            { tag: "not a number keeps the base", L: NaN, out: base },
        ]
    }
    function test_rangeTable(d) {
        var t = Rules.f_rangeTable(d.L)
        compare(values(t), d.out)
        for (var i = 0; i < t.length; ++i)
            compare(t[i].m_index, i)
    }

    function test_rangeTableCapsAbsurdLimits_data() {
        return [{ tag: "infinite", L: Infinity }, { tag: "huge", L: 3e38 }]
    }
    function test_rangeTableCapsAbsurdLimits(d) {
        var t = Rules.f_rangeTable(d.L)
        compare(t[t.length - 1].m_value, Rules.m_maxRangeCap)
        verify(t.length < 250)
    }

    function test_nearestIndex() {
        var t = Rules.f_rangeTable(100)
        compare(Rules.f_nearestIndex(t, 6.25, 9), 2, "a tie goes to the smaller value")
        compare(Rules.f_nearestIndex(t, 9, 0), 4)
        compare(Rules.f_nearestIndex(t, 1000, 0), 11)
        compare(Rules.f_nearestIndex([], 10, 7), 7, "an empty table keeps the index")
        compare(Rules.f_nearestIndex(t, NaN, 3), 3)
        // A shorter table never leaves an index past its end.
        compare(Rules.f_clampIndex(12, Rules.f_rangeTable(30)), 7)
    }

    function test_sectorCommand_data() {
        return [
            { tag: "centre 10 width 60 wraps through 0", s: Rules.f_sectorForCenter(10, 60),
              out: "0x0E接0x54接0x01接0x28接0x00" },
            { tag: "centre 350 width 40", s: Rules.f_sectorForCenter(350, 40),
              out: "0x0E接0x4a接0x01接0x0a接0x00" },
            { tag: "end of exactly 360 stays", s: Rules.f_sectorForCenter(340, 40),
              out: "0x0E接0x40接0x01接0x68接0x01" },
            { tag: "fractions cut towards zero", s: [339.9, 40.7],
              out: "0x0E接0x53接0x01接0x28接0x00" },
        ]
    }
    function test_sectorCommand(d) {
        compare(Rules.f_sectorCommand(d.s[0], d.s[1]), d.out)
    }

    function test_tokenForms() {
        compare(Rules.f_brightnessCommand(10), "0x18接0xa")
        compare(Rules.f_brightnessCommand(16), "0x18接0x10")
        compare(Rules.f_brightnessCommand(0), "0x18接0x0")
        compare(Rules.f_powerCommand("100"), "0x10接0x64")
        compare(Rules.f_powerCommand("5"), "0x10接0x5")
        compare(Rules.f_powerCommand("255"), "0x10接0xFF")
    }

    function test_powerPattern_data() {
        return [
            { tag: "0", t: "0", ok: true }, { tag: "100", t: "100", ok: true },
            { tag: "255", t: "255", ok: true }, { tag: "101", t: "101", ok: false },
            { tag: "256", t: "256", ok: false }, { tag: "leading zero", t: "05", ok: false },
            { tag: "empty", t: "", ok: false }, { tag: "decimal", t: "5.5", ok: false },
        ]
    }
    function test_powerPattern(d) { compare(Rules.f_powerTextOk(d.t), d.ok) }

    function test_inputNumber_data() {
        return [
            { tag: "plain", t: "7.5", pos: true, out: 7.5 },
            { tag: "trailing text ignored", t: "12abc", pos: false, out: 12 },
            { tag: "empty", t: "", pos: false, out: NaN },
            { tag: "infinite", t: "1e999", pos: false, out: NaN },
            { tag: "zero where positive", t: "0", pos: true, out: NaN },
            { tag: "negative where positive", t: "-3", pos: true, out: NaN },
            { tag: "negative allowed", t: "-3", pos: false, out: -3 },
        ]
    }
    function test_inputNumber(d) {
        var v = Rules.f_inputNumber(d.t, d.pos)
        if (isNaN(d.out))
            verify(isNaN(v))
        else
            compare(v, d.out)
    }

    function test_scanAngle_data() {
        return [
            { tag: "0", t: "0", ok: true }, { tag: "360", t: "360", ok: true },
            { tag: "361", t: "361", ok: false }, { tag: "empty", t: "", ok: false },
            { tag: "fraction", t: "12.5", ok: false }, { tag: "negative", t: "-1", ok: false },
            { tag: "blanks around", t: " 60 ", ok: true },
        ]
    }
    function test_scanAngle(d) { compare(Rules.f_scanAngleOk(d.t), d.ok) }

    function test_ipPattern_data() {
        return [
            { tag: "plain", t: "192.168.1.100", syntax: true, fixed: true },
            { tag: "syntax only", t: "999.1.1.1", syntax: true, fixed: false },
            { tag: "three parts", t: "10.0.0", syntax: false, fixed: false },
            { tag: "trailing text", t: "10.0.0.1x", syntax: false, fixed: false },
            { tag: "unspecified", t: "0.0.0.0", syntax: true, fixed: false },
            { tag: "broadcast", t: "255.255.255.255", syntax: true, fixed: false },
            { tag: "loopback", t: "127.0.0.1", syntax: true, fixed: false },
            { tag: "multicast", t: "224.0.0.1", syntax: true, fixed: false },
            { tag: "private", t: "10.1.2.3", syntax: true, fixed: true },
        ]
    }
    function test_ipPattern(d) {
        compare(Rules.f_ipSyntaxOk(d.t), d.syntax)
        compare(Rules.f_fixedIpOk(d.t), d.fixed)
    }

    function test_splitDevice() {
        var d = Rules.f_splitDevice("Sonar\n10.0.0.9\n192.168.1.7")
        compare(d.name, "Sonar\n10.0.0.9")
        compare(d.ip, "192.168.1.7")
        compare(Rules.f_splitDevice("no address").ip, "")
    }

    function test_speedCycle() {
        var s = 1
        var seen = []
        for (var i = 0; i < 5; ++i) {
            s = Rules.f_nextSpeed(s)
            seen.push(s)
        }
        compare(seen, [2, 4, 0.25, 0.5, 1])
        compare(Rules.f_speedIcon(0.25), "quarter-speed.svg")
        compare(Rules.f_speedIcon(4), "quadruple-speed.svg")
    }
}
