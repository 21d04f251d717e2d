import QtQuick
import QtQml.Models
import QtQuick.Templates as T
import RovaSonar

// The six palettes as buttons whose gradients look like the picture's colour
// tables of the same index; the seventh share of the height stays empty.
ObjectModel {
    id: c_colorTableModel
    property InformationCenter info: null
    required property real height
    property int m_colorTableCount: 7

    function f_select(inIndex) { c_colorTableModel.info.switchColor = inIndex }

    // orange
    T.Button {
        id: c_palette0
        objectName: "c_palette0"
        width: c_colorTableModel.height
        height: c_colorTableModel.height / c_colorTableModel.m_colorTableCount
        focusPolicy: Qt.NoFocus
        onReleased: c_colorTableModel.f_select(0)
        background: Rectangle {
            radius: 6
            border.color: c_colorTableModel.info.switchColor === 0 ? "#fcff00" : "#8fceeb"
            border.width: c_colorTableModel.info.switchColor === 0 ? 2 : 0
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Qt.rgba(0 / 255, 0 / 255, 0 / 255, 1) }
                GradientStop { position: 127 / 255; color: Qt.rgba(242 / 255, 154 / 255, 0 / 255, 1) }
                GradientStop { position: 159 / 255; color: Qt.rgba(255 / 255, 240 / 255, 198 / 255, 1) }
                GradientStop { position: 1; color: Qt.rgba(255 / 255, 255 / 255, 255 / 255, 1) }
            }
        }
    }

    // red
    T.Button {
        id: c_palette1
        objectName: "c_palette1"
        width: c_colorTableModel.height
        height: c_colorTableModel.height / c_colorTableModel.m_colorTableCount
        focusPolicy: Qt.NoFocus
        onReleased: c_colorTableModel.f_select(1)
        background: Rectangle {
            radius: 6
            border.color: c_colorTableModel.info.switchColor === 1 ? "#fcff00" : "#8fceeb"
            border.width: c_colorTableModel.info.switchColor === 1 ? 2 : 0
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Qt.rgba(1 / 255, 1 / 255, 1 / 255, 1) }
                GradientStop { position: 80 / 255; color: Qt.rgba(207 / 255, 29 / 255, 17 / 255, 1) }
                GradientStop { position: 160 / 255; color: Qt.rgba(206 / 255, 173 / 255, 26 / 255, 1) }
                GradientStop { position: 1; color: Qt.rgba(253 / 255, 234 / 255, 25 / 255, 1) }
            }
        }
    }

    // green
    T.Button {
        id: c_palette2
        objectName: "c_palette2"
        width: c_colorTableModel.height
        height: c_colorTableModel.height / c_colorTableModel.m_colorTableCount
        focusPolicy: Qt.NoFocus
        onReleased: c_colorTableModel.f_select(2)
        background: Rectangle {
            radius: 6
            border.color: c_colorTableModel.info.switchColor === 2 ? "#fcff00" : "#8fceeb"
            border.width: c_colorTableModel.info.switchColor === 2 ? 2 : 0
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Qt.rgba(1 / 255, 7 / 255, 0 / 255, 1) }
                GradientStop { position: 80 / 255; color: Qt.rgba(84 / 255, 122 / 255, 0 / 255, 1) }
                GradientStop { position: 160 / 255; color: Qt.rgba(205 / 255, 222 / 255, 45 / 255, 1) }
                GradientStop { position: 1; color: Qt.rgba(255 / 255, 255 / 255, 255 / 255, 1) }
            }
        }
    }

    // blue
    T.Button {
        id: c_palette3
        objectName: "c_palette3"
        width: c_colorTableModel.height
        height: c_colorTableModel.height / c_colorTableModel.m_colorTableCount
        focusPolicy: Qt.NoFocus
        onReleased: c_colorTableModel.f_select(3)
        background: Rectangle {
            radius: 6
            border.color: c_colorTableModel.info.switchColor === 3 ? "#fcff00" : "#8fceeb"
            border.width: c_colorTableModel.info.switchColor === 3 ? 2 : 0
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Qt.rgba(0 / 255, 5 / 255, 19 / 255, 1) }
                GradientStop { position: 80 / 255; color: Qt.rgba(0 / 255, 122 / 255, 190 / 255, 1) }
                GradientStop { position: 160 / 255; color: Qt.rgba(45 / 255, 221 / 255, 243 / 255, 1) }
                GradientStop { position: 1; color: Qt.rgba(255 / 255, 255 / 255, 255 / 255, 1) }
            }
        }
    }

    // blue-yellow
    T.Button {
        id: c_palette4
        objectName: "c_palette4"
        width: c_colorTableModel.height
        height: c_colorTableModel.height / c_colorTableModel.m_colorTableCount
        focusPolicy: Qt.NoFocus
        onReleased: c_colorTableModel.f_select(4)
        background: Rectangle {
            radius: 6
            border.color: c_colorTableModel.info.switchColor === 4 ? "#fcff00" : "#8fceeb"
            border.width: c_colorTableModel.info.switchColor === 4 ? 2 : 0
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Qt.rgba(0 / 255, 0 / 255, 0 / 255, 1) }
                GradientStop { position: 110 / 255; color: Qt.rgba(4 / 255, 138 / 255, 255 / 255, 1) }
                GradientStop { position: 190 / 255; color: Qt.rgba(255 / 255, 255 / 255, 0 / 255, 1) }
                GradientStop { position: 1; color: Qt.rgba(255 / 255, 255 / 255, 255 / 255, 1) }
            }
        }
    }

    // black-red-green
    T.Button {
        id: c_palette5
        objectName: "c_palette5"
        width: c_colorTableModel.height
        height: c_colorTableModel.height / c_colorTableModel.m_colorTableCount
        focusPolicy: Qt.NoFocus
        onReleased: c_colorTableModel.f_select(5)
        background: Rectangle {
            radius: 6
            border.color: c_colorTableModel.info.switchColor === 5 ? "#fcff00" : "#8fceeb"
            border.width: c_colorTableModel.info.switchColor === 5 ? 2 : 0
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Qt.rgba(0 / 255, 16 / 255, 48 / 255, 1) }
                GradientStop { position: 17 / 255; color: Qt.rgba(0 / 255, 33 / 255, 65 / 255, 1) }
                GradientStop { position: 48 / 255; color: Qt.rgba(15 / 255, 48 / 255, 80 / 255, 1) }
                GradientStop { position: 209 / 255; color: Qt.rgba(176 / 255, 209 / 255, 80 / 255, 1) }
                GradientStop { position: 241 / 255; color: Qt.rgba(240 / 255, 241 / 255, 48 / 255, 1) }
                GradientStop { position: 254 / 255; color: Qt.rgba(253 / 255, 254 / 255, 48 / 255, 1) }
                GradientStop { position: 1; color: Qt.rgba(255 / 255, 0 / 255, 0 / 255, 1) }
            }
        }
    }
}
