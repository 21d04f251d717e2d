import QtQuick

// Qt's own open dialog (this version) opens with a file highlighted in its
// list but not chosen, so its "Open" button stays grey until another file is
// clicked. Once the list is there, the highlighted file is chosen as a click
// on it would choose it: "Open", a double click and Enter then all take it.
Timer {
    id: root
    // The FileDialog to watch, and the overlay its popup lives in.
    property var dialog
    property var overlay
    property int m_tries: 0
    interval: 50
    repeat: true

    function f_find(inItem, inName) {
        if (!inItem)
            return null
        if (inItem.objectName === inName && inItem.visible)
            return inItem
        for (var i = 0; i < inItem.children.length; ++i) {
            var found = f_find(inItem.children[i], inName)
            if (found)
                return found
        }
        return null
    }
    function f_watch() {
        m_tries = 0
        restart()
    }
    onTriggered: {
        if (!dialog || !dialog.visible || ++m_tries > 100) {
            stop()
            return
        }
        var list = f_find(overlay, "fileDialogListView")
        if (!list || list.count === 0 || list.currentIndex < 0 || !list.currentItem)
            return
        stop()
        if (list.currentItem.fileIsDir)
            return
        // The dialog chooses a file when its list's current row changes.
        var row = list.currentIndex
        list.currentIndex = -1
        list.currentIndex = row
    }

    property Connections m_dialogWatch: Connections {
        target: root.dialog
        function onVisibleChanged() { if (root.dialog.visible) root.f_watch() }
        function onCurrentFolderChanged() { if (root.dialog.visible) root.f_watch() }
    }
}
