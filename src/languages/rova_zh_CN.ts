<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="zh_CN">
<context>
    <name>CmdDialog</name>
    <message>
        <source>提示!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>断开连接</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>未收到回复消息!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>查询版本号超时，请重试</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>查询版本失败，请重试</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>版本信息</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>程序下载成功，请重新上电!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>警告!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>连接失败：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>连接已断开</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>连接成功：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>选择文件</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FileSave</name>
    <message>
        <source>保存数据失败，录制已停止：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>保存数据完成</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>保存数据：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>保存文件失败：</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LanguageSet</name>
    <message>
        <source>中文</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Processing</name>
    <message>
        <source>DB 文件列表为空，无法转换</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DB 转 MP4 中断</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DB 转 MP4 开始</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DB 转 MP4 结束</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>回放数据：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>回放文件中没有数据：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>回放文件打开失败：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>打开 DB 文件失败：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>无法创建 MP4 文件：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>结束回放</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SearchDev</name>
    <message>
        <source>提示</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>连接失败：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>连接超时：</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UdpReceiver</name>
    <message>
        <source>无法绑定声纳数据端口，地址：</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>IP：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>停止</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>取消</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>启动</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>声纳IP：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>已连接</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>帧号：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>当前角度：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>断开</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>未连接</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>正在将DB文件转换为mp4文件...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>点击连接声纳</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>网格</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>色板</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>色板：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>设备：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>连接</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>连接中</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>量程：</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
