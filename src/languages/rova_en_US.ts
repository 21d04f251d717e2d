<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>AngleResolutionSlider</name>
    <message>
        <source>步进</source>
        <translation>Step</translation>
    </message>
    <message>
        <source>（上次）</source>
        <translation> (last time)</translation>
    </message>
</context>
<context>
    <name>CenterAngleSlider</name>
    <message>
        <source>扫描中心角</source>
        <translation>Scanning Center Angle</translation>
    </message>
</context>
<context>
    <name>CmdDialog</name>
    <message>
        <source>命令发送失败：声呐未接收命令</source>
        <translation>Command not sent: the sonar does not take commands</translation>
    </message>
    <message>
        <source>声呐关闭了连接</source>
        <translation>The sonar closed the connection</translation>
    </message>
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
    <name>ConnectToSonar</name>
    <message>
        <source> 连接声呐</source>
        <translation> Connect Sonar</translation>
    </message>
    <message>
        <source>IP：</source>
        <translation>IP:</translation>
    </message>
    <message>
        <source>ip地址格式错误，例如：192.168.1.100</source>
        <translation>The ip address format is incorrect, for example: 192.168.1.100</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>搜索中</source>
        <translation>Searching</translation>
    </message>
    <message>
        <source>查找</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>警告：</source>
        <translation>Warning: </translation>
    </message>
    <message>
        <source>连接</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>连接中</source>
        <translation>Connecting</translation>
    </message>
</context>
<context>
    <name>ConnectToSonarSearch</name>
    <message>
        <source>停止</source>
        <translation>Stop Search</translation>
    </message>
</context>
<context>
    <name>CppInformationCenter</name>
    <message>
        <source>已连接</source>
        <translation>Connected </translation>
    </message>
    <message>
        <source>点击连接声纳</source>
        <translation>Connect Sonar</translation>
    </message>
    <message>
        <source>连接中</source>
        <translation>Connecting</translation>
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
    <message>
        <source>录制中缺少帧：</source>
        <translation>Frames missing from the recording: </translation>
    </message>
    <message>
        <source>录制已停止：</source>
        <translation>Recording stopped: </translation>
    </message>
    <message>
        <source>录制时丢失数据包：</source>
        <translation>Packets lost while recording: </translation>
    </message>
    <message>
        <source>录制结束，共丢失数据包：</source>
        <translation>Recording ended; packets lost in all: </translation>
    </message>
    <message>
        <source>最后一帧：</source>
        <translation>last frame: </translation>
    </message>
    <message>
        <source>没有完整的帧</source>
        <translation>no complete frame</translation>
    </message>
    <message>
        <source>续存文件名已被占用，数据改存到：</source>
        <translation>The continuation file name is taken; recording continues in: </translation>
    </message>
    <message>
        <source>，丢失数据包：</source>
        <translation>, packets lost: </translation>
    </message>
</context>
<context>
    <name>FilmRecovery</name>
    <message>
        <source>录制中断的影片已修复：</source>
        <translation>The film of an interrupted recording was repaired: </translation>
    </message>
    <message>
        <source>录制中断的影片无法修复：</source>
        <translation>The film of an interrupted recording could not be repaired: </translation>
    </message>
    <message>
        <source>影片已由录制文件补全：</source>
        <translation>The film was completed from its recording: </translation>
    </message>
    <message>
        <source>影片无法由录制文件补全：</source>
        <translation>The film could not be completed from its recording: </translation>
    </message>
    <message>
        <source>正在由录制文件补全影片：</source>
        <translation>Completing the film from its recording: </translation>
    </message>
</context>
<context>
    <name>FunctionBtn</name>
    <message>
        <source>DB文件 (*.DB)</source>
        <translation>DB File (*.DB)</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>启动</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>回放</source>
        <translation>Playback</translation>
    </message>
    <message>
        <source>文件已存在</source>
        <translation>File exists</translation>
    </message>
    <message>
        <source>文件已存在，是否替换？</source>
        <translation>The file already exists. Replace it?</translation>
    </message>
    <message>
        <source>断开</source>
        <translation>Disconnect</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>连接</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>选择文件</source>
        <translation>Choose File</translation>
    </message>
    <message>
        <source>选择文件夹</source>
        <translation>Choose Folder</translation>
    </message>
