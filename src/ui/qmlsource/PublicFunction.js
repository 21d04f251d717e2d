.pragma library

// Functions shared by every UI document (imported as MyFun): number
// formatting, the command-text encoders and the geometry of the sonar
// picture, its overlays, the ruler and the pointer readout.

// inNum with inSaveBits decimals, without trailing zeros or a trailing point.
function f_fixed(inNum, inSaveBits) {
    var s = Number(inNum).toFixed(inSaveBits)
    if (s.indexOf(".") < 0)
        return s
    var end = s.length
    while (end > 0 && s.charAt(end - 1) === "0")
        --end
    if (end > 0 && s.charAt(end - 1) === ".")
        --end
    return s.substring(0, end)
}

function f_hexByte(inByte) {
    var h = (inByte & 0xff).toString(16)
    return "0x" + (h.length < 2 ? "0" + h : h)
}

function f_joinBytes(inBytes) {
    var parts = []
    for (var i = 0; i < inBytes.length; ++i)
        parts.push(f_hexByte(inBytes[i]))
    return parts.join("接")
}

// Leading decimal number of a text (blanks, sign and exponent allowed,
// anything after it ignored) as a little-endian float32 command text.
// No number gives the float not-a-number pattern.
function textToFloatToHex(text) {
    var v = (typeof text === "number") ? text : parseFloat(String(text))
    var view = new DataView(new ArrayBuffer(4))
    if (isNaN(v))
        view.setUint32(0, 0x7fc00000, true)
    else
        view.setFloat32(0, v, true)
    return f_joinBytes([view.getUint8(0), view.getUint8(1), view.getUint8(2), view.getUint8(3)])
}

// Leading integer of a text ("0x" for hexadecimal) as a little-endian
// uint16 command text; empty when there is none or it is out of range.
function textToUint16ToHex(text) {
    var m = /^\s*([+-]?)(0[xX][0-9a-fA-F]+|[0-9]+)/.exec(String(text))
    var v = NaN
    if (m) {
        var digits = m[2]
        v = (digits.length > 2 && (digits.charAt(1) === "x" || digits.charAt(1) === "X"))
                ? parseInt(digits.substring(2), 16) : parseInt(digits, 10)
        if (m[1] === "-")
            v = -v
    }
    if (!(v >= 0 && v <= 65535)) {
        console.log("无效uint16输入")
        return ""
    }
    return f_joinBytes([v & 0xff, (v >> 8) & 0xff])
}

// Angle in [0, 360).
function f_normDeg(a) {
    var r = a % 360
    return r < 0 ? r + 360 : r
}

// Sector shown in sector mode. A start and end that differ but meet after
// normalising (0 to 360) are a full turn, as the picture draws it.
function f_sectorGeometry(inStart, inEnd) {
    var begin = f_normDeg(inStart)
    var end = f_normDeg(inEnd)
    var span = end - begin
    if (span < 0)
        span += 360
    if (span === 0 && inStart !== inEnd)
        span = 360
    var centerDeg = f_normDeg(begin + span / 2)
    var rotateDeg = -90 - centerDeg
    var startRad = (begin + rotateDeg) * Math.PI / 180
    var endRad = (end + rotateDeg) * Math.PI / 180
    if (endRad < startRad || span === 360)
        endRad += 2 * Math.PI
    return { "begin": begin, "end": end, "span": span, "centerDeg": centerDeg,
             "rotateDeg": rotateDeg, "startRad": startRad, "endRad": endRad }
}

// Image scale in sector mode: the narrower the sector, the larger.
function f_scaleFromScope(scope, minScope, maxScope, minScale, maxScale) {
    var t = (scope - minScope) / (maxScope - minScope)
    t = Math.max(0, Math.min(1, t))
    return maxScale - t * (maxScale - minScale)
}

// Compass angle as labelled under the picture's mirror flags.
function f_applyFlipToAngle(theta, isMirrorHor, isMirrorVec) {
    if (isMirrorHor && isMirrorVec) return (theta + 180) % 360
    if (isMirrorHor) return (360 - theta) % 360
    if (isMirrorVec) return (540 - theta) % 360
    return theta
}

