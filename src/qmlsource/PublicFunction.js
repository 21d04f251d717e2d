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

// Ruler length in metres: pixels on screen over the outer ring's radius.
function f_rulerDistance(x1, y1, x2, y2, imageHeight, maxDist, imageScale, isWhole) {
    var R = imageHeight / 2.2
    var metresPerPixel = (2 * maxDist) / (2 * R)
    var pixels = Math.sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1))
    if (!isWhole)
        pixels /= imageScale
    return pixels * metresPerPixel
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