</context>
<context>
    <name>FunctionBtnWork</name>
    <message>
        <source>无网格</source>
        <translation>Gridless</translation>
    </message>
    <message>
        <source>测距</source>
        <translation>Ranging</translation>
    </message>
    <message>
        <source>网格</source>
        <translation>Grid</translation>
    </message>
    <message>
        <source>色板</source>
        <translation>Color Pattern</translation>
    </message>
</context>
<context>
    <name>GammaSlider</name>
    <message>
        <source>对比度</source>
        <translation>Gamma</translation>
    </message>
</context>
<context>
    <name>GeneralSlider</name>
    <message>
        <source>亮度</source>
        <translation>Brightness</translation>
    </message>
</context>
<context>
    <name>HeadSetup</name>
    <message>
        <source>亮度</source>
        <translation>Brightness</translation>
    </message>
    <message>
        <source>信号模式</source>
        <translation>Signal mode</translation>
    </message>
    <message>
        <source>功率</source>
        <translation>Power</translation>
    </message>
    <message>
        <source>增益曲线</source>
        <translation>Gain curve</translation>
    </message>
    <message>
        <source>声呐的设置与上次不同，可按“恢复”发送上次的设置</source>
        <translation>The sonar's settings differ from last time; press "Restore" to send the last ones</translation>
    </message>
    <message>
        <source>声呐的设置与上次不同：%1</source>
        <translation>The sonar's settings differ from last time: %1</translation>
    </message>
    <message>
        <source>声速</source>
        <translation>Sound speed</translation>
    </message>
    <message>
        <source>工作周期</source>
        <translation>Work cycle</translation>
    </message>
    <message>
        <source>已自动恢复上次对该声呐的设置</source>
        <translation>Restored the settings last used with this sonar</translation>
    </message>
    <message>
        <source>扫描扇区</source>
        <translation>Sector</translation>
    </message>
    <message>
        <source>步进角</source>
        <translation>Step</translation>
    </message>
    <message>
        <source>量程</source>
        <translation>Range</translation>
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
    <name>LinkKeeper</name>
    <message>
        <source>与声呐的连接已断开：</source>
        <translation>The connection to the sonar was lost: </translation>
    </message>
    <message>
        <source>声呐一再关闭连接，可能已被其他上位机占用，不再自动重连</source>
        <translation>The sonar keeps closing the connection (another viewer may be using it); no more automatic reconnection</translation>
    </message>
    <message>
        <source>声呐关闭了连接：</source>
        <translation>The sonar closed the connection: </translation>
    </message>
    <message>
        <source>声呐数据恢复，中断了 %1 秒</source>
        <translation>Sonar data is back after a gap of %1 s</translation>
    </message>
    <message>
        <source>声呐没有发送数据，最后收到数据：</source>
        <translation>The sonar sends no data; last data received at </translation>
    </message>
    <message>
        <source>已取消自动重连</source>
        <translation>Automatic reconnection cancelled</translation>
    </message>
    <message>
        <source>已重新连接声呐：</source>
        <translation>Reconnected to the sonar: </translation>
    </message>
    <message>
        <source>断线时的录制已停止，不会自动重新开始</source>
        <translation>The recording stopped when the connection was lost; it does not restart by itself</translation>
    </message>
    <message>
        <source>每2秒自动重连声呐，按连接按钮可取消</source>
        <translation>Reconnecting to the sonar every 2 s; press the connect button to cancel</translation>
    </message>
</context>
<context>
    <name>MainWindowFooter</name>
    <message>
        <source>保存中</source>
        <translation>Saving</translation>
    </message>
    <message>
        <source>回放中</source>
        <translation>Playing</translation>
    </message>
    <message>
        <source>声呐无数据</source>
        <translation>No data from the sonar</translation>
    </message>
    <message>
        <source>已连接</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>未设置该文件状态</source>
        <translation>None</translation>
    </message>
    <message>
        <source>未连接</source>
        <translation>Disconnected</translation>
    </message>
    <message>
        <source>重新连接中</source>
        <translation>Reconnecting</translation>
    </message>
