<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- Chinese for texts of Qt's own Quick dialogs that Qt's zh_CN catalogues
     lack; loaded beside them while the interface is Chinese. -->
<TS version="2.1" language="zh_CN" sourcelanguage="en_US">
<context>
    <name>FileDialog</name>
    <message>
        <source>File name</source>
        <translation>文件名</translation>
    </message>
    <message>
        <source>Filter</source>
        <translation>文件类型</translation>
    </message>
</context>
</TS>
