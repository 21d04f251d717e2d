import QtQuick
import RovaSonar

// The presentation model with the window's reactions to its signals.
InformationCenter {
    id: root
    // Qt 6.4's QML has no quint8, uint or 64-bit integer types: where the
    // model's numbers of those types are read, qmllint's type check is off.
    property var showImage
    property var readFileCtl
    property var mainWindowFooter
    property var warnMsgDialog
    property var connectToSonar
    property var functionBtn

    onSigTotalFrame: function (inTotalFrame) {
        root.readFileCtl.setSliderLength(Number(inTotalFrame))
        console.log("回放文件总帧数：" + inTotalFrame)
    }
    onSigCurFrame: function (inCurFrame) { root.readFileCtl.f_setCurrentFrame(Number(inCurFrame)) }
    onFileStatusChanged: root.readFileCtl.visible = root.f_fileStatusIsReading(root.m_fileStatus)
    onSigTipsCMD: function (inMsg) { root.mainWindowFooter.f_addTipsText(inMsg) }
    onSigTipsDialog: function (inTitle, inMsg) {
        root.warnMsgDialog.title = inTitle
        root.warnMsgDialog.m_text = inMsg
        root.warnMsgDialog.open()
    }
    onConnectStatusChanged: {
        if (root.f_connnectStatusIsConnected(root.m_connectStatus)) {
            root.connectToSonar.visible = false
            root.f_addTip(root.f_tipSource("CppInformationCenter", "已连接") + root.deviceName)
            root.f_updateMaxRange(root.workMode) // qmllint disable type
        } else if (root.f_connectStatusIsTryConnect(root.m_connectStatus)) {
            root.f_addTip(root.f_tipSource("CppInformationCenter", "连接中"))
        } else if (root.f_connectStatusIsNone(root.m_connectStatus)) {
            // One way down for every disconnect: buttons, footer and any
            // recording see connectOK fall together with the state.
            root.connectOK = false
            root.f_addTip(root.f_tipSource("CppInformationCenter", "点击连接声纳"))
        }
    }
    onWorkModeChanged: {
        if (!root.f_fileStatusIsReading(root.m_fileStatus))
            root.f_updateMaxRange(root.workMode) // qmllint disable type
    }
    onResetChanged: root.showImage.rotation = 0
    onEnforcementStartBtn: function (inChecked) {
        root.functionBtn.m_startBtn.checked = true
        root.functionBtn.m_start = true
    }
}
