import QtQuick
import RovaSonar

// The command connection with the window's reactions to its signals.
CmdDialog {
    id: root
    property var warnMsgDialog
    property InformationCenter info: null

    onSig_cmdMsg: function (inCmdMsg) { root.info.sigTipsCMD(inCmdMsg) }
    // The version reply and the query's troubles, in the window's own dialog.
    onSigVersionMessage: function (inTitle, inText) {
        root.warnMsgDialog.title = inTitle
        root.warnMsgDialog.m_text = inText
        root.warnMsgDialog.open()
    }
    onSigSendCMDErrno: {
        root.warnMsgDialog.title = "错误"
        root.warnMsgDialog.m_text = "tcp 连接异常，请重新建立连接"
        root.warnMsgDialog.open()
        root.disconnected()
        root.info.f_setConnectStatusNone()
        root.info.connectOK = false
    }
    onSigErrCirSet: function (limitPeriod) {
        root.warnMsgDialog.title = "错误"
        root.warnMsgDialog.m_text = "工作周期超出范围"
        root.warnMsgDialog.open()
    }
}
