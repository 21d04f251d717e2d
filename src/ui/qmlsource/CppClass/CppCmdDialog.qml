import QtQuick
import CmdDialog.module 1.0

// The command connection with the window's reactions to its signals.
CmdDialog {
    id: root

    onSig_cmdMsg: function (inCmdMsg) { c_cppInformationCenter.sigTipsCMD(inCmdMsg) }
    // The version reply and the query's troubles, in the window's own dialog.
    onSigVersionMessage: function (inTitle, inText) {
        c_warnMsgDialog.title = inTitle
        c_warnMsgDialog.m_text = inText
        c_warnMsgDialog.open()
    }
    onSigSendCMDErrno: {
        c_warnMsgDialog.title = "错误"
        c_warnMsgDialog.m_text = "tcp 连接异常，请重新建立连接"
        c_warnMsgDialog.open()
        disconnected()
        c_cppInformationCenter.f_setConnectStatusNone()
        c_cppInformationCenter.connectOK = false
    }
    onSigErrCirSet: function (limitPeriod) {
        c_warnMsgDialog.title = "错误"
        c_warnMsgDialog.m_text = "工作周期超出范围"
        c_warnMsgDialog.open()
    }
}
