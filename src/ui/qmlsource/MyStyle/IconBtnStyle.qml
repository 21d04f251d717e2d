import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Templates as T

// Square icon button of the function-button rows. The icon shrinks and
// fades a little while pressed.
T.Button {
    id: control

    property real m_ratio: 0.6
    property int m_duration: 200
    property real m_fullFontSize: height * 0.4

    height: parent ? parent.height : 40
    width: height
    padding: 0
    spacing: 0
    flat: false
    opacity: enabled ? 1.0 : 0.6
    font.pixelSize: Math.max(1, m_fullFontSize)

    icon.color: "transparent"
    icon.width: width
    icon.height: height

    // Named so that its animations can reach it: created at once, not deferred.
    contentItem: Item { // qmllint disable deferred-property-id
        IconLabel {
            id: c_content
            anchors.centerIn: parent
            width: control.width
            height: control.height
            spacing: control.spacing
            mirrored: control.mirrored
            display: control.display
            icon.source: control.icon.source
            icon.name: control.icon.name
            icon.color: control.icon.color
            icon.width: width
            icon.height: height
            text: control.text
            font: control.font
            color: control.checked || control.highlighted ? control.palette.brightText
                 : control.flat && !control.down ? (control.visualFocus ? control.palette.highlight
                                                                        : control.palette.windowText)
                 : control.palette.buttonText
        }
    }

    background: Item { }

    function f_pressLook() {
        if (width > 0 && height > 0) {
            c_releaseAnim.stop()
            c_pressAnim.start()
        }
    }
    function f_releaseLook() {
        if (width > 0 && height > 0) {
            c_pressAnim.stop()
            c_releaseAnim.start()
        }
    }
    onPressed: f_pressLook()
    onReleased: f_releaseLook()
    // A press that leaves the button never sees a release: come back anyway.
    onCanceled: f_releaseLook()

    ParallelAnimation {
        id: c_pressAnim
        NumberAnimation { target: c_content; property: "opacity"; to: control.m_ratio; duration: control.m_duration; easing.type: Easing.OutExpo }
        NumberAnimation { target: control; property: "font.pixelSize"; to: Math.max(1, control.m_fullFontSize * control.m_ratio); duration: control.m_duration; easing.type: Easing.OutExpo }
        NumberAnimation { target: c_content; property: "width"; to: control.width * control.m_ratio; duration: control.m_duration; easing.type: Easing.OutExpo }
        NumberAnimation { target: c_content; property: "height"; to: control.height * control.m_ratio; duration: control.m_duration; easing.type: Easing.OutExpo }
    }
    ParallelAnimation {
        id: c_releaseAnim
        NumberAnimation { target: c_content; property: "opacity"; to: 1.0; duration: control.m_duration; easing.type: Easing.OutExpo }
        NumberAnimation { target: control; property: "font.pixelSize"; to: Math.max(1, control.m_fullFontSize); duration: control.m_duration; easing.type: Easing.OutExpo }
        NumberAnimation { target: c_content; property: "width"; to: control.width; duration: control.m_duration; easing.type: Easing.OutExpo }
        NumberAnimation { target: c_content; property: "height"; to: control.height; duration: control.m_duration; easing.type: Easing.OutExpo }
        // Back to following the button's size when it is resized later.
        onFinished: {
            c_content.width = Qt.binding(function () { return control.width })
            c_content.height = Qt.binding(function () { return control.height })
            control.font.pixelSize = Qt.binding(function () { return Math.max(1, control.m_fullFontSize) })
        }
    }
}
