import QtQuick
import QtQuick.Controls
import RovaSonar
import "MyStyle"

// The connected head streams settings that differ from the ones remembered
// for it: says which, and restores them only when the operator asks.
Rectangle {
    id: root
    objectName: "c_restoreTip"
    // Null until the application gives it (once the model exists).
    property HeadSetup headSetup: null
    readonly property bool m_ready: root.headSetup !== null
    visible: m_ready && root.headSetup.restoreOffered
    radius: 6
    color: "#fff4d6"
    border.color: "#d9a400"
    height: c_restoreColumn.height + 16

    Column {
        id: c_restoreColumn
        x: 8
        y: 8
        width: root.width - 16
        spacing: 6
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            font.pixelSize: 15
            color: "#4a3500"
            textFormat: Text.PlainText
            text: root.m_ready ? root.headSetup.offerText : ""
        }
        Row {
            spacing: 8
            OnlyTextBtnStyle {
                objectName: "c_restoreButton"
                width: 90
                height: 30
                font.pixelSize: 16
                padding: 0
                text: qsTr("恢复")
                onReleased: root.headSetup.restore()
            }
            OnlyTextBtnStyle {
                objectName: "c_keepHeadButton"
                width: 140
                height: 30
                font.pixelSize: 16
                padding: 0
                text: qsTr("保留声呐的设置")
                onReleased: root.headSetup.dismiss()
            }
        }
        CheckBox {
            objectName: "c_restoreOnConnect"
            font.pixelSize: 14
            text: qsTr("以后连接时自动恢复我的设置")
            checked: root.m_ready && root.headSetup.restoreOnConnect
            onToggled: {
                if (root.m_ready)
                    root.headSetup.restoreOnConnect = checked
            }
        }
    }
}
