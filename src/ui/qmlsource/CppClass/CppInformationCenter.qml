import QtQuick
import InformationCenter.module 1.0

// The presentation model with the window's reactions to its signals.
InformationCenter {
    id: root

    onSigTotalFrame: function (inTotalFrame) {
        c_readFileCtl.setSliderLength(Number(inTotalFrame))
        console.log("回放文件总帧数：" + inTotalFrame)
    }
    onSigCurFrame: function (inCurFrame) { c_readFileCtl.f_setCurrentFrame(Number(inCurFrame)) }
    onFileStatusChanged: c_readFileCtl.visible = f_fileStatusIsReading(m_fileStatus)
    onSigTipsCMD: function (inMsg) { c_mainWindowFooter.f_addTipsText(inMsg) }
    onSigTipsDialog: function (inTitle, inMsg) {
        c_warnMsgDialog.title = inTitle
        c_warnMsgDialog.m_text = inMsg
        c_warnMsgDialog.open()
    }
    onConnectStatusChanged: {
        if (f_connnectStatusIsConnected(m_connectStatus)) {
            c_connectToSonar.visible = false
            f_addTip(f_tipSource("CppInformationCenter", "已连接") + deviceName)
            f_updateMaxRange(workMode)
        } else if (f_connectStatusIsTryConnect(m_connectStatus)) {
            f_addTip(f_tipSource("CppInformationCenter", "连接中"))
        } else if (f_connectStatusIsNone(m_connectStatus)) {
            // One way down for every disconnect: buttons, footer and any
            // recording see connectOK fall together with the state.
            connectOK = false
            f_addTip(f_tipSource("CppInformationCenter", "点击连接声纳"))
        }
    }
    onWorkModeChanged: {
        if (!f_fileStatusIsReading(m_fileStatus))
            f_updateMaxRange(workMode)
    }
    onResetChanged: c_cppShowImage.rotation = 0
    onEnforcementStartBtn: function (inChecked) {
        c_functionBtn.m_startBtn.checked = true
        c_functionBtn.m_start = true
    }
}
