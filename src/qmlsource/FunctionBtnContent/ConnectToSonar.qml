import QtQuick

Rectangle {
    visible: false
    width: 650
    height: 450
    property bool m_searching: false
    property bool m_tryConnecting: false
}