</context>
<context>
    <name>MaxDistSlider</name>
    <message>
        <source>距离</source>
        <translation>Range</translation>
    </message>
    <message>
        <source>（上次）</source>
        <translation> (last time)</translation>
    </message>
</context>
<context>
    <name>MySettingBtnStyle</name>
    <message>
        <source>设置</source>
        <translation>set</translation>
    </message>
</context>
<context>
    <name>NavDisplay</name>
    <message>
        <source>无航向：正北朝上暂改为船首朝上，航向恢复后自动切回</source>
        <translation>No heading: the picture is shown head-up until the heading returns</translation>
    </message>
    <message>
        <source>真方位 %1</source>
        <translation>true bearing %1</translation>
    </message>
    <message>
        <source>航向已恢复：正北朝上</source>
        <translation>Heading back: north-up again</translation>
    </message>
    <message>
        <source>（%1 秒）</source>
        <translation> (%1 s)</translation>
    </message>
    <message>
        <source>（磁）</source>
        <translation> (magnetic)</translation>
    </message>
</context>
<context>
    <name>NavStatus</name>
    <message>
        <source>2 秒以上未收到位置：请检查 GPS 或 NMEA 来源。读数中不显示经纬度。</source>
        <translation>No position for over 2 s: check the GPS or the NMEA source. The readout shows no latitude/longitude meanwhile.</translation>
    </message>
    <message>
        <source>2 秒以上未收到航向：请检查罗经或 NMEA 来源。正北朝上暂改为船首朝上。</source>
        <translation>No heading for over 2 s: check the compass or the NMEA source. North-up shows head-up meanwhile.</translation>
    </message>
    <message>
        <source>NMEA 错误语句：</source>
        <translation>NMEA sentences refused: </translation>
    </message>
    <message>
        <source>位置：</source>
        <translation>Position: </translation>
    </message>
    <message>
        <source>无位置</source>
        <translation>No position</translation>
    </message>
    <message>
        <source>无航向</source>
        <translation>No heading</translation>
    </message>
    <message>
        <source>航向：</source>
        <translation>Heading: </translation>
    </message>
</context>
<context>
    <name>NavigationCenter</name>
    <message>
        <source>NMEA UDP %1</source>
        <translation>NMEA UDP %1</translation>
    </message>
    <message>
        <source>NMEA UDP 端口 %1 无法打开：%2</source>
        <translation>NMEA UDP port %1 cannot be opened: %2</translation>
    </message>
    <message>
        <source>NMEA UDP 端口无法打开：</source>
        <translation>NMEA UDP port cannot be opened: </translation>
    </message>
    <message>
        <source>NMEA 串口 %1</source>
        <translation>NMEA serial %1</translation>
    </message>
    <message>
        <source>NMEA 串口 %1 无法使用：%2</source>
        <translation>NMEA serial port %1 cannot be used: %2</translation>
    </message>
    <message>
        <source>NMEA 串口无法使用：</source>
        <translation>NMEA serial port cannot be used: </translation>
    </message>
    <message>
        <source>声纳头</source>
        <translation>Sonar head</translation>
    </message>
    <message>
        <source>录制文件</source>
        <translation>Recording</translation>
    </message>
</context>
<context>
    <name>NetworkCheck</name>
    <message>
        <source>%1 在限定时间内没有应答：声呐可能未上电、地址不可达，或被防火墙拦住</source>
        <translation>No answer from %1 within the time: the sonar may be off, the address unreachable, or a firewall in the way</translation>
    </message>
    <message>
        <source>%1 拒绝了连接：那里没有程序在监听，地址是否写错？</source>
        <translation>%1 refused the connection: nothing listens there. Is the address wrong?</translation>
    </message>
    <message>
        <source>%1 的命令端口有应答，但声呐没有回复搜索：防火墙可能拦住了UDP</source>
        <translation>%1 answers on its command port but not to discovery: a firewall may block UDP</translation>
    </message>
    <message>
        <source>从本机不可达：请给本机一个 %1 网段的地址（例如 %2）</source>
        <translation>Not reachable from this PC: give this PC an address in the subnet %1 (e.g. %2)</translation>
    </message>
    <message>
        <source>从本机不可达：请给本机一个 %1 网段的地址（例如 %2），或把声呐的固定IP设到本机网段（例如 %3）</source>
        <translation>Not reachable from this PC: give this PC an address in the subnet %1 (e.g. %2), or set the sonar's fixed IP into this PC's subnet (e.g. %3)</translation>
    </message>
    <message>
        <source>本机IPv4地址：%1</source>
        <translation>This PC's IPv4 addresses: %1</translation>
    </message>
    <message>
        <source>本机没有已连接的IPv4网络</source>
        <translation>This PC has no IPv4 network up</translation>
    </message>
    <message>
        <source>没有通往 %1 的路由：本机在该子网没有网络</source>
        <translation>No route to %1: this PC has no network on that subnet</translation>
    </message>
    <message>
        <source>连接 %1 失败（错误 %2）</source>
        <translation>Connecting to %1 failed (error %2)</translation>
    </message>
