import QtQuick

Item {
    property Item resizeTarget: parent
    property int mouseRegion: 5
    property real minimumWidth: 50
    property real minimumHeight: 50
    property bool onlyDragRightSide: false
    anchors.fill: resizeTarget
}
