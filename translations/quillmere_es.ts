<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name>quillmere::ClockType</name>
    <message>
        <source>in</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>out</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>count</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quillmere::ReportPreview</name>
    <message>
        <source>Presence report</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save as PDF</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save the report as a PDF file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save the report as PDF</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PDF files (*.pdf)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quillmere::ReportProgress</name>
    <message>
        <source>Reading device %1 of %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>
%1 events read so far</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Logging in ...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Report</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stopping ...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quillmere::TAttendanceGridModel</name>
    <message>
        <source>(no user)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User Id</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clock Type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Group</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Date/Time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clock type: red in, green out, purple count</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show the User Id column</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quillmere::TDeviceBlock</name>
    <message>
        <source>DblClick = &quot;Edit&quot; Device Parameters<byte value="xd"/>
RightClick = Menu to &quot;Copy &amp; Paste&quot; Device Parameters</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;Short Click&quot; to &quot;Change&quot; Start Date for the next reading from the device<byte value="xd"/>
&quot;Click &amp; Move&quot; to Drag&amp;Drop &quot;Start Date&quot; from on device to another</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quillmere::TDevicesTI</name>
    <message>
        <source>Copy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paste</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reading the devices ...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quillmere::TEventTypesBox</name>
    <message>
        <source>Punch Event Types</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The events a report reads: tick the ones that are punches.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Suggest</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tick the verify and identify successes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>None was chosen: the suggested ones are ticked and used. Tick the events that are punches.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quillmere::TFAppBottomPanel</name>
    <message>
        <source>&gt;&gt; Aplicacio &gt;&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Application settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Test</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User id</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Attendance report</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Selected Language</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Press &quot;right mouse button&quot; to Display the Help List</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quillmere::TFAppConfig</name>
    <message>
        <source>The server presents a certificate that this computer does not trust.

Subject: %1
Issuer: %2
Valid: %3 - %4
SHA-256 public key: %5

Check these against the BioStar 2 server. Trust this server?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Protocol</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>IP</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Port</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>T&amp;A Port</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User Id.:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;Admin. &apos;Login Id&apos;&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;Admin. - &apos;Password&apos;&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show the password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try Biostar2 local API Login </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Back to the report with the stored connection (Esc)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Untrusted server certificate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Testing the login ...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide the password</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quillmere::TFDateTimeFrom</name>
    <message>
        <source>Presene on Date Time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reading From</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quillmere::TFDeviceParameters</name>
    <message>
        <source>Start Reading Date From</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ok</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Warning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Changes made to the device configuration will be lost.<byte value="xd"/>
Are you sure?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>T&amp;A Label</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not Use</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>By User</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>By Schedule</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Last Choice</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fixed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Required:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Code </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>T&amp;A to Quillmere</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add &quot;Location&quot; to Quillmere</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quillmere::TFMain</name>
    <message>
        <source>Configuration Parameters</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Devices to Punch</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Report Header</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Define Zones</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Attendance Report</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show the clock type %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(no zone)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No clock type is ticked: tick in, out or count to run a report.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No punch event type is chosen, so no punch can be read.
Choose them under &quot;Punch Event Types&quot; on the application-settings page (the second image below).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the last run failed: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the last run was cancelled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, %1 skipped</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upd.Rep. (#%1%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upd.Rep. by Grp (#%1%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>events from </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> until </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> shown, as of </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No list: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>STALE: the list of </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>) is shown; </source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quillmere::TFZone</name>
    <message>
        <source>New / Rename Zone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>NEW ZONE / RENAME ZONE</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;zone name (# &quot; &apos; disabled)&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quillmere::TZonesTI</name>
    <message>
        <source>&quot;Press Right-Mouse-Button&quot; to Add, Edit or Delete Zones</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add Zone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit Zone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete Zone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete the zone &quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> with its </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> sub-zone(s)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, used by </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> T&amp;A key(s)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>?</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