</context>
<context>
    <name>NetworkStatus</name>
    <message>
        <source>已找到声呐</source>
        <translation>Sonar found</translation>
    </message>
    <message>
        <source>无网络：本机没有已连接的网络接口</source>
        <translation>No network: no interface of this PC is up</translation>
    </message>
    <message>
        <source>网络已连接，但没有声呐应答</source>
        <translation>Network up, but no sonar answers</translation>
    </message>
</context>
<context>
    <name>NorthUpSwitch</name>
    <message>
        <source>NMEA UDP 端口（0 = 关闭）</source>
        <translation>NMEA UDP port (0 = off)</translation>
    </message>
    <message>
        <source>NMEA 串口与波特率</source>
        <translation>NMEA serial port and baud rate</translation>
    </message>
    <message>
        <source>倒装（方位镜像）</source>
        <translation>Mounted upside down (bearings mirrored)</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>声呐零位相对船首（°，顺时针）</source>
        <translation>Head's zero from the bow (°, clockwise)</translation>
    </message>
    <message>
        <source>导航设置</source>
        <translation>Navigation</translation>
    </message>
    <message>
        <source>已收语句：%1  丢弃：%2</source>
        <translation>Sentences received: %1  refused: %2</translation>
    </message>
    <message>
        <source>无航向：暂以船首朝上显示</source>
        <translation>No heading: shown head-up for now</translation>
    </message>
    <message>
        <source>正北朝上</source>
        <translation>North up</translation>
    </message>
    <message>
        <source>船首朝上</source>
        <translation>Head up</translation>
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
        <source>不是录制文件：%1 个记录中有 %2 个无效：%3</source>
        <translation>Not a recording: %2 of %1 records are not valid: %3</translation>
    </message>
    <message>
        <source>回放导航数据：</source>
        <translation>Playing navigation data: </translation>
    </message>
    <message>
        <source>回放数据：</source>
        <translation>Playback data:</translation>
    </message>
    <message>
        <source>回放文件不存在：</source>
        <translation>The playback file does not exist: </translation>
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
        <source>回放文件是文件夹，不是录制文件：</source>
        <translation>This is a folder, not a recording: </translation>
    </message>
    <message>
        <source>回放跳过 %1 个无效记录（共 %2 个记录）</source>
        <translation>Playback skips %1 invalid records (of %2 records)</translation>
    </message>
    <message>
        <source>录制中超过 2 秒的停顿回放时缩短为 2 秒</source>
        <translation>Pauses longer than 2 s in the recording are played as 2 s</translation>
    </message>
    <message>
        <source>打开 DB 文件失败：</source>
        <translation>Cannot open the DB file: </translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Tips</translation>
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
    <name>RangeAngleSlider</name>
    <message>
        <source>扫描范围</source>
        <translation>Scanning Range</translation>
    </message>
</context>
<context>
    <name>ReachMark</name>
    <message>
        <source>此操作会修改声纳设备的ip！</source>
        <translation>This operation will modify the ip of the sonar device!</translation>
    </message>
    <message>
        <source>设置声呐固定IP…</source>
        <translation>Set the sonar's fixed IP…</translation>
    </message>