// Text of an angle label.
function f_angleText(a) {
    return a === 0 ? "0/360°" : Math.round(a) + "°"
}

// Distances (metres) that carry a label, from inFrom up to inMaxDist in
// quarters with the grid, in one step without. Counted by index so that a
// range of 0, a negative, infinite or not-a-number one draws nothing
// instead of looping for ever, and the last label always lands on the range.
function f_distanceMarks(inMaxDist, inGrid, inFromMinus) {
    var marks = []
    if (!(inMaxDist > 0) || !isFinite(inMaxDist))
        return marks
    var parts = inGrid ? 4 : 1
    var step = inMaxDist / parts
    var first = inFromMinus ? -parts : 0
    for (var i = first; i <= parts; ++i)
        marks.push(i === parts ? inMaxDist : (i === -parts ? -inMaxDist : i * step))
    return marks
}

// Ruler length in metres: pixels on screen over the outer ring's radius,
// which zooming enlarges (zoom omitted: the whole picture).
function f_rulerDistance(x1, y1, x2, y2, imageHeight, maxDist, imageScale, isWhole, zoom) {
    var R = imageHeight / 2.2
    var metresPerPixel = (2 * maxDist) / (2 * R)
    var pixels = Math.sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1))
    if (!isWhole)
        pixels /= imageScale
    if (zoom > 1)
        pixels /= zoom
    return pixels * metresPerPixel
}

// Smallest of 1, 2, 5 x 10^n that is at least x.
function f_niceStep(x) {
    if (!(x > 0) || !isFinite(x))
        return 0
    var p = Math.pow(10, Math.floor(Math.log(x) / Math.LN10))
    var steps = [1, 2, 5, 10]
    for (var i = 0; i < steps.length; ++i)
        if (steps[i] * p >= x * (1 - 1e-9))
            return steps[i] * p
    return 10 * p
}

// Decimals a label needs to show multiples of a step exactly (0.25 needs
// two, 2.5 one), at least one, as the labels always had.
function f_labelDecimals(step) {
    for (var k = 1; k <= 4; ++k) {
        var scaled = step * Math.pow(10, k)
        if (Math.abs(scaled - Math.round(scaled)) < 1e-6 * Math.max(1, scaled))
            return k
    }
    return 4
}

// Text of a distance label.
function f_distanceText(d, decimals) {
    return Math.abs(d).toFixed(decimals) + "m"
}

// Distances (metres) of the range rings, outermost (the range) last: the
// range's quarters on the whole picture (with the grid), a round 1-2-5 step
// that puts about four rings across the view when zoomed, only the range
// without the grid. Also the decimals their labels need.
function f_rings(maxDist, grid, zoom) {
    var out = { "distances": [], "step": 0, "decimals": 1 }
    if (!(maxDist > 0) || !isFinite(maxDist))
        return out
    if (!grid) {
        out.distances = [maxDist]
        out.step = maxDist
    } else if (!(zoom > 1)) {
        out.step = maxDist / 4
        out.distances = [maxDist / 4, maxDist / 2, maxDist * 3 / 4, maxDist]
    } else {
        out.step = f_niceStep(maxDist / zoom / 4)
        for (var k = 1; k < 4000 && k * out.step < maxDist * (1 - 1e-9); ++k)
            out.distances.push(k * out.step)
        out.distances.push(maxDist)
    }
    out.decimals = Math.max(f_labelDecimals(out.step), f_labelDecimals(maxDist))
    return out
}

// Where the picture lies in the image item (W x H) under a view: the ring
// square (the whole range at zoom 1), the head and the range's radius on
// screen, and pixels per metre.
function f_viewGeometry(W, H, zoom, centreX, centreY, maxDist) {
    var z = zoom > 1 ? zoom : 1
    var cxv = isFinite(centreX) ? centreX : 0
    var cyv = isFinite(centreY) ? centreY : 0
    var R0 = H / 2.2
    var R = R0 * z
    return { "R0": R0, "R": R, "zoom": z,
             "hx": W / 2 - cxv * R, "hy": H / 2 + cyv * R,
             "unit": maxDist > 0 ? R / maxDist : 0,
             "left": W / 2 - R0, "top": H / 2 - R0, "side": 2 * R0 }
}

