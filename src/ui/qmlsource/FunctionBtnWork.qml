import QtQuick
import QtQuick.Controls
import RovaSonar

// Work-area buttons: ruler, grid and the palette list.
Item {
    id: c_functionBtnWorkRoot
    property var ruler
    property InformationCenter info: null
    // The rings' grid on the picture; the grid button switches it.
    property bool gridVisible: true

    implicitWidth: c_row.width
    width: implicitWidth

    Row {
        id: c_row
        height: parent.height
        spacing: 8

        IconBtnStyle {
            id: c_distances
            objectName: "c_distances"
            checkable: true
            icon.source: checked ? Qt.resolvedUrl("image/icon-distances-active.png") : Qt.resolvedUrl("image/icon-distances.png")
            ToolTip.visible: hovered
            ToolTip.timeout: 1000
            ToolTip.text: qsTr("测距")
            onClicked: c_functionBtnWorkRoot.ruler.visible = checked
        }

        IconBtnStyle {
            id: c_grid
            objectName: "c_grid"
            checkable: true
            icon.source: checked ? Qt.resolvedUrl("image/nowangge.png") : Qt.resolvedUrl("image/wangge.png")
            ToolTip.visible: hovered
            ToolTip.timeout: 1000
            ToolTip.text: checked ? qsTr("无网格") : qsTr("网格")
            onClicked: c_functionBtnWorkRoot.gridVisible = !checked
        }

        IconBtnStyle {
            id: c_colorTable
            objectName: "c_colorTable"
            icon.source: c_colorTableList.visible ? Qt.resolvedUrl("image/icon-colorpannel-active.png") : Qt.resolvedUrl("image/icon-colorpannel.png")
            ToolTip.visible: hovered
            ToolTip.timeout: 1000
            ToolTip.text: qsTr("色板")
            onClicked: {
                if (c_colorTableList.visible) {
                    c_showAnim.stop()
                    c_hideAnim.start()
                } else {
                    c_hideAnim.stop()
                    c_colorTableList.visible = true
                    c_showAnim.start()
                }
            }
        }

        ListView {
            id: c_colorTableList
            objectName: "c_colorTableList"
            visible: false
            width: height
            height: c_row.height * 3.5
            spacing: 0
            clip: true
            interactive: false
            scale: 0.8
            opacity: 0
            transformOrigin: Item.TopLeft
            model: ColorTableObjModel { height: c_colorTableList.height; info: c_functionBtnWorkRoot.info }
        }
    }

    ParallelAnimation {
        id: c_showAnim
        NumberAnimation { target: c_colorTableList; property: "scale"; from: 0.8; to: 1.0; duration: 150; easing.type: Easing.OutBack }
        NumberAnimation { target: c_colorTableList; property: "opacity"; from: 0; to: 1; duration: 150; easing.type: Easing.OutCubic }
    }
    SequentialAnimation {
        id: c_hideAnim
        ParallelAnimation {
            NumberAnimation { target: c_colorTableList; property: "scale"; from: 1.0; to: 0.8; duration: 150; easing.type: Easing.InBack }
            NumberAnimation { target: c_colorTableList; property: "opacity"; from: 1; to: 0; duration: 150; easing.type: Easing.InCubic }
        }
        PropertyAction { target: c_colorTableList; property: "visible"; value: false }
    }
}
