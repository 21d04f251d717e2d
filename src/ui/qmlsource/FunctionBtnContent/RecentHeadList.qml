import QtQuick
import QtQuick.Controls
import RovaSonar

// Heads this viewer connected to, newest first: a click connects, even to a
// head discovery cannot see; ✖ forgets it.
Rectangle {
    id: root
    color: "#eef6ff"
    objectName: "c_recentHeads"

    // The operator picked this head.
    signal chosen(string address)

    // Null until the application gives them.
    property RecentHeads recentHeads: null
    property SessionPlace session: null

    readonly property var m_entries: root.recentHeads ? root.recentHeads.entries : []

    Text {
        id: c_recentTitle
        width: parent.width
        height: 30
        leftPadding: 8
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: 18
        color: "#004c65"
        text: qsTr("最近连接")
    }

    Text {
        anchors.centerIn: parent
        visible: root.m_entries.length === 0
        font.pixelSize: 16
        color: "grey"
        text: qsTr("还没有连接过声呐")
    }

    CheckBox {
        id: c_connectLast
        objectName: "c_connectLastAtStart"
        anchors.bottom: parent.bottom
        width: parent.width
        font.pixelSize: 14
        text: qsTr("启动时连接上次的声呐")
        checked: root.session !== null && root.session.connectLastAtStart
        onToggled: {
            if (root.session)
                root.session.connectLastAtStart = checked
        }
    }

    ListView {
        id: c_recentList
        objectName: "c_recentList"
        anchors.top: c_recentTitle.bottom
        anchors.bottom: c_connectLast.top
        width: parent.width
        clip: true
        model: root.m_entries
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        delegate: Rectangle {
            id: c_recentRow
            required property var modelData
            width: ListView.view.width
            height: 66
            color: c_rowArea.pressed ? "#6cc0db" : "#cae4f6"
            border.color: "#fff"
            MouseArea {
                id: c_rowArea
                anchors.fill: parent
                // Qt 6.4's qmllint cannot see the document's ids from a delegate
                // (Qt 6.5 adds ComponentBehavior for that).
                onClicked: root.chosen(c_recentRow.modelData.address) // qmllint disable unqualified
            }
            Column {
                x: 8
                width: parent.width - c_forget.width - 8
                Text {
                    width: parent.width
                    elide: Text.ElideRight
                    font.pixelSize: 18
                    color: "#004c65"
                    textFormat: Text.PlainText
                    text: c_recentRow.modelData.name !== "" ? c_recentRow.modelData.name : c_recentRow.modelData.address
                }
                Text {
                    font.pixelSize: 16
                    color: "#004c65"
                    textFormat: Text.PlainText
                    text: c_recentRow.modelData.address
                }
                Text {
                    font.pixelSize: 13
                    color: "#336"
                    textFormat: Text.PlainText
                    text: c_recentRow.modelData.when
                }
            }
            Text {
                id: c_forget
                objectName: "c_recentForget"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 36
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 20
                color: "#8a1f11"
                text: "✖"
                MouseArea {
                    anchors.fill: parent
                    onClicked: {
                        // The document's own, from the delegate (as above).
                        if (root.recentHeads) // qmllint disable unqualified
                            root.recentHeads.remove(c_recentRow.modelData.address) // qmllint disable unqualified
                    }
                }
            }
        }
    }
}
