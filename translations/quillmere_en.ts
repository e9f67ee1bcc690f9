<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>quillmere::MainWindow</name>
    <message numerus="yes">
        <source>%n people</source>
        <translation>
            <numerusform>%n person</numerusform>
            <numerusform>%n people</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n zone rows</source>
        <translation>
            <numerusform>%n zone row</numerusform>
            <numerusform>%n zone rows</numerusform>
        </translation>
    </message>
</context>
</TS>
