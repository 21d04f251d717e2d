import QtQuick
import QtQuick.Templates as T

// Text button: framed background that shrinks a little while pressed.
T.Button {
    id: control

    property color m_externalRectBorderColor: Qt.rgba(119 / 255, 137 / 255, 156 / 255, 1)
    property color m_externalRectColor: Qt.rgba(129 / 255, 147 / 255, 166 / 255, 1)
    property color m_interalRectBorderColor: Qt.rgba(159 / 255, 177 / 255, 186 / 255, 1)
    property color m_interalRectColor: Qt.rgba(227 / 255, 233 / 255, 247 / 255, 1)
    property real m_ratio: 0.9
    property int m_duration: 100

    property real m_fontSize: font.pixelSize > 0 ? font.pixelSize : 14

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 6
    horizontalPadding: 8
    spacing: 6
    icon.width: 24
    icon.height: 24
    opacity: enabled ? 1.0 : 0.6

    // Named so that its animations can reach it: created at once, not deferred.
    contentItem: Text { // qmllint disable deferred-property-id
        id: c_label
        text: control.text
        font.family: control.font.family
        font.pixelSize: control.m_fontSize * control.m_pressScale
        color: control.palette.buttonText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    // Named so that its animations can reach it: created at once, not deferred.
    background: Item { // qmllint disable deferred-property-id
        implicitWidth: 60
        implicitHeight: 30
        Rectangle {
            id: c_outer
            anchors.centerIn: parent
            width: parent.width * control.m_pressScale
            height: parent.height * control.m_pressScale
            radius: 5
            border.width: 1
            border.color: control.m_externalRectBorderColor
            color: control.m_externalRectColor
            Rectangle {
                id: c_inner
                anchors.centerIn: parent
                width: parent.width - 4
                height: parent.height - 4
                radius: 5
                border.width: 1
                border.color: control.m_interalRectBorderColor
                color: control.m_interalRectColor
            }
        }
    }

    // 1 at rest, m_ratio when fully pressed: scales the frame and the text.
    property real m_pressScale: 1

    ParallelAnimation {
        id: c_pressAnim
        NumberAnimation { target: c_inner; property: "opacity"; to: 0.8; duration: control.m_duration; easing.type: Easing.OutExpo }
        NumberAnimation { target: control; property: "m_pressScale"; to: control.m_ratio; duration: control.m_duration; easing.type: Easing.OutExpo }
    }
    ParallelAnimation {
        id: c_releaseAnim
        NumberAnimation { target: c_inner; property: "opacity"; to: 1.0; duration: control.m_duration; easing.type: Easing.OutExpo }
        NumberAnimation { target: control; property: "m_pressScale"; to: 1; duration: control.m_duration; easing.type: Easing.OutExpo }
    }
    onPressed: { c_releaseAnim.stop(); c_pressAnim.restart() }
    onReleased: { c_pressAnim.stop(); c_releaseAnim.restart() }
    onCanceled: { c_pressAnim.stop(); c_releaseAnim.restart() }
}
