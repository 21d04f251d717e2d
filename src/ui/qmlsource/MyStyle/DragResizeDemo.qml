import QtQuick

// Eight grab regions around resizeTarget; it never leaves its parent and
// never shrinks below the minimum size.
Item {
    id: root
    property Item resizeTarget: parent
    property real minimumWidth: 50
    property real minimumHeight: 50
    property int mouseRegion: 5
    property bool onlyDragRightSide: false

    anchors.fill: resizeTarget

    function f_left(dx) {
        var t = resizeTarget
        if (t.x + dx > 0 && t.width - dx > minimumWidth) {
            t.x += dx
            t.width -= dx
        }
    }
    function f_right(dx) {
        var t = resizeTarget
        var w = t.width + dx
        if (w + t.x < t.parent.width && w > minimumWidth)
            t.width = w
    }
    function f_top(dy) {
        var t = resizeTarget
        if (t.y + dy > 0 && t.height - dy > minimumHeight) {
            t.y += dy
            t.height -= dy
        }
    }
    function f_bottom(dy) {
        var t = resizeTarget
        var h = t.height + dy
        if (h + t.y < t.parent.height && h > minimumHeight)
            t.height = h
    }

    component Grip: MouseArea {
        property point m_press
        property var m_apply
        hoverEnabled: true
        onPressed: function (mouse) { m_press = Qt.point(mouse.x, mouse.y) }
        onPositionChanged: function (mouse) {
            if (pressed)
                m_apply(mouse.x - m_press.x, mouse.y - m_press.y)
        }
    }

    Grip { // left
        enabled: !root.onlyDragRightSide
        x: 0; y: root.mouseRegion; width: root.mouseRegion; height: root.height - 2 * root.mouseRegion
        cursorShape: Qt.SizeHorCursor
        m_apply: function (dx, dy) { root.f_left(dx) }
    }
    Grip { // right
        x: root.width - root.mouseRegion; y: root.mouseRegion; width: root.mouseRegion; height: root.height - 2 * root.mouseRegion
        cursorShape: Qt.SizeHorCursor
        m_apply: function (dx, dy) { root.f_right(dx) }
    }
    Grip { // top
        enabled: !root.onlyDragRightSide
        x: root.mouseRegion; y: 0; width: root.width - 2 * root.mouseRegion; height: root.mouseRegion
        cursorShape: Qt.SizeVerCursor
        m_apply: function (dx, dy) { root.f_top(dy) }
    }
    Grip { // bottom
        enabled: !root.onlyDragRightSide
        x: root.mouseRegion; y: root.height - root.mouseRegion; width: root.width - 2 * root.mouseRegion; height: root.mouseRegion
        cursorShape: Qt.SizeVerCursor
        m_apply: function (dx, dy) { root.f_bottom(dy) }
    }
    Grip { // top-left
        enabled: !root.onlyDragRightSide
        x: 0; y: 0; width: root.mouseRegion; height: root.mouseRegion
        cursorShape: Qt.SizeFDiagCursor
        m_apply: function (dx, dy) { root.f_left(dx); root.f_top(dy) }
    }
    Grip { // bottom-right
        enabled: !root.onlyDragRightSide
        x: root.width - root.mouseRegion; y: root.height - root.mouseRegion; width: root.mouseRegion; height: root.mouseRegion
        cursorShape: Qt.SizeFDiagCursor
        m_apply: function (dx, dy) { root.f_right(dx); root.f_bottom(dy) }
    }
    Grip { // top-right
        enabled: !root.onlyDragRightSide
        x: root.width - root.mouseRegion; y: 0; width: root.mouseRegion; height: root.mouseRegion
        cursorShape: Qt.SizeBDiagCursor
        m_apply: function (dx, dy) { root.f_right(dx); root.f_top(dy) }
    }
    Grip { // bottom-left
        enabled: !root.onlyDragRightSide
        x: 0; y: root.height - root.mouseRegion; width: root.mouseRegion; height: root.mouseRegion
        cursorShape: Qt.SizeBDiagCursor
        m_apply: function (dx, dy) { root.f_left(dx); root.f_bottom(dy) }
    }
}
