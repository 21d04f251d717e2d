import QtQuick
import QtQuick.Controls

// Drop-down of the settings rows.
ComboBox {
    id: control
    padding: 0
    opacity: enabled ? 1.0 : 0.8
    font.pixelSize: 18

    // Qt 6.4's qmllint cannot see the document's ids from a delegate or an
    // inline component (Qt 6.5 adds ComponentBehavior for that).
    // qmllint disable unqualified
    delegate: ItemDelegate {
        required property int index
        required property var modelData
        width: control.width
        height: control.height
        padding: 0
        highlighted: control.highlightedIndex === index
        contentItem: Text {
            text: modelData
            color: "#001d41"
            font: control.font
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }
    // qmllint enable unqualified

    // Named so that its animations can reach it: created at once, not deferred.
    indicator: Canvas { // qmllint disable deferred-property-id
        id: c_indicator
        x: control.width - width - 10
        y: (control.height - height) / 2
        width: 12
        height: 12
        contextType: "2d"
        Connections {
            target: control
            function onPressedChanged() { c_indicator.requestPaint() }
        }
        Connections {
            target: control.popup
            function onVisibleChanged() { c_indicator.requestPaint() }
        }
        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            ctx.lineWidth = 2
            ctx.strokeStyle = "#001d41"
            ctx.beginPath()
            if (control.popup.visible) {
                ctx.moveTo(1.2, 0); ctx.lineTo(9.6, 6); ctx.lineTo(1.2, 12)
            } else {
                ctx.moveTo(0, 1.2); ctx.lineTo(6, 9.6); ctx.lineTo(12, 1.2)
            }
            ctx.stroke()
        }
    }

    contentItem: Text {
        rightPadding: control.indicator.width + control.spacing
        text: control.displayText
        font: control.font
        color: "#003f8c"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Item {
        implicitWidth: 120
        implicitHeight: 40
        MyBGRectStyle { }
    }

    popup: Popup {
        y: control.height - 1
        width: control.width
        implicitHeight: contentItem.implicitHeight + 2
        padding: 1
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
            ScrollIndicator.vertical: ScrollIndicator { }
        }
        background: Rectangle {
            border.color: "lightgray"
            color: Qt.rgba(129 / 255, 147 / 255, 166 / 255, 1)
            radius: 2
        }
    }
}
