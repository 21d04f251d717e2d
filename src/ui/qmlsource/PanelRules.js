.pragma library
.import "PublicFunction.js" as MyFun

// Number rules of the slider rows, the settings panel, the connection dialog
// and the playback control, kept apart from the documents so they can be
// checked on their own.

var m_baseRulerScale = [1, 2, 5, 7.5, 10, 15, 20, 30, 40, 50, 75, 100]
var m_stepTable = [0.1, 0.2, 0.5, 1, 2, 5]
// No head reaches this far; a larger limit is a corrupt header, and an
// unbounded one would make the table (and the slider) endless.
var m_maxRangeCap = 10000

function f_tableOf(values) {
    var t = []
    for (var i = 0; i < values.length; ++i)
        t.push({ m_index: i, m_value: values[i] })
    return t
}

// Allowed ranges up to the limit L: the base table cut at L, then 150, 200,
// ... beyond 100 m, always ending in L itself. A limit that is not a number
// keeps the base table; an absurd one is capped.
function f_rangeTable(L) {
    var limit = Number(L)
    if (isNaN(limit) || limit === -Infinity) {
        console.log("range limit not a number: " + L + ", keeping the base table")
        return f_tableOf(m_baseRulerScale)
    }
    if (limit > m_maxRangeCap) {
        console.log("range limit " + L + " capped to " + m_maxRangeCap)
        limit = m_maxRangeCap
    }
    var values = []
    if (limit <= 100) {
        for (var i = 0; i < m_baseRulerScale.length && m_baseRulerScale[i] <= limit; ++i)
            values.push(m_baseRulerScale[i])
        if (limit > 0 && (values.length === 0 || values[values.length - 1] < limit))
            values.push(limit)
    } else {
        values = m_baseRulerScale.slice()
        for (var v = 150; v < limit; v += 50)
            values.push(v)
        values.push(limit)
    }
    return f_tableOf(values)
}

// Index of the entry nearest to v; a tie keeps the earlier (smaller) entry.
// An empty table or a value that is not a number keeps the current index.
function f_nearestIndex(table, v, current) {
    if (!table || table.length === 0 || isNaN(Number(v)))
        return current
    var best = 0
    for (var i = 1; i < table.length; ++i)
        if (Math.abs(table[i].m_value - v) < Math.abs(table[best].m_value - v))
            best = i
    return best
}

function f_clampIndex(idx, table) {
    if (!table || table.length === 0)
        return 0
    return Math.max(0, Math.min(table.length - 1, Math.round(Number(idx) || 0)))
}

// "0x0E" command for a sector from start to end degrees, each angle cut
// towards zero to a whole number.
function f_sectorCommand(start, end) {
    return "0x0E接" + MyFun.textToUint16ToHex(String(Math.trunc(start))) + "接"
            + MyFun.textToUint16ToHex(String(Math.trunc(end)))
}

function f_wrapStart(a) { return a < 0 ? a + 360 : a }
function f_wrapEnd(a) { return a > 360 ? a - 360 : a }

// Sector around centre angle v with the current width.
function f_sectorForCenter(v, scopeDeg) {
    return [f_wrapStart(v - scopeDeg / 2), f_wrapEnd(v + scopeDeg / 2)]
}

function f_brightnessCommand(v) {
    return "0x18接0x" + Math.round(Number(v)).toString(16)
}

var m_powerPattern = /^(100|[1-9]?[0-9]|255)$/

function f_powerTextOk(text) { return m_powerPattern.test(String(text)) }

function f_powerCommand(text) {
    return "0x10接0x" + parseInt(String(text), 10).toString(16).toUpperCase()
}

// Leading number of an input, as the float encoder reads it, or NaN when it
// is missing, infinite, or not positive where the quantity must be.
function f_inputNumber(text, mustBePositive) {
    var v = parseFloat(String(text))
    if (!isFinite(v) || (mustBePositive && !(v > 0)))
        return NaN
    return v
}

// A scan-range angle: a whole number from 0 to 360, nothing else.
function f_scanAngleOk(text) {
    var s = String(text).trim()
    return /^[0-9]{1,3}$/.test(s) && Number(s) <= 360
}

var m_ipPattern = /^[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}$/

function f_ipSyntaxOk(text) { return m_ipPattern.test(String(text)) }

// A fixed address the head can really live at: four octets 0..255, not the
// unspecified or broadcast address, not loopback, not multicast.
function f_fixedIpOk(text) {
    if (!f_ipSyntaxOk(text))
        return false
    var o = String(text).split(".").map(Number)
    for (var i = 0; i < 4; ++i)
        if (o[i] > 255)
            return false
    if (o.join(".") === "0.0.0.0" || o.join(".") === "255.255.255.255")
        return false
    if (o[0] === 127 || (o[0] >= 224 && o[0] <= 239))
        return false
    return true
}

// Device list entry "name\nip": the address is after the last newline, so a
// name with newlines of its own cannot pose as the address.
function f_splitDevice(entry) {
    var s = String(entry)
    var k = s.lastIndexOf("\n")
    if (k < 0)
        return { name: s, ip: "" }
    return { name: s.substring(0, k), ip: s.substring(k + 1) }
}

// Playback speeds: 1, 2, 4, 0.25, 0.5, 1, ...
function f_nextSpeed(s) {
    return (4 - s < 0.1) ? 0.25 : s * 2
}

function f_speedIcon(s) {
    if (s < 0.375) return "quarter-speed.svg"
    if (s < 0.75) return "half-speed.svg"
    if (s < 1.5) return "normal-speed.svg"
    if (s < 3) return "double-speed.svg"
    return "quadruple-speed.svg"
}

var m_tipsCap = 50
