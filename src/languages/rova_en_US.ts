<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>CmdDialog</name>
    <message>
        <source>提示!</source>
        <translation>Tips!</translation>
    </message>
    <message>
        <source>断开连接</source>
        <translation>Disconnected</translation>
    </message>
    <message>
        <source>未收到回复消息!</source>
        <translation>No reply received!</translation>
    </message>
    <message>
        <source>查询版本号超时，请重试</source>
        <translation>Version query timed out, please try again</translation>
    </message>
    <message>
        <source>查询版本失败，请重试</source>
        <translation>Version query failed, please try again</translation>
    </message>
    <message>
        <source>版本信息</source>
        <translation>Version Info</translation>
    </message>
    <message>
        <source>程序下载成功，请重新上电!</source>
        <translation>Program downloaded, please power the device off and on again!</translation>
    </message>
    <message>
        <source>警告!</source>
        <translation>Warning!</translation>
    </message>
    <message>
        <source>连接失败：</source>
        <translation>Connection failed: </translation>
    </message>
    <message>
        <source>连接已断开</source>
        <translation>Connection lost</translation>
    </message>
    <message>
        <source>连接成功：</source>
        <translation>Connected: </translation>
    </message>
    <message>
        <source>选择文件</source>
        <translation>Choose File</translation>
    </message>
</context>
<context>
    <name>FileSave</name>
    <message>
        <source>保存数据失败，录制已停止：</source>
        <translation>Saving data failed, the recording has stopped: </translation>
    </message>
    <message>
        <source>保存数据完成</source>
        <translation>The data is saved</translation>
    </message>
    <message>
        <source>保存数据：</source>
        <translation>Save data:</translation>
    </message>
    <message>
        <source>保存文件失败：</source>
        <translation>Failed to save the file: </translation>
    </message>
</context>
<context>
    <name>LanguageSet</name>
    <message>
        <source>中文</source>
        <translation>English</translation>
    </message>
</context>
<context>
    <name>Processing</name>
    <message>
        <source>DB 文件列表为空，无法转换</source>
        <translation>The DB file list is empty, nothing to convert</translation>
    </message>
    <message>
        <source>DB 转 MP4 中断</source>
        <translation>DB to MP4 interrupt</translation>
    </message>
    <message>
        <source>DB 转 MP4 开始</source>
        <translation>DB to MP4 start</translation>
    </message>
    <message>
        <source>DB 转 MP4 结束</source>
        <translation>DB to MP4 end</translation>
    </message>
    <message>
        <source>回放数据：</source>
        <translation>Playback data:</translation>
    </message>
    <message>
        <source>回放文件中没有数据：</source>
        <translation>The playback file holds no data: </translation>
    </message>
    <message>
        <source>回放文件打开失败：</source>
        <translation>Cannot open the playback file: </translation>
    </message>
    <message>
        <source>打开 DB 文件失败：</source>
        <translation>Cannot open the DB file: </translation>
    </message>
    <message>
        <source>无法创建 MP4 文件：</source>
        <translation>Cannot create the MP4 file: </translation>
    </message>
    <message>
        <source>结束回放</source>
        <translation>Stop Playback</translation>
    </message>
</context>
<context>
    <name>SearchDev</name>
    <message>
        <source>提示</source>
        <translation>Tips</translation>
    </message>
    <message>
        <source>连接失败：</source>
        <translation>Connection failed: </translation>
    </message>
    <message>
        <source>连接超时：</source>
        <translation>Connection timed out: </translation>
    </message>
</context>
<context>
    <name>UdpReceiver</name>
    <message>
        <source>无法绑定声纳数据端口，地址：</source>
        <translation>Cannot bind the sonar data port, address: </translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>IP：</source>
        <translation>IP:</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>启动</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>声纳IP：</source>
        <translation>Sonar IP:</translation>
    </message>
    <message>
        <source>已连接</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>帧号：</source>
        <translation>Frame:</translation>
    </message>
    <message>
        <source>当前角度：</source>
        <translation>Current Angle:</translation>
    </message>
    <message>
        <source>断开</source>
        <translation>Disconnect</translation>
    </message>
    <message>
        <source>未连接</source>
        <translation>Disconnected</translation>
    </message>
    <message>
        <source>正在将DB文件转换为mp4文件...</source>
        <translation>Converting DB file to mp4 file...</translation>
    </message>
    <message>
        <source>点击连接声纳</source>
        <translation>Connect Sonar</translation>
    </message>
    <message>
        <source>网格</source>
        <translation>Grid</translation>
    </message>
    <message>
        <source>色板</source>
        <translation>Color Pattern</translation>
    </message>
    <message>
        <source>色板：</source>
        <translation>Color Pattern:</translation>
    </message>
    <message>
        <source>设备：</source>
        <translation>Device:</translation>
    </message>
    <message>
        <source>连接</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>连接中</source>
        <translation>Connecting</translation>
    </message>
    <message>
        <source>量程：</source>
        <translation>Range:</translation>
    </message>
</context>
</TS>
