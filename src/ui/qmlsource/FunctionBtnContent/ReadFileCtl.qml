import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import RovaSonar

// Playback control: frame slider, pause and speed; export of the recording
// (whole, or between two marks set on the frame slider) in the background.
Item {
    id: root
    property InformationCenter info: null
    property ExportJob exportJob: null
    objectName: "c_readFileCtl"
    visible: false

    property real totalFrame: 100
    property bool m_pause: false
    property alias m_speed: c_speedBtn.m_speed
    property alias frameSlider: c_frameSlider

    // The window's export job, where the program offers one.
    readonly property ExportJob m_exportJob: root.exportJob
    property string m_recordingUrl: ""
    property int m_markFrom: -1
    property int m_markTo: -1
    property string m_exportFormat: "netcdf"

    function setSliderLength(num) { totalFrame = Number(num) }
    function f_markPos(frame) { return c_frameSlider.to > 0 ? frame / c_frameSlider.to : 0 }
    // The marked span in frames, first to last; -1 for an open end.
    function f_spanFrom() {
        if (m_markFrom >= 0 && m_markTo >= 0)
            return Math.min(m_markFrom, m_markTo)
        return m_markFrom
    }
    function f_spanTo() {
        if (m_markFrom >= 0 && m_markTo >= 0)
            return Math.max(m_markFrom, m_markTo)
        return m_markTo
    }
    function f_recordingName() {
        var path = m_exportJob ? m_exportJob.localPath(m_recordingUrl) : m_recordingUrl
        var name = path.substring(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1)
        return name.replace(/\.DB$/i, "")
    }
    // Starts the export to `outputUrl` (a file; for pictures the folder
    // they go into) in the format chosen.
    function f_startExport(outputUrl) {
        if (!m_exportJob || m_recordingUrl === "")
            return false
        var out = String(outputUrl)
        var replace = true   // the save dialog asked before an existing file
        if (m_exportFormat === "png") {
            out = out.replace(/\/$/, "") + "/" + f_recordingName() + "_pictures"
            replace = false
        }
        return m_exportJob.start(m_recordingUrl, out, m_exportFormat, f_spanFrom(), f_spanTo(), replace)
    }
    function f_chooseOutput(format) {
        m_exportFormat = format
        // Beside the recording, named after it.
        var folder = m_exportJob.fileUrl(m_recordingUrl, true)
        if (format === "png") {
            c_exportFolderDialog.currentFolder = folder
            c_exportFolderDialog.open()
            return
        }
        var suffix = format === "netcdf" ? "nc" : format
        c_exportDialog.defaultSuffix = suffix
        c_exportDialog.nameFilters = [format === "netcdf" ? qsTr("NetCDF 文件 (*.nc)")
                                      : format === "npz" ? qsTr("NumPy 文件 (*.npz)") : qsTr("CSV 文件 (*.csv)")]
        c_exportDialog.currentFolder = folder
        c_exportDialog.currentFile = String(folder) + "/" + f_recordingName() + "." + suffix
        c_exportDialog.open()
    }

    Connections {
        target: root.info
        function onSigReadFile(inFileName) {
            root.m_recordingUrl = inFileName
            root.m_markFrom = -1
            root.m_markTo = -1
        }
    }

    Connections {
        target: root.m_exportJob
        function onFinished(ok, cancelled, output, message) {
            var info = root.info
            if (ok)
                info.f_addTip(info.f_tipSource("ReadFileCtl", "导出完成：") + output)
            else if (cancelled)
                info.f_addTip(info.f_tipSource("ReadFileCtl", "导出已取消"))
            else
                info.f_addTip(info.f_tipSource("ReadFileCtl", "导出失败：") + message)
        }
    }

    FileDialog {
        id: c_exportDialog
        objectName: "c_exportDialog"
        title: qsTr("导出到")
        fileMode: FileDialog.SaveFile
        acceptLabel: qsTr("导出")
        onAccepted: root.f_startExport(String(selectedFile))
    }

    FolderDialog {
        id: c_exportFolderDialog
        objectName: "c_exportFolderDialog"
        title: qsTr("图片导出到文件夹")
        onAccepted: root.f_startExport(String(selectedFolder))
    }
    function f_setCurrentFrame(a_currentFrame) { c_frameSlider.value = Number(a_currentFrame) }

    Rectangle {
        anchors.fill: parent
        color: "#001d41"
        opacity: 0.65
    }

    Column {
        width: parent.width

        Slider {
            id: c_frameSlider
            objectName: "c_frameSlider"
            width: parent.width
            from: 0
            // totalFrame counts the frames; they are numbered from 0. A
            // recording of one frame offers nothing to jump to.
            to: Math.max(0, root.totalFrame - 1)
            enabled: root.totalFrame > 1
            stepSize: 1
            snapMode: Slider.SnapAlways
            focusPolicy: Qt.NoFocus
            hoverEnabled: false

            onPressedChanged: {
                if (!pressed && root.totalFrame > 1)
                    root.info.sigGotoFrame(Math.round(value))
            }

            background: Rectangle {
                x: c_frameSlider.leftPadding
                y: c_frameSlider.topPadding + c_frameSlider.availableHeight / 2 - height / 2
                implicitWidth: 200
                implicitHeight: 4
                width: c_frameSlider.availableWidth
                height: implicitHeight
                radius: 2
                color: "#bdbebf"
                Rectangle {
                    width: c_frameSlider.visualPosition * parent.width
                    height: parent.height
                    color: "#21be2b"
                    radius: 2
                }
                // The span to export, between the marks (an open end reaches the end of the slider).
                Rectangle {
                    objectName: "c_exportSpan"
                    visible: root.m_markFrom >= 0 || root.m_markTo >= 0
                    x: parent.width * (root.f_spanFrom() >= 0 ? root.f_markPos(root.f_spanFrom()) : 0)
                    width: parent.width * (root.f_spanTo() >= 0 ? root.f_markPos(root.f_spanTo()) : 1) - x
                    y: -3
                    height: parent.height + 6
                    color: "#ffb300"
                    opacity: 0.55
                }
                Repeater {
                    model: [root.m_markFrom, root.m_markTo]
                    Rectangle {
                        required property int index
                        required property real modelData
                        objectName: index === 0 ? "c_markFromTick" : "c_markToTick"
                        visible: modelData >= 0
                        // Qt 6.4's qmllint cannot see the document's ids from a delegate or an
                        // inline component (Qt 6.5 adds ComponentBehavior for that).
                        x: parent.width * root.f_markPos(Math.max(0, modelData)) - 1 // qmllint disable unqualified
                        y: -5
                        width: 2
                        height: parent.height + 10
                        color: "#ffb300"
                    }
                }
            }

            handle: Rectangle {
                x: c_frameSlider.leftPadding + c_frameSlider.visualPosition * (c_frameSlider.availableWidth - width)
                y: c_frameSlider.topPadding + c_frameSlider.availableHeight / 2 - height / 2
                implicitWidth: 10
                implicitHeight: 10
                radius: 5
                color: c_frameSlider.pressed ? "#f0f0f0" : "#f6f6f6"
                border.color: "#bdbebf"

                Image {
                    width: 40
                    height: 20
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.bottom: parent.top
                    source: "../image/tips.svg"
                    sourceSize.width: 40
                    sourceSize.height: 20
                    Text {
                        anchors.centerIn: parent
                        text: Math.round(c_frameSlider.value)
                        font.pixelSize: 11
                    }
                }
            }
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter

            component CtlButton: Button {
                width: 50
                height: 50
                flat: true
                padding: 0
                focusPolicy: Qt.NoFocus
                background: null
                icon.width: 50
                icon.height: 50
                icon.color: "transparent"
                ToolTip.visible: hovered
                ToolTip.timeout: 1000
            }

            CtlButton {
                id: c_pauseBtn
                objectName: "c_pauseBtn"
                icon.source: root.m_pause ? "../image/replayStart.svg" : "../image/replayStop.svg"
                ToolTip.text: root.m_pause ? qsTr("播放") : qsTr("暂停")
                onReleased: {
                    root.m_pause = !root.m_pause
                    root.info.sigPause(root.m_pause)
                }
            }

            CtlButton {
                id: c_speedBtn
                objectName: "c_speedBtn"
                property real m_speed: 1
                icon.source: "../image/" + Rules.f_speedIcon(m_speed)
                ToolTip.text: qsTr("倍速")
                onReleased: {
                    m_speed = Rules.f_nextSpeed(m_speed)
                    root.info.sigReadFileRate(m_speed)
                }
            }

            component MarkButton: Button {
                width: 34
                height: 30
                anchors.verticalCenter: parent.verticalCenter
                focusPolicy: Qt.NoFocus
                font.pixelSize: 13
                ToolTip.visible: hovered
                ToolTip.timeout: 2000
            }

            MarkButton {
                objectName: "c_markFromBtn"
                visible: root.m_exportJob !== null
                text: "["
                ToolTip.text: qsTr("导出起点：当前帧")
                onClicked: root.m_markFrom = Math.round(c_frameSlider.value)
            }
            MarkButton {
                objectName: "c_markToBtn"
                visible: root.m_exportJob !== null
                text: "]"
                ToolTip.text: qsTr("导出终点：当前帧")
                onClicked: root.m_markTo = Math.round(c_frameSlider.value)
            }
            MarkButton {
                objectName: "c_markClearBtn"
                visible: root.m_exportJob !== null && (root.m_markFrom >= 0 || root.m_markTo >= 0)
                text: "×"
                ToolTip.text: qsTr("清除导出标记")
                onClicked: {
                    root.m_markFrom = -1
                    root.m_markTo = -1
                }
            }
            MarkButton {
                id: c_exportBtn
                objectName: "c_exportBtn"
                visible: root.m_exportJob !== null && !root.m_exportJob.running
                // Wide enough for the label in either language.
                width: Math.max(70, implicitWidth)
                text: qsTr("导出…")
                ToolTip.text: (root.m_markFrom >= 0 || root.m_markTo >= 0) ? qsTr("导出标记之间的帧") : qsTr("导出整个录制")
                onClicked: c_exportMenu.popup()
                Menu {
                    id: c_exportMenu
                    objectName: "c_exportMenu"
                    MenuItem {
                        text: qsTr("NetCDF (.nc)")
                        enabled: root.m_exportJob !== null && root.m_exportJob.netcdfAvailable
                        onTriggered: root.f_chooseOutput("netcdf")
                    }
                    MenuItem { text: qsTr("NumPy (.npz)"); onTriggered: root.f_chooseOutput("npz") }
                    MenuItem { text: qsTr("CSV (.csv)"); onTriggered: root.f_chooseOutput("csv") }
                    MenuItem { text: qsTr("图片 (PNG)"); onTriggered: root.f_chooseOutput("png") }
                }
            }
            ProgressBar {
                objectName: "c_exportProgress"
                visible: root.m_exportJob !== null && root.m_exportJob.running
                anchors.verticalCenter: parent.verticalCenter
                width: 90
                from: 0
                to: 1
                value: root.m_exportJob ? root.m_exportJob.progress : 0
            }
            MarkButton {
                objectName: "c_exportCancelBtn"
                visible: root.m_exportJob !== null && root.m_exportJob.running
                width: Math.max(50, implicitWidth)
                text: qsTr("取消")
                ToolTip.text: qsTr("取消导出")
                onClicked: root.m_exportJob.cancel()
            }
        }
    }
}