// A point of the image item as it would lie on the whole picture (zoom 1),
// so that distances and bearings are read as there.
function f_unzoomPoint(px, py, W, H, zoom, centreX, centreY) {
    var z = zoom > 1 ? zoom : 1
    var R0 = H / 2.2
    return { "x": W / 2 + (px - W / 2) / z + (centreX || 0) * R0,
             "y": H / 2 + (py - H / 2) / z - (centreY || 0) * R0 }
}

// Point for a label on the ray from (hx, hy) at screen angle a (radians,
// from +x, clockwise): at distance want if that is inside the box (inset by
// margin), else the furthest inside point of the ray up to want; null when
// the ray does not cross the box that far out (at least minDist from hx, hy).
function f_rayLabelPoint(hx, hy, a, want, box, margin, minDist) {
    var dx = Math.cos(a), dy = Math.sin(a)
    var x0 = box.x + margin, x1 = box.x + box.width - margin
    var y0 = box.y + margin, y1 = box.y + box.height - margin
    var t0 = 0, t1 = want
    var lims = [[dx, x0 - hx, x1 - hx], [dy, y0 - hy, y1 - hy]]
    for (var i = 0; i < 2; ++i) {
        var d = lims[i][0], lo = lims[i][1], hi = lims[i][2]
        if (Math.abs(d) < 1e-12) {
            if (lo > 0 || hi < 0)
                return null
            continue
        }
        var ta = lo / d, tb = hi / d
        if (ta > tb) { var t = ta; ta = tb; tb = t }
        t0 = Math.max(t0, ta)
        t1 = Math.min(t1, tb)
    }
    if (t1 < t0 || t1 < (minDist || 0))
        return null
    return { "x": hx + t1 * dx, "y": hy + t1 * dy }
}

// Radii from (hx, hy) between which a circle crosses or lies in the box.
function f_ringReach(hx, hy, box) {
    var nx = Math.max(box.x, Math.min(hx, box.x + box.width))
    var ny = Math.max(box.y, Math.min(hy, box.y + box.height))
    var fx = Math.max(Math.abs(hx - box.x), Math.abs(hx - box.x - box.width))
    var fy = Math.max(Math.abs(hy - box.y), Math.abs(hy - box.y - box.height))
    return { "near": Math.sqrt((nx - hx) * (nx - hx) + (ny - hy) * (ny - hy)) - 1,
             "far": Math.sqrt(fx * fx + fy * fy) + 1 }
}

// Keeps labels off one another: each label's box is checked against those
// already placed.
function f_labelBox(x, y, w, h) {
    return { "x": x - w / 2, "y": y - h / 2, "width": w, "height": h }
}
function f_boxInside(box, area) {
    return box.x >= area.x && box.y >= area.y && box.x + box.width <= area.x + area.width
        && box.y + box.height <= area.y + area.height
}
function f_boxFree(box, placed) {
    for (var i = 0; i < placed.length; ++i)
        if (f_rectsOverlap(box, placed[i]))
            return false
    return true
}

// Baseline position of the ruler's label: below right of the end point,
// kept inside the canvas.
function f_rulerLabelPos(endX, endY, textWidth, canvasWidth, canvasHeight) {
    var p = 6, f = 20
    var x = endX + p
    var y = endY + f + p
    if (x + textWidth > canvasWidth)
        x = endX - textWidth - p
    if (x < p)
        x = p
    if (y > canvasHeight)
        y = endY - p
    if (y - f < p)
        y = f + p
    return { "x": x, "y": y }
}

// Distance from the head and bearing (as the angle labels name it) of a
// point of the picture, in the image item's own unscaled coordinates.
function f_pointReadout(px, py, side, maxDist, isWhole, rotateDeg, rotation, isMirrorHor, isMirrorVec) {
    var dx = px - side / 2
    var dy = py - side / 2
    var R = side / 2.2
    var dist = Math.sqrt(dx * dx + dy * dy) / R * maxDist
    var bearing
    if (isWhole) {
        // 0 at the top, clockwise, as the full-circle labels.
        var a = f_normDeg(Math.atan2(dx, -dy) * 180 / Math.PI)
        bearing = f_applyFlipToAngle(f_normDeg(a + rotation), isMirrorHor, isMirrorVec)
    } else {
        bearing = f_normDeg(Math.atan2(dy, dx) * 180 / Math.PI - rotateDeg)
    }
    return { "dist": dist, "bearing": bearing }
}

