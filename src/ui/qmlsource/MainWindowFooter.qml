import QtQuick
import QtQuick.Controls
import RovaSonar
import "PanelRules.js" as Rules

// Footer bar: connection and file state, the operator's tips, the language
// switch and the version.
Rectangle {
    id: root
    property InformationCenter info: null
    property LanguageSet languageSet: null
    height: 30
    width: parent ? parent.width : 1110
    color: "#4b627f"
    z: 9999
    clip: false

    property bool tipsExpanded: false
    property alias tipsModel: c_tipsModel
    property alias isEnOrCn: c_languageBtn.isEnOrCn

    // Keeps the last 50 tips: the oldest goes first. Each keeps its source
    // form too, so that it shows in the language in use after a switch.
    function f_addTipsText(inMsg) {
        while (c_tipsModel.count >= Rules.m_tipsCap)
            c_tipsModel.remove(0)
        var text = String(inMsg)
        c_tipsModel.append({ "m_tipsText": text, "m_tipsSource": root.info.f_tipSourceOf(text) })
        c_tipsListView.positionViewAtEnd()
    }

    // Counts language switches: the tips' texts are bound to it.
    property int m_languageTick: 0
    Connections {
        target: root.languageSet
        ignoreUnknownSignals: true
        function onLanguageChanged() { root.m_languageTick++ }
    }
    // Right edge of the status area: the unfolded tips stay clear of its text.
    property real m_statusRight: 0

    ListModel { id: c_tipsModel }

    component FooterText: Text {
        font.pixelSize: 16
        color: "#fff"
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
    }
    component Separator: Rectangle {
        width: 2
        height: 24
        color: "#334e70"
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        Rectangle {
            width: 1
            height: parent.height
            anchors.right: parent.right
            color: "#687e9a"
        }
    }

    Row {
        id: c_leftRow
        height: parent.height
        spacing: 10
        FooterText {
            objectName: "c_connectStateText"
            leftPadding: 10
            text: root.info.connectOK ? qsTr("已连接") : qsTr("未连接")
        }
        FooterText {
            objectName: "c_reconnectText"
            visible: root.info.reconnecting && !root.info.connectOK
            color: "#ffd24a"
            text: qsTr("重新连接中")
        }
        FooterText {
            objectName: "c_dataSilentText"
            visible: root.info.dataSilent && root.info.connectOK
            color: "#ff6a4a"
            text: qsTr("声呐无数据")
        }
        Separator { }
        FooterText {
            objectName: "c_fileStateText"
            text: {
                var s = root.info.m_fileStatus
                if (root.info.f_filestatusIsNone(s))
                    return ""
                if (root.info.f_fileStatusIsReading(s))
                    return qsTr("回放中")
                if (root.info.f_fileStatusIsSaving(s))
                    return qsTr("保存中")
                return qsTr("未设置该文件状态")
            }
        }
        Separator { }
    }

    Row {
        id: c_rightRow
        height: parent.height
        anchors.right: parent.right
        spacing: 10

        Button {
            id: c_listTipsBtn
            objectName: "c_listTipsBtn"
            width: 30
            height: 30
            flat: true
            padding: 0
            focusPolicy: Qt.NoFocus
            background: null
            icon.source: "image/icon-more.svg"
            icon.width: 30
            icon.height: 30
            icon.color: "transparent"
            scale: pressed ? 0.8 : 1.0
            Behavior on scale { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
            onReleased: root.tipsExpanded = !root.tipsExpanded
        }
        Separator { }
        Button {
            id: c_languageBtn
            objectName: "c_languageBtn"
            property bool isEnOrCn: false
            width: 24
            height: 24
            anchors.verticalCenter: parent.verticalCenter
            flat: true
            padding: 0
            focusPolicy: Qt.NoFocus
            background: null
            icon.source: isEnOrCn ? "image/en.svg" : "image/cn.svg"
            icon.width: 24
            icon.height: 24
            icon.color: "transparent"
            opacity: enabled ? 1.0 : 0.6
            onReleased: {
                isEnOrCn = !isEnOrCn
                root.languageSet.setLanguage(root.languageSet.getLanguageName(isEnOrCn ? 1 : 0))
            }
        }
        Separator { }
        FooterText {
            objectName: "c_versionText"
            leftPadding: 10
            rightPadding: 10
            text: AppVersion.shown + " "
                  + (root.info.f_userStatusIsPlus(root.info.m_userStatus) ? "Plus" : "")
                  + " " + AppVersion.releaseDate
        }
    }

    Rectangle {
        id: c_tipsRect
        objectName: "c_tipsRect"
        anchors.bottom: parent.bottom
        // Unfolded, it grows upwards beside the status panel, over the
        // picture, and only as high as the tips it has (at most five rows),
        // so the newest tip stays next to the footer line.
        x: root.tipsExpanded ? Math.max(c_leftRow.width + 10, root.m_statusRight + 2) : c_leftRow.width + 10
        height: root.tipsExpanded ? Math.max(30, Math.min(150, c_tipsModel.count * 30)) : 30
        width: Math.max(0, c_rightRow.x - 10 - x)
        Behavior on height { NumberAnimation { duration: 300; easing.type: Easing.OutCubic } }
        color: "#4b627f"
        clip: true

        ListView {
            id: c_tipsListView
            objectName: "c_tipsListView"
            anchors.fill: parent
            model: c_tipsModel
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
            ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AsNeeded }
            onHeightChanged: positionViewAtEnd()
            delegate: Rectangle {
                id: c_tipRow
                required property int index
                required property string m_tipsSource
                width: ListView.view.width
                height: 30
                border.width: 1
                border.color: "lightgray"
                color: index % 2 === 0 ? "#5b627f" : "#5b626f"
                Text {
                    anchors.fill: parent
                    leftPadding: 10
                    objectName: "c_tipText"
                    // Qt 6.4's qmllint cannot see the document's ids from a delegate or an
                    // inline component (Qt 6.5 adds ComponentBehavior for that).
                    // qmllint disable unqualified
                    text: { root.m_languageTick; return root.info.f_tipDisplay(c_tipRow.m_tipsSource) }
                    // qmllint enable unqualified
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: 18
                    color: "#fff"
                    elide: Text.ElideMiddle
                }
            }
        }
    }

    Component.onCompleted: {
        if (root.languageSet)
            c_languageBtn.isEnOrCn = root.languageSet.getLanguageIdx(root.languageSet.getCurrentLanguage()) !== 0
    }
}
