import QtQuick
import QtTest
import "../../../src/ui/qmlsource/PublicFunction.js" as MyFun

// The numbers behind the window: formatting, command encoders, sector
// geometry, mirroring, labels, ruler and pointer readout.
TestCase {
    name: "PublicFunction"

    function test_fixed_data() {
        return [
            { tag: "integer", n: 10, bits: 2, out: "10" },
            { tag: "half", n: 2.5, bits: 2, out: "2.5" },
            { tag: "zero", n: 0, bits: 2, out: "0" },
            { tag: "no decimals", n: 100, bits: 0, out: "100" },
            { tag: "zeros before the point stay", n: 100, bits: 2, out: "100" },
            { tag: "seven and a half", n: 7.5, bits: 2, out: "7.5" },
            { tag: "seventy-five", n: 75, bits: 2, out: "75" },
            { tag: "negative rounds to minus zero", n: -0.001, bits: 2, out: "-0" },
            { tag: "rounded", n: 1.23456, bits: 3, out: "1.235" }
        ]
    }
    function test_fixed(data) {
        compare(MyFun.f_fixed(data.n, data.bits), data.out)
    }

    function test_floatEncoder_data() {
        return [
            { tag: "ten", in: "10", out: "0x00接0x00接0x20接0x41" },
            { tag: "a tenth", in: "0.1", out: "0xcd接0xcc接0xcc接0x3d" },
            { tag: "seven and a half", in: "7.5", out: "0x00接0x00接0xf0接0x40" },
            { tag: "number instead of text", in: 10, out: "0x00接0x00接0x20接0x41" },
            { tag: "trailing letters ignored", in: "12abc", out: "0x00接0x00接0x40接0x41" },
            { tag: "blanks, sign and exponent", in: "  -2.5e1x", out: "0x00接0x00接0xc8接0xc1" },
            { tag: "empty is not a number", in: "", out: "0x00接0x00接0xc0接0x7f" },
            { tag: "letters are not a number", in: "abc", out: "0x00接0x00接0xc0接0x7f" }
        ]
    }
    function test_floatEncoder(data) {
        compare(MyFun.textToFloatToHex(data.in), data.out)
    }

    function test_uint16Encoder_data() {
        return [
            { tag: "decimal", in: "300", out: "0x2c接0x01" },
            { tag: "hexadecimal", in: "0x1F4", out: "0xf4接0x01" },
            { tag: "sign, blanks and fraction", in: " +12.7", out: "0x0c接0x00" },
            { tag: "largest", in: "65535", out: "0xff接0xff" },
            { tag: "bare 0x reads the zero", in: "0x", out: "0x00接0x00" },
            { tag: "negative", in: "-1", out: "" },
            { tag: "too large", in: "70000", out: "" },
            { tag: "no number", in: "abc", out: "" },
            { tag: "empty", in: "", out: "" }
        ]
    }
    function test_uint16Encoder(data) {
        compare(MyFun.textToUint16ToHex(data.in), data.out)
    }

    function test_sectorGeometry() {
        // A sector that wraps through 0.
        var g = MyFun.f_sectorGeometry(300, 60)
        compare(g.span, 120)
        compare(g.centerDeg, 0)
        compare(g.rotateDeg, -90)
        fuzzyCompare(g.endRad - g.startRad, 120 * Math.PI / 180, 1e-9)
        // Straight up on screen is -90 degrees from +x.
        var mid = (g.startRad + g.endRad) / 2
        fuzzyCompare(Math.cos(mid), 0, 1e-9)
        fuzzyCompare(Math.sin(mid), -1, 1e-9)

        // 0 to 360 is a full turn, not an empty wedge.
        g = MyFun.f_sectorGeometry(0, 360)
        compare(g.span, 360)
        fuzzyCompare(g.endRad - g.startRad, 2 * Math.PI, 1e-9)
        compare(MyFun.f_scaleFromScope(g.span, 40, 180, 1.05, 1.5), 1.05)

        // Equal ends stay an empty sector.
        compare(MyFun.f_sectorGeometry(10, 10).span, 0)
        // Negative angles normalise.
        g = MyFun.f_sectorGeometry(-45, 45)
        compare(g.begin, 315)
        compare(g.span, 90)
    }

    function test_scale_data() {
        return [
            { tag: "narrow", scope: 20, out: 1.5 },
            { tag: "minimum", scope: 40, out: 1.5 },
            { tag: "middle", scope: 110, out: 1.275 },
            { tag: "120 degrees", scope: 120, out: 1.5 - (80 / 140) * 0.45 },
            { tag: "maximum", scope: 180, out: 1.05 },
            { tag: "wide", scope: 300, out: 1.05 }
        ]
    }
    function test_scale(data) {
        fuzzyCompare(MyFun.f_scaleFromScope(data.scope, 40, 180, 1.05, 1.5), data.out, 1e-9)
    }

    function test_flip_data() {
        return [
            { tag: "none", h: false, v: false, theta: 90, out: 90 },
            { tag: "horizontal: right reads 270", h: true, v: false, theta: 90, out: 270 },
            { tag: "horizontal: top stays 0", h: true, v: false, theta: 0, out: 0 },
            { tag: "vertical: top reads 180", h: false, v: true, theta: 0, out: 180 },
            { tag: "vertical: right stays 90", h: false, v: true, theta: 90, out: 90 },
            { tag: "both: top reads 180", h: true, v: true, theta: 0, out: 180 },
            { tag: "both: bottom reads 0", h: true, v: true, theta: 180, out: 0 }
        ]
    }
    function test_flip(data) {
        compare(MyFun.f_applyFlipToAngle(data.theta, data.h, data.v), data.out)
    }

    function test_angleText() {
        compare(MyFun.f_angleText(0), "0/360°")
        compare(MyFun.f_angleText(300), "300°")
        compare(MyFun.f_angleText(59.5), "60°")
    }

    function test_distanceMarks_data() {
        return [
            { tag: "grid", m: 10, grid: true, minus: false, out: [0, 2.5, 5, 7.5, 10] },
            { tag: "no grid", m: 10, grid: false, minus: false, out: [0, 10] },
            { tag: "full circle without grid", m: 10, grid: false, minus: true, out: [-10, 0, 10] },
            { tag: "full circle with grid", m: 4, grid: true, minus: true, out: [-4, -3, -2, -1, 0, 1, 2, 3, 4] },
            { tag: "zero", m: 0, grid: true, minus: true, out: [] },
            { tag: "negative", m: -5, grid: true, minus: false, out: [] },
            { tag: "infinite", m: Infinity, grid: true, minus: true, out: [] },
            { tag: "not a number", m: NaN, grid: true, minus: false, out: [] }
        ]
    }
    function test_distanceMarks(data) {
        compare(MyFun.f_distanceMarks(data.m, data.grid, data.minus), data.out)
    }
    // A quarter that floating point cannot hold still ends on the range.
    function test_distanceMarksEndOnRange() {
        var marks = MyFun.f_distanceMarks(0.7, true, false)
        compare(marks.length, 5)
        compare(marks[4], 0.7)
        marks = MyFun.f_distanceMarks(0.7, true, true)
        compare(marks[0], -0.7)
        compare(marks[8], 0.7)
    }

    function test_rulerDistance() {
        // 10 m range, image 770 high: the outer ring's radius is 350 pixels.
        fuzzyCompare(MyFun.f_rulerDistance(100, 100, 450, 100, 770, 10, 1, true), 10, 1e-9)
        // Sector mode at scale 1.5: 525 screen pixels are 350 image pixels.
        fuzzyCompare(MyFun.f_rulerDistance(0, 0, 315, 420, 770, 10, 1.5, false), 10, 1e-9)
        // The scale only counts in sector mode.
        fuzzyCompare(MyFun.f_rulerDistance(0, 0, 0, 350, 770, 10, 1.5, true), 10, 1e-9)
    }

    // Rings: the range's quarters on the whole picture, round steps zoomed;
    // labels with the decimals their step needs.
    function test_rings_data() {
        return [
            { tag: "10 m", m: 10, grid: true, zoom: 1, out: [2.5, 5, 7.5, 10], texts: ["2.5m", "5.0m", "7.5m", "10.0m"] },
            { tag: "1 m", m: 1, grid: true, zoom: 1, out: [0.25, 0.5, 0.75, 1], texts: ["0.25m", "0.50m", "0.75m", "1.00m"] },
            { tag: "40 m", m: 40, grid: true, zoom: 1, out: [10, 20, 30, 40], texts: ["10.0m", "20.0m", "30.0m", "40.0m"] },
            { tag: "no grid", m: 10, grid: false, zoom: 4, out: [10], texts: ["10.0m"] },
            { tag: "40 m zoomed 8: every 2 m", m: 40, grid: true, zoom: 8, out: [], texts: [] },
            { tag: "zero", m: 0, grid: true, zoom: 1, out: [], texts: [] },
            { tag: "negative", m: -5, grid: true, zoom: 1, out: [], texts: [] },
            { tag: "infinite", m: Infinity, grid: true, zoom: 2, out: [], texts: [] },
            { tag: "not a number", m: NaN, grid: true, zoom: 1, out: [], texts: [] }
        ]
    }
    function test_rings(data) {
        var r = MyFun.f_rings(data.m, data.grid, data.zoom)
        if (data.tag.indexOf("zoomed") >= 0) {
            compare(r.step, 2)
            compare(r.distances.length, 20)
            compare(r.distances[19], 40)
            return
        }
        compare(r.distances, data.out)
        for (var i = 0; i < data.texts.length; ++i)
            compare(MyFun.f_distanceText(r.distances[i], r.decimals), data.texts[i])
    }
    function test_niceStep() {
        compare(MyFun.f_niceStep(1.25), 2)
        compare(MyFun.f_niceStep(0.3), 0.5)
        compare(MyFun.f_niceStep(7), 10)
        compare(MyFun.f_niceStep(0.01), 0.01)
        compare(MyFun.f_niceStep(0), 0)
    }

    // Zoomed 4 on the point half way up (10 m of 20 at 0 degrees), on an
    // image 770 square (ring radius 350): readout and ruler stay true.
    function test_zoomedReadoutAndRuler() {
        var p = MyFun.f_unzoomPoint(385, 385, 770, 770, 4, 0, 0.5)
        var r = MyFun.f_pointReadout(p.x, p.y, 770, 20, true, 0, 0, false, false)
        fuzzyCompare(r.dist, 10, 1e-9)
        fuzzyCompare(r.bearing, 0, 1e-9)
        p = MyFun.f_unzoomPoint(385 + 175, 385, 770, 770, 4, 0, 0.5)
        r = MyFun.f_pointReadout(p.x, p.y, 770, 20, true, 0, 0, false, false)
        fuzzyCompare(r.dist, 20 * Math.sqrt(0.125 * 0.125 + 0.25), 1e-9)
        fuzzyCompare(r.bearing, Math.atan2(0.125, 0.5) * 180 / Math.PI, 1e-9)
        // 350 screen pixels at zoom 4 are a quarter of the range.
        fuzzyCompare(MyFun.f_rulerDistance(0, 0, 350, 0, 770, 20, 1, true, 4), 5, 1e-9)
        fuzzyCompare(MyFun.f_rulerDistance(0, 0, 525, 0, 770, 20, 1.5, false, 4), 5, 1e-9)
    }

    // A label goes where the ray leaves the view when it would fall outside it.
    function test_rayLabelPoint() {
        var box = { "x": 0, "y": 0, "width": 100, "height": 100 }
        var p = MyFun.f_rayLabelPoint(50, 50, 0, 20, box, 10, 5)
        fuzzyCompare(p.x, 70, 1e-9)
        p = MyFun.f_rayLabelPoint(50, 50, 0, 500, box, 10, 5)
        fuzzyCompare(p.x, 90, 1e-9)
        verify(MyFun.f_rayLabelPoint(200, 50, 0, 500, box, 10, 5) === null)   // pointing away
        p = MyFun.f_rayLabelPoint(-100, 50, 0, 500, box, 10, 5)              // from outside, across
        fuzzyCompare(p.x, 90, 1e-9)
    }

    function test_rulerLabel_data() {
        return [
            { tag: "below right", ex: 100, ey: 100, w: 60, x: 106, y: 126 },
            { tag: "right edge: to the left", ex: 800, ey: 100, w: 60, x: 734, y: 126 },
            { tag: "bottom edge: above", ex: 100, ey: 790, w: 60, x: 106, y: 784 },
            { tag: "top-left corner", ex: 2, ey: 2, w: 60, x: 8, y: 28 },
            { tag: "too wide for the left", ex: 30, ey: 100, w: 820, x: 6, y: 126 }
        ]
    }
    function test_rulerLabel(data) {
        var p = MyFun.f_rulerLabelPos(data.ex, data.ey, data.w, 832.5, 800)
        compare(p.x, data.x)
        compare(p.y, data.y)
    }

    function test_readout_data() {
        // Image 770 square: centre 385, outer ring radius 350 for 20 m.
        return [
            { tag: "top", x: 385, y: 35, whole: true, rot: 0, h: false, v: false, dist: 20, bearing: 0 },
            { tag: "right, half way", x: 560, y: 385, whole: true, rot: 0, h: false, v: false, dist: 10, bearing: 90 },
            { tag: "right, mirrored horizontally", x: 560, y: 385, whole: true, rot: 0, h: true, v: false, dist: 10, bearing: 270 },
            { tag: "top, mirrored vertically", x: 385, y: 35, whole: true, rot: 0, h: false, v: true, dist: 20, bearing: 180 },
            { tag: "top, turned image", x: 385, y: 35, whole: true, rot: 90, h: false, v: false, dist: 20, bearing: 90 },
            // Sector 300..60: its centre line (0 degrees) points up.
            { tag: "sector centre", x: 385, y: 35, whole: false, rot: -90, h: false, v: false, dist: 20, bearing: 0 },
            { tag: "sector left", x: 35, y: 385, whole: false, rot: -90, h: false, v: false, dist: 20, bearing: 270 },
            // Mirror flags do not name sector angles.
            { tag: "sector ignores mirror", x: 35, y: 385, whole: false, rot: -90, h: true, v: true, dist: 20, bearing: 270 }
        ]
    }
    function test_readout(data) {
        var r = MyFun.f_pointReadout(data.x, data.y, 770, 20, data.whole, data.rot, data.whole ? data.rot : 0,
                                     data.h, data.v)
        fuzzyCompare(r.dist, data.dist, 1e-9)
        fuzzyCompare(r.bearing, data.bearing, 1e-9)
    }

    function test_readoutPlacement() {
        // Above left of the pointer when there is room.
        var p = MyFun.f_placeReadout(400, 400, 100, 20, 800, 800, null)
        compare(p.x, 400 - 100 - 14)
        compare(p.y, 400 - 20 - 14)
        // Near the top-left corner it moves below right.
        p = MyFun.f_placeReadout(10, 10, 100, 20, 800, 800, null)
        compare(p.x, 24)
        compare(p.y, 24)
        // Off the ruler's label when it would cover it.
        var label = { x: 280, y: 360, width: 120, height: 30 }
        p = MyFun.f_placeReadout(400, 400, 100, 20, 800, 800, label)
        verify(!MyFun.f_rectsOverlap({ x: p.x, y: p.y, width: 100, height: 20 }, label))
        // Nowhere to go: not shown.
        compare(MyFun.f_placeReadout(50, 10, 100, 20, 120, 40, null), null)
    }

    function test_urls_data() {
        return [
            { tag: "drive", url: "file:///C:/data/a.DB", path: "C:/data/a.DB" },
            { tag: "hash in a folder", url: "file:///C:/data/a%23b/x.DB", path: "C:/data/a#b/x.DB" },
            { tag: "percent in a folder", url: "file:///tmp/100%25/x.DB", path: "/tmp/100%/x.DB" },
            { tag: "space", url: "file:///home/op/my%20runs/x.DB", path: "/home/op/my runs/x.DB" },
            { tag: "network path", url: "file://server/share/x.DB", path: "//server/share/x.DB" },
            { tag: "plain path", url: "/tmp/x.DB", path: "/tmp/x.DB" }
        ]
    }
    function test_urls(data) {
        compare(MyFun.f_urlToLocalPath(data.url), data.path)
    }

    // Typed names come back from Qt's dialog as plain paths.
    function test_pathsToUrls_data() {
        return [
            { tag: "posix", path: "/tmp/a#b/x 1.DB", url: "file:///tmp/a%23b/x%201.DB" },
            { tag: "drive", path: "C:/data/100%/x.DB", url: "file:///C:/data/100%25/x.DB" },
            { tag: "network path", path: "//server/share/x.DB", url: "file://server/share/x.DB" },
            { tag: "already a URL", path: "file:///tmp/x.DB", url: "file:///tmp/x.DB" }
        ]
    }
    function test_pathsToUrls(data) {
        compare(MyFun.f_localPathToUrl(data.path), data.url)
        compare(MyFun.f_urlToLocalPath(MyFun.f_localPathToUrl(data.path)),
                data.path.indexOf("file:") === 0 ? "/tmp/x.DB" : data.path)
    }

    function test_nameInFolder_data() {
        return [
            { tag: "plain", folder: "file:///tmp/runs", name: "run.db", url: "file:///tmp/runs/run.db" },
            { tag: "awkward folder kept encoded", folder: "file:///tmp/runs%20%231%20100%25/", name: "a#b%.DB",
              url: "file:///tmp/runs%20%231%20100%25/a%23b%25.DB" },
            { tag: "sub folder", folder: "file:///C:/data", name: "day 2/run", url: "file:///C:/data/day%202/run" },
            { tag: "whole path", folder: "file:///tmp/runs", name: "C:\\data\\run.DB", url: "file:///C:/data/run.DB" }
        ]
    }
    function test_nameInFolder(data) {
        compare(MyFun.f_fileInFolderUrl(data.folder, data.name), data.url)
    }

    function test_recordingSuffix_data() {
        return [
            { tag: "lower case", in: "file:///d/run.db", out: "file:///d/run.DB" },
            { tag: "mixed case", in: "file:///d/run.Db", out: "file:///d/run.DB" },
            { tag: "already", in: "file:///d/run.DB", out: "file:///d/run.DB" },
            { tag: "none", in: "file:///d/run", out: "file:///d/run.DB" },
            { tag: "other suffix kept", in: "file:///d/run.v2", out: "file:///d/run.v2.DB" }
        ]
    }
    function test_recordingSuffix(data) {
        compare(MyFun.f_recordingUrl(data.in), data.out)
    }
}