</context>
<context>
    <name>ReadFileCtl</name>
    <message>
        <source>CSV (.csv)</source>
        <translation>CSV (.csv)</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>NetCDF (.nc)</source>
        <translation>NetCDF (.nc)</translation>
    </message>
    <message>
        <source>NetCDF 文件 (*.nc)</source>
        <translation>NetCDF files (*.nc)</translation>
    </message>
    <message>
        <source>NumPy (.npz)</source>
        <translation>NumPy (.npz)</translation>
    </message>
    <message>
        <source>NumPy 文件 (*.npz)</source>
        <translation>NumPy files (*.npz)</translation>
    </message>
    <message>
        <source>倍速</source>
        <translation>Speed</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>取消导出</source>
        <translation>Cancel the export</translation>
    </message>
    <message>
        <source>图片 (PNG)</source>
        <translation>Pictures (PNG)</translation>
    </message>
    <message>
        <source>图片导出到文件夹</source>
        <translation>Export pictures into folder</translation>
    </message>
    <message>
        <source>导出</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>导出…</source>
        <translation>Export…</translation>
    </message>
    <message>
        <source>导出到</source>
        <translation>Export to</translation>
    </message>
    <message>
        <source>导出失败：</source>
        <translation>Export failed: </translation>
    </message>
    <message>
        <source>导出完成：</source>
        <translation>Export finished: </translation>
    </message>
    <message>
        <source>导出已取消</source>
        <translation>Export cancelled</translation>
    </message>
    <message>
        <source>导出整个录制</source>
        <translation>Export the whole recording</translation>
    </message>
    <message>
        <source>导出标记之间的帧</source>
        <translation>Export the frames between the marks</translation>
    </message>
    <message>
        <source>导出终点：当前帧</source>
        <translation>Export up to the current frame</translation>
    </message>
    <message>
        <source>导出起点：当前帧</source>
        <translation>Export from the current frame</translation>
    </message>
    <message>
        <source>播放</source>
        <translation>Playback</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>清除导出标记</source>
        <translation>Clear the export marks</translation>
    </message>
</context>
<context>
    <name>RecentHeadList</name>
    <message>
        <source>启动时连接上次的声呐</source>
        <translation>Reconnect at start</translation>
    </message>
    <message>
        <source>最近连接</source>
        <translation>Recent</translation>
    </message>
    <message>
        <source>还没有连接过声呐</source>
        <translation>No sonar connected yet</translation>
    </message>
</context>
<context>
    <name>RestoreTip</name>
    <message>
        <source>以后连接时自动恢复我的设置</source>
        <translation>Restore my settings when connecting</translation>
    </message>
    <message>
        <source>保留声呐的设置</source>
        <translation>Keep the sonar's</translation>
    </message>
    <message>
        <source>恢复</source>
        <translation>Restore</translation>
    </message>
</context>
<context>
    <name>SearchDev</name>
    <message>
        <source>提示</source>
        <translation>Tips</translation>
    </message>
    <message>
        <source>断开并重新建立连接</source>
        <translation>Disconnecting and connecting anew</translation>
    </message>
    <message>
        <source>无网络</source>
        <translation>No network</translation>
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
    <name>Setting</name>
    <message>
        <source> 设置</source>
        <translation> Settings</translation>
    </message>
</context>
<context>
    <name>SonarStatusMsg</name>
    <message>
        <source>IP：</source>
        <translation>IP: </translation>
    </message>
    <message>
        <source>丢包：</source>
        <translation>Packets lost: </translation>
    </message>
    <message>
        <source>声呐无数据</source>
        <translation>No data from the sonar</translation>
    </message>
    <message>
        <source>帧号：</source>
        <translation>Frame: </translation>
    </message>
    <message>
        <source>当前角度：</source>
        <translation>Current Angle: </translation>
    </message>
    <message>
        <source>日期：</source>
        <translation>Date: </translation>
    </message>
    <message>
        <source>时间：</source>
        <translation>Time: </translation>
    </message>
    <message>
        <source>量程：</source>
        <translation>Range: </translation>
    </message>
    <message>
        <source>（上次）</source>
        <translation> (last time)</translation>
    </message>
</context>
<context>
    <name>Startup</name>
    <message>
        <source>显卡绘图无法启动，已改用软件绘图（较慢）：</source>
        <translation>Drawing with the graphics card could not start; the viewer draws in software instead (slower): </translation>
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
    <name>WarnMsgDialog</name>
    <message>
        <source>提示</source>
        <translation>Tips</translation>
    </message>
