import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import RovaSonar
import "PublicFunction.js" as MyFun

// Main operations: connect, start transmission, record, play back, settings.
// Holds the recording and playback file dialogs and the connection, file and
// transmission state that the other documents bind to.
Item {
    id: c_functionBtnRoot
    property InformationCenter info: null
    property var readFileCtl
    property var setting
    property var connectToSonar

    property bool m_isConnected: c_functionBtnRoot.info.connectOK
    property bool m_isFileStatusNone: c_functionBtnRoot.info.f_filestatusIsNone(c_functionBtnRoot.info.m_fileStatus)
    property bool m_readingFile: c_functionBtnRoot.info.f_fileStatusIsReading(c_functionBtnRoot.info.m_fileStatus)
    property bool m_savingFile: c_functionBtnRoot.info.f_fileStatusIsSaving(c_functionBtnRoot.info.m_fileStatus)
    property bool m_pluseUser: c_functionBtnRoot.info.f_userStatusIsPlus(c_functionBtnRoot.info.m_userStatus)
    property bool m_liteUser: c_functionBtnRoot.info.f_userStatusIsLite(c_functionBtnRoot.info.m_userStatus)
    property bool m_start: false
    property bool m_isSearchingOrTryConnecting: false
    // The connection was lost and is being opened again by itself.
    property bool m_reconnecting: c_functionBtnRoot.info.reconnecting
    property alias m_startBtn: c_startSonar
    // Folder of the last recording chosen; snapshots are saved beside it.
    property url m_recordingFolder: ""
    // The save dialog's file waiting for the operator's word on replacing it.
    property string m_pendingSaveUrl: ""

    Component.onCompleted: m_isSearchingOrTryConnecting = c_functionBtnRoot.info.findBlueTooth

    implicitWidth: c_row.width
    width: implicitWidth

    Connections {
        target: c_functionBtnRoot.info
        function onConnectOKChanged() {
            if (c_functionBtnRoot.info.connectOK) {
                c_functionBtnRoot.connectToSonar.visible = false
            } else {
                // However the connection ends, the head no longer transmits for us.
                m_start = false
                c_startSonar.checked = false
            }
        }
    }

    function f_connectReleased() {
        // Pressed while reconnecting by itself: stop that and stay disconnected.
        if (m_reconnecting && !c_functionBtnRoot.info.connectOK) {
            c_functionBtnRoot.info.sigCancelReconnect()
            return
        }
        if (m_isSearchingOrTryConnecting)
            c_functionBtnRoot.info.connectOK = true
        if (!c_functionBtnRoot.info.connectOK) {
            c_functionBtnRoot.info.sigCreateSearchThread(true)
            c_functionBtnRoot.info.sigSearching(true)
            c_functionBtnRoot.connectToSonar.visible = true
            m_isSearchingOrTryConnecting = true
        } else {
            c_functionBtnRoot.info.connectOK = false
            m_isSearchingOrTryConnecting = false
            c_functionBtnRoot.connectToSonar.visible = false
            c_cppCmdDialog.disconnected()
            m_start = false
            c_startSonar.checked = false
        }
    }

    function f_startToggled() {
        if (c_startSonar.checked) {
            c_functionBtnRoot.info.str_cmd = "0x06接0x01"
            m_start = true
            c_functionBtnRoot.info.isStart = true
        } else {
            c_functionBtnRoot.info.str_cmd = "0x06接0x00"
            m_start = false
            c_functionBtnRoot.info.isStart = false
        }
    }

    function f_saveReleased() {
        if (m_savingFile) {
            c_functionBtnRoot.info.sigStopSaveFile()
        } else if (m_isFileStatusNone) {
            if (m_pluseUser)
                c_functionBtnRoot.info.f_setSaveFileNameToClipboard()
            // Back in the folder of the last recording: Qt's dialog loses
            // its way after a folder name with a "#".
            if (String(m_recordingFolder) !== "")
                c_saveDialog.currentFolder = m_recordingFolder
            c_saveDialog.open()
        }
    }

    function f_readReleased() {
        c_functionBtnRoot.readFileCtl.m_pause = false
        if (m_isFileStatusNone)
            c_openDialog.open()
        else if (m_readingFile)
            c_functionBtnRoot.info.sigStopReadFile()
    }

    // Folder for files saved beside the recordings.
    function f_recordingFolder() {
        return String(m_recordingFolder) !== "" ? String(m_recordingFolder) : String(c_saveDialog.currentFolder)
    }

    function f_startRecording(inUrl) {
        m_pendingSaveUrl = ""
        console.log("打开的文件名：" + inUrl)
        m_recordingFolder = MyFun.f_folderOfUrl(inUrl)
        c_functionBtnRoot.info.sigSaveFile(inUrl)
    }

    // The chosen recording: the suffix made ".DB", and an existing file is
    // only replaced when the operator says so.
    function f_saveAccepted(inUrl) {
        // Qt's own dialog turns a typed name into a plain path and reads a
        // "#" in it as the start of a fragment: build the file's URL from
        // the folder's URL and the name as typed instead.
        var typed = m_typedName.trim()
        var chosen = typed !== "" ? MyFun.f_fileInFolderUrl(c_saveDialog.currentFolder, typed)
                                  : MyFun.f_localPathToUrl(inUrl)
        if (/^\.db$/i.test(MyFun.f_fileNameOfUrl(chosen)) || MyFun.f_fileNameOfUrl(chosen) === "") {
            c_saveDialog.open()
            return
        }
        var url = MyFun.f_recordingUrl(chosen)
        m_pendingSaveUrl = url
        if (FileProbe.exists(url))
            c_replaceDialog.open()
        else
            f_startRecording(url)
    }

    Row {
        id: c_row
        height: parent.height
        spacing: 8

        IconBtnStyle {
            id: c_connectBtn
            objectName: "c_connectBtn"
            focusPolicy: Qt.NoFocus
            icon.source: c_functionBtnRoot.m_isConnected ? Qt.resolvedUrl("image/icon-connect-active.png") : Qt.resolvedUrl("image/icon-connect.png")
            icon.color: c_functionBtnRoot.m_isSearchingOrTryConnecting || c_functionBtnRoot.m_reconnecting ? "#00377B" : "transparent"
            ToolTip.visible: hovered
            ToolTip.timeout: 1000
            ToolTip.text: c_functionBtnRoot.m_isConnected ? qsTr("断开")
                        : c_functionBtnRoot.m_isSearchingOrTryConnecting || c_functionBtnRoot.m_reconnecting ? qsTr("停止") : qsTr("连接")
            onClicked: c_functionBtnRoot.f_connectReleased()

            AnimatedImage {
                anchors.centerIn: parent
                width: Math.min(parent.width, parent.height) * 0.7
                height: width
                source: "image/searching.gif"
                visible: c_functionBtnRoot.m_isSearchingOrTryConnecting || c_functionBtnRoot.m_reconnecting
                playing: visible
            }
        }

        IconBtnStyle {
            id: c_startSonar
            objectName: "c_startSonar"
            checkable: true
            enabled: c_functionBtnRoot.m_isConnected
            opacity: enabled ? 1.0 : 0.5
            icon.source: checked ? Qt.resolvedUrl("image/icon-stopSonar.png") : Qt.resolvedUrl("image/icon-startSonar.png")
            ToolTip.visible: hovered
            ToolTip.timeout: 1000
            ToolTip.text: checked ? qsTr("停止") : qsTr("启动")
            onClicked: c_functionBtnRoot.f_startToggled()
        }

        IconBtnStyle {
            id: c_saveFile
            objectName: "c_saveFile"
            enabled: c_functionBtnRoot.m_isConnected && !c_functionBtnRoot.m_readingFile
            opacity: enabled ? 1.0 : 0.5
            icon.source: c_functionBtnRoot.m_savingFile ? Qt.resolvedUrl("image/icon-stopFile.png") : Qt.resolvedUrl("image/icon-saveFile.png")
            ToolTip.visible: hovered
            ToolTip.timeout: 1000
            ToolTip.text: c_functionBtnRoot.m_savingFile ? qsTr("停止") : qsTr("保存")
            onClicked: c_functionBtnRoot.f_saveReleased()
            // A recording never outlives the conditions that allowed it.
            onEnabledChanged: {
                if (c_functionBtnRoot.m_savingFile)
                    c_functionBtnRoot.info.sigStopSaveFile()
            }
        }

        IconBtnStyle {
            id: c_readFile
            objectName: "c_readFile"
            enabled: c_functionBtnRoot.m_liteUser
                     ? (!c_functionBtnRoot.m_isConnected && !c_startSonar.checked && !c_functionBtnRoot.m_savingFile)
                     : (!c_startSonar.checked && !c_functionBtnRoot.m_savingFile)
            opacity: enabled ? 1.0 : 0.5
            icon.source: c_functionBtnRoot.m_readingFile ? Qt.resolvedUrl("image/icon-readFile-active.png") : Qt.resolvedUrl("image/icon-readFile.png")
            ToolTip.visible: hovered
            ToolTip.timeout: 1000
            ToolTip.text: c_functionBtnRoot.m_readingFile ? qsTr("停止") : qsTr("回放")
            onClicked: c_functionBtnRoot.f_readReleased()
            onEnabledChanged: {
                if (c_functionBtnRoot.m_readingFile)
                    c_functionBtnRoot.info.sigStopReadFile()
            }
        }

        IconBtnStyle {
            id: c_settings
            objectName: "c_settings"
            icon.source: c_functionBtnRoot.setting.visible ? Qt.resolvedUrl("image/icon-settings-active.png") : Qt.resolvedUrl("image/icon-settings.png")
            ToolTip.visible: hovered
            ToolTip.timeout: 1000
            ToolTip.text: qsTr("设置")
            onClicked: c_functionBtnRoot.setting.visible = !c_functionBtnRoot.setting.visible
        }
    }

    FileDialog {
        id: c_openDialog
        objectName: "c_openDialog"
        title: qsTr("选择文件")
        fileMode: FileDialog.OpenFile
        nameFilters: [qsTr("DB文件 (*.DB)")]
        onAccepted: {
            var url = String(selectedFile)
            console.log("回放文件：" + url)
            c_functionBtnRoot.info.sigReadFile(url)
        }
    }

    HighlightedFileChooser {
        dialog: c_openDialog
        overlay: c_functionBtnRoot.Overlay.overlay
    }

    FileDialog {
        id: c_saveDialog
        objectName: "c_saveDialog"
        title: qsTr("选择文件夹")
        fileMode: FileDialog.SaveFile
        defaultSuffix: "DB"
        acceptLabel: qsTr("保存")
        nameFilters: [qsTr("DB文件 (*.DB)")]
        // Overwriting is asked about below, after the suffix is settled.
        // Qt 6.4 describes no type for the dialog's options to qmllint.
        options: FileDialog.DontConfirmOverwrite // qmllint disable type
        onAccepted: c_functionBtnRoot.f_saveAccepted(String(selectedFile))
    }

    // Qt's own save dialog opens with the first listed recording current,
    // so Enter would pick it and overwrite it. Put the keyboard in the file
    // name field instead and let Enter there save under the typed name.
    property var m_hookedNameField: null
    // The name as the operator typed it: the dialog rewrites its field from
    // its own, mangled idea of the file when Enter is pressed.
    property string m_typedName: ""
    function f_findNameField(inItem) {
        if (!inItem)
            return null
        if (inItem.objectName === "fileNameTextField" && inItem.visible)
            return inItem
        for (var i = 0; i < inItem.children.length; ++i) {
            var found = f_findNameField(inItem.children[i])
            if (found)
                return found
        }
        return null
    }
    Timer {
        id: c_saveFocusTimer
        interval: 30
        repeat: true
        property int m_tries: 0
        property int m_focusedTicks: 0
        onTriggered: {
            var field = c_saveDialog.visible ? c_functionBtnRoot.f_findNameField(c_functionBtnRoot.Overlay.overlay) : null
            if (field) {
                if (c_functionBtnRoot.m_hookedNameField !== field) {
                    field.accepted.connect(function () { Qt.callLater(c_saveDialog.accept) })
                    field.textEdited.connect(function () { c_functionBtnRoot.m_typedName = field.text })
                    // A file picked in the list replaces what was typed.
                    field.textChanged.connect(function () {
                        if (!field.activeFocus)
                            c_functionBtnRoot.m_typedName = ""
                    })
                    c_functionBtnRoot.m_hookedNameField = field
                }
                if (field.activeFocus) {
                    ++m_focusedTicks
                } else {
                    field.forceActiveFocus()
                    field.selectAll()
                }
            }
            if (++m_tries > 40 || m_focusedTicks >= 2)
                stop()
        }
    }
    Connections {
        target: c_saveDialog
        function onVisibleChanged() {
            if (c_saveDialog.visible) {
                c_functionBtnRoot.m_typedName = ""
                c_saveFocusTimer.m_tries = 0
                c_saveFocusTimer.m_focusedTicks = 0
                c_saveFocusTimer.restart()
            }
        }
    }

    Dialog {
        id: c_replaceDialog
        objectName: "c_replaceDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: 380
        title: qsTr("文件已存在")
        standardButtons: Dialog.Yes | Dialog.No
        Label {
            width: parent ? parent.width : 340
            wrapMode: Text.WrapAnywhere
            textFormat: Text.PlainText
            text: qsTr("文件已存在，是否替换？") + "\n" + MyFun.f_fileNameOfUrl(c_functionBtnRoot.m_pendingSaveUrl)
        }
        onAccepted: {
            var url = c_functionBtnRoot.m_pendingSaveUrl
            c_functionBtnRoot.m_pendingSaveUrl = ""
            c_functionBtnRoot.f_startRecording(url)
        }
        // No: back to the save dialog to choose another name.
        onRejected: {
            c_functionBtnRoot.m_pendingSaveUrl = ""
            c_saveDialog.open()
        }
    }
}