function f_rectsOverlap(a, b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height
}

// Top-left corner of the pointer readout: beside the pointer, inside the
// area, and off the rectangle to avoid (the ruler's label) when it can be.
function f_placeReadout(px, py, w, h, areaW, areaH, avoid) {
    var gap = 14
    var candidates = [
        { "x": px - w - gap, "y": py - h - gap },
        { "x": px + gap, "y": py - h - gap },
        { "x": px - w - gap, "y": py + gap },
        { "x": px + gap, "y": py + gap }
    ]
    var fallback = null
    for (var i = 0; i < candidates.length; ++i) {
        var c = candidates[i]
        if (c.x < 0 || c.y < 0 || c.x + w > areaW || c.y + h > areaH)
            continue
        var r = { "x": c.x, "y": c.y, "width": w, "height": h }
        if (!avoid || !f_rectsOverlap(r, avoid))
            return c
        if (!fallback)
            fallback = c
    }
    return null
}

// Local path of a file URL ("file:///C:/a%23b/x.DB" gives "C:/a#b/x.DB",
// "file://server/share/x.DB" a network path).
function f_urlToLocalPath(inUrl) {
    var s = String(inUrl)
    if (!/^file:/i.test(s))
        return s
    var rest = s.substring(5)
    var host = ""
    if (rest.substring(0, 2) === "//") {
        rest = rest.substring(2)
        var slash = rest.indexOf("/")
        host = slash < 0 ? rest : rest.substring(0, slash)
        rest = slash < 0 ? "" : rest.substring(slash)
    }
    var path = decodeURIComponent(rest)
    if (/^\/[A-Za-z]:/.test(path))
        path = path.substring(1)
    if (host !== "" && host.toLowerCase() !== "localhost")
        return "//" + decodeURIComponent(host) + path
    return path
}

// File URL of a local path; a URL is returned as it is.
function f_localPathToUrl(inPath) {
    var s = String(inPath)
    if (/^file:/i.test(s))
        return s
    var unc = s.substring(0, 2) === "//"
    var parts = (unc ? s.substring(2) : s).split("/")
    for (var i = 0; i < parts.length; ++i) {
        if (!(i === 0 && /^[A-Za-z]:$/.test(parts[i])))
            parts[i] = encodeURIComponent(parts[i])
    }
    var joined = parts.join("/")
    if (unc)
        return "file://" + joined
    return joined.charAt(0) === "/" ? "file://" + joined : "file:///" + joined
}

// File URL of a name typed into a folder (a name may also be a whole path).
function f_fileInFolderUrl(inFolderUrl, inName) {
    var name = String(inName).replace(/\\/g, "/")
    if (name.charAt(0) === "/" || /^[A-Za-z]:\//.test(name))
        return f_localPathToUrl(name)
    var folder = String(inFolderUrl)
    if (folder.charAt(folder.length - 1) === "/")
        folder = folder.substring(0, folder.length - 1)
    var parts = name.split("/")
    for (var i = 0; i < parts.length; ++i)
        parts[i] = encodeURIComponent(parts[i])
    return folder + "/" + parts.join("/")
}

// Recording file URL with the suffix ".DB" in that case: the recorder and
// the film written beside it rely on it.
function f_recordingUrl(inUrl) {
    var s = String(inUrl)
    if (/\.db$/i.test(s))
        return s.substring(0, s.length - 3) + ".DB"
    return s + ".DB"
}

// URL of the folder that holds a file URL.
function f_folderOfUrl(inUrl) {
    var s = String(inUrl)
    var i = s.lastIndexOf("/")
    return i < 0 ? s : s.substring(0, i)
}

// File name part of a URL, decoded.
function f_fileNameOfUrl(inUrl) {
    var s = String(inUrl)
    return decodeURIComponent(s.substring(s.lastIndexOf("/") + 1))
}