</context>
<context>
    <name>WorkingParameters</name>
    <message>
        <source>DB 转 mp4：</source>
        <translation>DB to mp4:</translation>
    </message>
    <message>
        <source>DB文件 (*.DB)</source>
        <translation>DB file (*.DB)</translation>
    </message>
    <message>
        <source>TVG高级:</source>
        <translation>Manual TVG:</translation>
    </message>
    <message>
        <source>ip地址格式错误，例如：192.168.1.100</source>
        <translation>The ip address format is incorrect, for example: 192.168.1.100</translation>
    </message>
    <message>
        <source>中心频率(kHz)：</source>
        <translation>Frequency(kHz):</translation>
    </message>
    <message>
        <source>作用距离(m)：</source>
        <translation>Range(m):</translation>
    </message>
    <message>
        <source>信号模式:</source>
        <translation>Signal:</translation>
    </message>
    <message>
        <source>内容</source>
        <translation>Content</translation>
    </message>
    <message>
        <source>写fpga</source>
        <translation>Write Fpga</translation>
    </message>
    <message>
        <source>发射功率：</source>
        <translation>Transmitting Power:</translation>
    </message>
    <message>
        <source>发射状态：</source>
        <translation>Transmitting Status:</translation>
    </message>
    <message>
        <source>图像翻转:</source>
        <translation>Image Flip:</translation>
    </message>
    <message>
        <source>地址</source>
        <translation>Addr</translation>
    </message>
    <message>
        <source>垂直</source>
        <translation>Vertical</translation>
    </message>
    <message>
        <source>声呐静态IP：</source>
        <translation>Fixed IP Setting:</translation>
    </message>
    <message>
        <source>声速(m/s)：</source>
        <translation>Acoustic Velocity(m/s):</translation>
    </message>
    <message>
        <source>工作周期(s/帧):</source>
        <translation>Cycle(s/frame):</translation>
    </message>
    <message>
        <source>扫描范围(°):</source>
        <translation>Scan Range(°):</translation>
    </message>
    <message>
        <source>旋转步进(°):</source>
        <translation>Rotation Step(°):</translation>
    </message>
    <message>
        <source>无</source>
        <translation>None</translation>
    </message>
    <message>
        <source>此操作会修改声纳设备的ip！</source>
        <translation>This operation will modify the ip of the sonar device!</translation>
    </message>
    <message>
        <source>水平</source>
        <translation>Horizontal</translation>
    </message>
    <message>
        <source>水平和垂直</source>
        <translation>Horizontal And Vertical</translation>
    </message>
    <message>
        <source>版本信息：</source>
        <translation>Version Information:</translation>
    </message>
    <message>
        <source>程序升级：</source>
        <translation>Program Upgrade:</translation>
    </message>
    <message>
        <source>绘图方式:</source>
        <translation>Drawing:</translation>
    </message>
    <message>
        <source>绘图方式在下次启动时生效</source>
        <translation>The drawing choice takes effect at the next start</translation>
    </message>
    <message>
        <source>网络自动协商：</source>
        <translation>Auto-Negotiation:</translation>
    </message>
    <message>
        <source>自动</source>
        <translation>auto</translation>
    </message>
    <message>
        <source>获取</source>
        <translation>get</translation>
    </message>
    <message>
        <source>角度修正(°):</source>
        <translation>Angle Correction(°):</translation>
    </message>
    <message>
        <source>读fpga</source>
        <translation>Read Fpga</translation>
    </message>
    <message>
        <source>软件</source>
        <translation>software</translation>
    </message>
    <message>
        <source>选择文件</source>
        <translation>Choose File</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>快照保存失败：</source>
        <translation>Snapshot could not be saved: </translation>
    </message>
    <message>
        <source>快照已保存：</source>
        <translation>Snapshot saved: </translation>
    </message>
    <message>
        <source>正在将DB文件转换为mp4文件...</source>
        <translation>Converting DB file to mp4 file...</translation>
    </message>
    <message>
        <source>缩放 %1×</source>
        <translation>Zoom %1×</translation>
    </message>
</context>
</TS>
