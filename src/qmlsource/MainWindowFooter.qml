import QtQuick
import QtQuick.Controls

ToolBar {
    id: c_footer
    height: 30
    property bool tipsExpanded: false
    function f_addTipsText(inMsg) { }
}
