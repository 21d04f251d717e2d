import QtQuick
import QtQuick.Controls

// Message box of the application. A pending fixed IP is carried only by the
// fixed-IP confirmation (f_confirmFixedIp); every other opening clears it, so
// OK on an unrelated message can never change the head's address.
Dialog {
    id: root
    property var cmdDialog
    width: 300
    height: 240
    anchors.centerIn: Overlay.overlay
    modal: false
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    title: qsTr("提示")

    property string m_text: qsTr("提示")
    property string m_sonarDefaultIp: ""
    // Set only by f_confirmFixedIp for the opening it makes.
    property bool m_confirmingIp: false

    function f_confirmFixedIp(inText, inIp) {
        m_text = inText
        m_sonarDefaultIp = inIp
        m_confirmingIp = true
        open()
    }

    onAboutToShow: {
        if (!m_confirmingIp)
            m_sonarDefaultIp = ""
        m_confirmingIp = false
    }
    onVisibleChanged: if (!visible) m_sonarDefaultIp = ""

    // Named so that its animations can reach it: created at once, not deferred.
    contentItem: Rectangle { // qmllint disable deferred-property-id
        color: "white"
        border.width: 1
        border.color: "grey"

        Text {
            id: c_msg
            width: parent.width
            height: parent.height * 0.8
            text: root.m_text
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            font.pixelSize: 18
        }

        Rectangle {
            id: c_btnBar
            anchors.bottom: parent.bottom
            width: parent.width
            height: parent.height * 0.2
            color: "white"
            border.width: 1
            border.color: "grey"

            Row {
                id: c_btnRow
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                height: parent.height * 0.8
                padding: height * 0.1
                spacing: 5
                layoutDirection: Qt.RightToLeft

                component BarButton: Button {
                    // Qt 6.4's qmllint cannot see the document's ids from a delegate or an
                    // inline component (Qt 6.5 adds ComponentBehavior for that).
                    height: c_btnRow.height - 2 * c_btnRow.padding // qmllint disable unqualified
                    // Twice as wide as high, but never so narrow that the text is cut.
                    width: Math.max(height * 2, contentItem.implicitWidth + 12)
                    padding: 2
                    font.pixelSize: 18
                    background: MyBGRectStyle {
                        bg_color: Qt.rgba(197 / 255, 221 / 255, 1, 1)
                        border.color: "#328eff"
                    }
                }
                BarButton {
                    objectName: "c_warnCancelBtn"
                    // Qt's own button texts, in the language in use.
                    text: qsTranslate("QPlatformTheme", "Cancel")
                    onClicked: root.close()
                }
                BarButton {
                    objectName: "c_warnOkBtn"
                    text: qsTranslate("QPlatformTheme", "OK")
                    onClicked: {
                        if (root.m_sonarDefaultIp !== "")
                            root.cmdDialog.setDevDefaultIp(root.m_sonarDefaultIp)
                        root.close()
                    }
                }
            }
        }
    }
}
