import QtQuick
import QtQuick.Controls
import RovaSonar

// Settings panel: a movable, resizable window in the window listing the
// working parameters of the head.
Rectangle {
    id: root
    objectName: "c_setting"
    visible: false
    width: 400
    height: 600
    z: 9999999
    x: parent ? parent.width * 0.5 - 200 : 0
    y: parent ? parent.height * 0.5 - 300 : 0
    border.width: 1
    border.color: Qt.rgba(119 / 255, 137 / 255, 156 / 255, 1)
    color: "#729cd1"

    property alias m_workingParameters: c_workingParameters
    property InformationCenter info: null
    property GraphicsSetting graphicsSetting: null
    property var functionBtn
    property var cmdDialog
    property var warnMsgDialog
    property bool m_isWholeOrHalf: true
    property alias listView: c_workingParametersListView

    // Back to the title: every input shows the model's values again.
    onVisibleChanged: c_settingMousArea.forceActiveFocus()

    // Clicks on the panel stay on the panel.
    MouseArea { anchors.fill: parent }

    WorkingParameters {
        id: c_workingParameters
        info: root.info
        graphicsSetting: root.graphicsSetting
        functionBtn: root.functionBtn
        cmdDialog: root.cmdDialog
        warnMsgDialog: root.warnMsgDialog
        m_isWholeOrHalf: root.m_isWholeOrHalf
        m_rowWidth: c_contentRect.width - 10
        Component.onCompleted: f_removePlusRows()
    }

    Rectangle {
        id: modelTitle
        x: 6
        y: 6
        width: root.width - 12
        height: 50
        color: "#001d41"

        // Dragging keeps the title bar inside the window, so the panel can
        // always be reached and closed.
        MouseArea {
            id: c_settingMousArea
            objectName: "c_settingMousArea"
            anchors.fill: parent
            cursorShape: Qt.SizeAllCursor
            drag.target: root
            drag.axis: Drag.XAndYAxis
            drag.minimumX: root.parent ? Math.min(0, root.parent.width - root.width) : 0
            drag.maximumX: root.parent ? Math.max(0, root.parent.width - root.width) : 0
            drag.minimumY: 0
            drag.maximumY: root.parent ? Math.max(0, root.parent.height - modelTitle.height - 12) : 0
        }
        Text {
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr(" 设置")
            font.pixelSize: 24
            color: "#fff"
        }
        Text {
            objectName: "c_settingCloseMark"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: "✖ "
            font.pixelSize: 30
            color: "#fff"
            MouseArea {
                anchors.fill: parent
                onReleased: root.visible = false
            }
        }
    }

    Rectangle {
        id: c_separator
        anchors.top: modelTitle.bottom
        x: 6
        width: root.width - 12
        height: 6
        color: "#729cd1"
    }

    Rectangle {
        id: c_contentRect
        anchors.top: c_separator.bottom
        x: 6
        width: root.width - 12
        height: root.height - 12 - 50 - 6
        color: Qt.rgba(197 / 255, 221 / 255, 1, 1)

        ListView {
            id: c_workingParametersListView
            objectName: "c_workingParametersListView"
            anchors.fill: parent
            anchors.topMargin: 5
            anchors.leftMargin: 5
            anchors.rightMargin: 5
            spacing: 5
            clip: true
            model: c_workingParameters
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        }
    }

    DragResizeDemo {
        resizeTarget: root
    }
}
