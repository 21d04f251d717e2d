import QtQuick
import QtQuick.Controls

Dialog {
    title: "提示"
    property string m_text: "提示"
    property string m_sonarDefaultIp: ""
}
