import QtQuick
import RovaSonar

// Under a found head that sits outside every subnet of this PC: says so,
// with the two ways out; the second opens the fixed-IP confirmation with a
// free-looking address of this PC's subnet filled in (nothing is sent
// before the operator confirms it there).
Column {
    id: root
    property string address: ""
    property NetworkStatus networkStatus: null
    property var warnMsgDialog
    readonly property bool m_marked: root.networkStatus !== null
                                     && root.networkStatus.unreachable[root.address] !== undefined
    visible: m_marked
    width: parent ? parent.width : 0
    objectName: "c_reachMark"

    Text {
        width: root.width - 20
        leftPadding: 10
        wrapMode: Text.Wrap
        font.pixelSize: 15
        color: "#b3261e"
        textFormat: Text.PlainText
        // Read through the map, so a changed advice shows at once.
        text: root.m_marked && root.networkStatus.unreachable[root.address] ? root.networkStatus.adviceFor(root.address) : ""
    }
    Text {
        objectName: "c_reachSetFixedIp"
        visible: root.m_marked && root.networkStatus.headAddressFor(root.address) !== ""
        leftPadding: 10
        font.pixelSize: 15
        font.underline: true
        color: "#004c65"
        text: qsTr("设置声呐固定IP…")
        MouseArea {
            anchors.fill: parent
            onClicked: {
                if (root.warnMsgDialog)
                    root.warnMsgDialog.f_confirmFixedIp(qsTr("此操作会修改声纳设备的ip！"),
                                                        root.networkStatus.headAddressFor(root.address))
            }
        }
    }
}
