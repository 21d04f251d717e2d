import QtQuick
import QtQuick.Controls
import RovaSonar

// Connection dialog: heads found by discovery, the address to connect to,
// search and connect buttons.
Rectangle {
    id: root
    property InformationCenter info: null
    property var functionBtn
    property var warnMsgDialog
    // Null until the application gives them.
    property RecentHeads recentHeads: null
    property NetworkStatus networkStatus: null
    property SessionPlace session: null
    visible: false
    width: 650
    height: 450
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    z: 99999999
    border.width: 2
    border.color: "#d9eaff"
    color: "#d0e5ff"

    objectName: "c_connectToSonar"
    property bool m_searching: false
    property bool m_tryConnecting: false
    property alias ipEdit: c_connectIpEdit
    property alias deviceList: c_deviceList

    // Swallow clicks so nothing beneath the dialog reacts.
    MouseArea { anchors.fill: parent }

    function f_checkIp() {
        c_connectIpEdit.color = Rules.f_ipSyntaxOk(c_connectIpEdit.text) ? "black" : "red"
    }
    function f_fillFromCurrent() {
        var list = root.info.searchedNameAndIp
        if (c_connectIpEdit.text === "" && list.length > 0 && c_deviceList.currentIndex >= 0
                && c_deviceList.currentIndex < list.length) {
            c_connectIpEdit.text = Rules.f_splitDevice(list[c_deviceList.currentIndex]).ip
            f_checkIp()
        }
    }

    // Opens the dialog and connects to inIp as the operator would: the
    // start-up option --connect comes this way.
    function f_connectTo(inIp) {
        root.info.sigCreateSearchThread(true)
        root.info.sigSearching(true)
        visible = true
        if (root.functionBtn)
            root.functionBtn.m_isSearchingOrTryConnecting = true
        c_connectIpEdit.text = inIp
        f_checkIp()
        c_connectBtn.f_press()
    }

    onVisibleChanged: {
        if (visible) {
            m_searching = true
            m_tryConnecting = false
            c_statusText.visible = true
            c_connectIpEdit.forceActiveFocus()
        } else {
            // Giving up also drops an attempt that is still under way, so no
            // failure is reported for a connection nobody waits for any more.
            if (m_tryConnecting) {
                root.info.sigConnecting(false, c_connectIpEdit.text)
                m_tryConnecting = false
            }
            root.info.sigCreateSearchThread(false)
            if (root.functionBtn)
                root.functionBtn.m_isSearchingOrTryConnecting = false
        }
    }

    Connections {
        target: root.info
        function onSearchedNameAndIpChanged() { root.f_fillFromCurrent() }
        function onSigTryConnectFailed(inMsg) { root.m_tryConnecting = false }
    }

    Rectangle {
        id: c_title
        width: parent.width
        height: 50
        border.width: 2
        border.color: "#d9eaff"
        color: "#006484"
        Text {
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr(" 连接声呐")
            font.pixelSize: 24
            color: "#fff"
        }
        Text {
            objectName: "c_connectCloseMark"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: "✖ "
            font.pixelSize: 30
            color: "#fff"
            MouseArea {
                anchors.fill: parent
                onReleased: {
                    root.info.f_setConnectStatusNone()
                    root.visible = false
                }
            }
        }
    }

    Rectangle {
        id: c_content
        anchors.top: c_title.bottom
        width: parent.width
        height: parent.height * 0.9
        border.width: 2
        border.color: "#d9eaff"
        color: "lightblue"

        Column {
            leftPadding: 10
            topPadding: 10
            spacing: 10

            Rectangle {
                width: c_content.width - 20
                height: c_content.height * 0.7
                color: "white"

                Text {
                    id: c_statusText
                    objectName: "c_connectStatusText"
                    anchors.centerIn: parent
                    visible: false
                    font.pixelSize: 30
                    text: root.m_tryConnecting ? qsTr("连接中") : (root.m_searching ? qsTr("搜索中") : "")
                    // Over the found-head list only, beside the recent ones.
                    anchors.horizontalCenterOffset: -c_recentHeads.width / 2
                }

                ListView {
                    id: c_deviceList
                    objectName: "c_deviceList"
                    anchors.left: parent.left
                    anchors.top: parent.top
                    anchors.bottom: parent.bottom
                    width: parent.width - c_recentHeads.width
                    clip: true
                    model: root.info.searchedNameAndIp
                    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                    delegate: Rectangle {
                        id: c_row
                        required property int index
                        required property string modelData
                        readonly property var m_device: Rules.f_splitDevice(modelData)
                        width: ListView.view.width
                        height: 80 + (c_reachMark.visible ? c_reachMark.height + 8 : 0)
                        color: ListView.isCurrentItem ? "#6cc0db" : "#cae4f6"
                        border.color: "#fff"
                        Column {
                            Text {
                                height: 40
                                leftPadding: 10
                                verticalAlignment: Text.AlignVCenter
                                color: "#004c65"
                                font.pixelSize: 24
                                textFormat: Text.PlainText
                                text: c_row.m_device.name
                            }
                            Text {
                                height: 40
                                leftPadding: 10
                                verticalAlignment: Text.AlignVCenter
                                color: "#004c65"
                                font.pixelSize: 22
                                textFormat: Text.PlainText
                                text: c_row.m_device.ip
                            }
                        }
                        MouseArea {
                            anchors.fill: parent
                            // Qt 6.4's qmllint cannot see the document's ids from a delegate or an
                            // inline component (Qt 6.5 adds ComponentBehavior for that).
                            // qmllint disable unqualified
                            onReleased: {
                                c_row.ListView.view.currentIndex = c_row.index
                                c_connectIpEdit.text = c_row.m_device.ip
                                root.f_checkIp()
                            }
                            // qmllint enable unqualified
                        }
                        ReachMark {
                            id: c_reachMark
                            y: 80
                            address: c_row.m_device.ip
                            // The dialog's own, from the delegate: unseen by Qt 6.4's qmllint (as above).
                            // qmllint disable unqualified
                            networkStatus: root.networkStatus
                            warnMsgDialog: root.warnMsgDialog
                            // qmllint enable unqualified
                        }
                    }
                }

                RecentHeadList {
                    id: c_recentHeads
                    recentHeads: root.recentHeads
                    session: root.session
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.bottom: parent.bottom
                    width: parent.width * 0.4
                    // One click connects, whether discovery sees the head or not.
                    onChosen: function(address) {
                        if (root.m_tryConnecting)
                            return
                        c_connectIpEdit.text = address
                        root.f_checkIp()
                        c_connectBtn.f_press()
                    }
                }
            }

            Row {
                id: c_ipRow
                width: c_content.width - 20
                height: c_content.height * 0.1
                Text {
                    width: c_ipRow.height * 1.5
                    height: c_ipRow.height
                    text: qsTr("IP：")
                    font.pixelSize: c_ipRow.height * 0.6
                    verticalAlignment: Text.AlignVCenter
                }
                Rectangle {
                    width: c_ipRow.width - 3 * c_ipRow.height
                    height: c_ipRow.height
                    color: "white"
                    TextInput {
                        id: c_connectIpEdit
                        objectName: "c_connectIpEdit"
                        anchors.fill: parent
                        enabled: !root.m_tryConnecting
                        horizontalAlignment: TextInput.AlignHCenter
                        verticalAlignment: TextInput.AlignVCenter
                        font.pixelSize: c_ipRow.height * 0.6
                        clip: true
                        selectByMouse: true
                        onTextEdited: root.f_checkIp()
                    }
                }
            }

            Row {
                id: c_btnRow
                width: c_content.width - 20
                height: c_content.height * 0.1
                spacing: 10

                OnlyTextBtnStyle {
                    id: c_searchBtn
                    objectName: "c_connectDialogSearchBtn"
                    width: c_btnRow.width * 0.49
                    height: c_btnRow.height
                    font.pixelSize: height * 0.7
                    padding: 0
                    focusPolicy: Qt.NoFocus
                    // Both buttons read "停止" in Chinese but differ in English, so the
                    // search button's text has a context of its own.
                    text: root.m_searching ? qsTranslate("ConnectToSonarSearch", "停止") : qsTr("查找")
                    onReleased: {
                        if (root.m_searching) {
                            root.m_searching = false
                            c_statusText.visible = false
                            root.info.sigSearching(false)
                        } else {
                            root.m_searching = true
                            c_statusText.visible = true
                            root.info.sigSearching(true)
                        }
                    }
                }
                OnlyTextBtnStyle {
                    id: c_connectBtn
                    objectName: "c_connectDialogConnectBtn"
                    width: c_btnRow.width * 0.49
                    height: c_btnRow.height
                    font.pixelSize: height * 0.7
                    padding: 0
                    focusPolicy: Qt.NoFocus
                    text: root.m_tryConnecting ? qsTr("停止") : qsTr("连接")
                    onReleased: f_press()
                    function f_press() {
                        if (root.m_tryConnecting) {
                            root.info.sigConnecting(false, c_connectIpEdit.text)
                            root.m_tryConnecting = false
                        } else if (Rules.f_ipSyntaxOk(c_connectIpEdit.text)) {
                            root.info.sigConnecting(true, c_connectIpEdit.text)
                            root.m_tryConnecting = true
                        } else {
                            root.info.f_addTip(root.info.f_tipSource("ConnectToSonar", "警告：")
                                + root.info.f_tipSource("ConnectToSonar", "ip地址格式错误，例如：192.168.1.100"))
                        }
                    }
                }
            }
        }
    }
}
