<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name>quillmere::ClockType</name>
    <message>
        <source>in</source>
        <translation>entrada</translation>
    </message>
    <message>
        <source>out</source>
        <translation>salida</translation>
    </message>
    <message>
        <source>count</source>
        <translation>recuento</translation>
    </message>
</context>
<context>
    <name>quillmere::ReportPreview</name>
    <message>
        <source>Presence report</source>
        <translation>Informe de presencia</translation>
    </message>
    <message>
        <source>Save as PDF</source>
        <translation>Guardar como PDF</translation>
    </message>
    <message>
        <source>Save the report as a PDF file</source>
        <translation>Guardar el informe en un archivo PDF</translation>
    </message>
    <message>
        <source>Save the report as PDF</source>
        <translation>Guardar el informe como PDF</translation>
    </message>
    <message>
        <source>PDF files (*.pdf)</source>
        <translation>Archivos PDF (*.pdf)</translation>
    </message>
    <message>
        <source>Roll call</source>
        <translation>Pase de lista</translation>
    </message>
</context>
<context>
    <name>quillmere::ReportProgress</name>
    <message>
        <source>Reading device %1 of %2</source>
        <translation>Leyendo el dispositivo %1 de %2</translation>
    </message>
    <message>
        <source>
%1 events read so far</source>
        <translation>
%1 eventos leídos hasta ahora</translation>
    </message>
    <message>
        <source>Logging in ...</source>
        <translation>Iniciando la sesión ...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Report</source>
        <translation>Informe</translation>
    </message>
    <message>
        <source>Stopping ...</source>
        <translation>Deteniendo ...</translation>
    </message>
</context>
<context>
    <name>quillmere::AttendanceGridModel</name>
    <message>
        <source>(no user)</source>
        <translation>(sin usuario)</translation>
    </message>
    <message>
        <source>User Id</source>
        <translation>Id. usuario</translation>
    </message>
    <message>
        <source>Clock Type</source>
        <translation>Tipo</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nombre</translation>
    </message>
    <message>
        <source>Group</source>
        <translation>Grupo</translation>
    </message>
    <message>
        <source>Zone</source>
        <translation>Zona</translation>
    </message>
    <message>
        <source>Date/Time</source>
        <translation>Fecha/hora</translation>
    </message>
    <message>
        <source>Clock type: red in, green out, purple count</source>
        <translation>Tipo de fichaje: rojo entrada, verde salida, morado recuento</translation>
    </message>
    <message>
        <source>Show the User Id column</source>
        <translation>Mostrar la columna Id. usuario</translation>
    </message>
    <message>
        <source>Accounted for</source>
        <translation>Confirmado</translation>
    </message>
    <message>
        <source>Not accounted for</source>
        <translation>Sin confirmar</translation>
    </message>
    <message>
        <source>Accounted for, %1</source>
        <translation>Confirmado, %1</translation>
    </message>
    <message>
        <source>Accounted for (Space ticks the current row)</source>
        <translation>Confirmado (la barra espaciadora marca la fila actual)</translation>
    </message>
</context>
<context>
    <name>quillmere::DeviceBlock</name>
    <message>
        <source>DblClick = &quot;Edit&quot; Device Parameters<byte value="xd"/>
RightClick = Menu to &quot;Copy &amp; Paste&quot; Device Parameters</source>
        <translation>Doble clic = «Editar» los parámetros del dispositivo
Clic derecho = menú para «Copiar y pegar» los parámetros del dispositivo</translation>
    </message>
    <message>
        <source>&quot;Short Click&quot; to &quot;Change&quot; Start Date for the next reading from the device<byte value="xd"/>
&quot;Click &amp; Move&quot; to Drag&amp;Drop &quot;Start Date&quot; from on device to another</source>
        <translation>«Clic corto» para «cambiar» la fecha de inicio de la próxima lectura del dispositivo
«Clic y mover» para arrastrar la «fecha de inicio» de un dispositivo a otro</translation>
    </message>
    <message>
        <source>Device %1</source>
        <translation>Dispositivo %1</translation>
    </message>
    <message>
        <source>Read the punches of device %1</source>
        <translation>Leer los fichajes del dispositivo %1</translation>
    </message>
    <message>
        <source>Start reading date of device %1</source>
        <translation>Fecha de inicio de lectura del dispositivo %1</translation>
    </message>
    <message>
        <source>Enter or Space: edit the T&amp;A parameters; Ctrl+C, Ctrl+V: copy and paste them; F2: change the start date; Menu key: the Copy/Paste menu</source>
        <translation>Intro o Espacio: editar los parámetros de T&amp;A; Ctrl+C, Ctrl+V: copiarlos y pegarlos; F2: cambiar la fecha de inicio; tecla Menú: el menú Copiar/Pegar</translation>
    </message>
</context>
<context>
    <name>quillmere::DevicesTab</name>
    <message>
        <source>Copy</source>
        <translation>Copiar</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>Pegar</translation>
    </message>
    <message>
        <source>Reading the devices ...</source>
        <translation>Leyendo los dispositivos ...</translation>
    </message>
    <message>
        <source>Paste [%1]</source>
        <translation>Pegar [%1]</translation>
    </message>
</context>
<context>
    <name>quillmere::EventTypesBox</name>
    <message>
        <source>Punch Event Types</source>
        <translation>Tipos de eventos de fichaje</translation>
    </message>
    <message>
        <source>The events a report reads: tick the ones that are punches.</source>
        <translation>Los eventos que lee un informe: marque los que son fichajes.</translation>
    </message>
    <message>
        <source>Suggest</source>
        <translation>Sugerir</translation>
    </message>
    <message>
        <source>Tick the verify and identify successes</source>
        <translation>Marca las verificaciones e identificaciones correctas</translation>
    </message>
    <message>
        <source>None was chosen: the suggested ones are ticked and used. Tick the events that are punches.</source>
        <translation>No se había elegido ninguno: se marcan y se usan los sugeridos. Marque los eventos que son fichajes.</translation>
    </message>
    <message>
        <source>The server gave no event types: %1</source>
        <translation>El servidor no ha dado ningún tipo de evento: %1</translation>
    </message>
</context>
<context>
    <name>quillmere::BottomPanel</name>
    <message>
        <source>&gt;&gt; Aplicacio &gt;&gt;</source>
        <translation>&gt;&gt; Aplicación &gt;&gt;</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Conexión</translation>
    </message>
    <message>
        <source>Application settings</source>
        <translation>Configuración de la aplicación</translation>
    </message>
    <message>
        <source>Test</source>
        <translation>Prueba</translation>
    </message>
    <message>
        <source>User id</source>
        <translation>Id. de usuario</translation>
    </message>
    <message>
        <source>Attendance report</source>
        <translation>Informe de asistencia</translation>
    </message>
    <message>
        <source>Selected Language</source>
        <translation>Idioma seleccionado</translation>
    </message>
    <message>
        <source>Press &quot;right mouse button&quot; to Display the Help List</source>
        <translation>Pulse el «botón derecho del ratón» para mostrar la lista de ayuda</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Ayuda</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Configuración</translation>
    </message>
    <message>
        <source>Report</source>
        <translation>Informe</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Actualizar</translation>
    </message>
</context>
<context>
    <name>quillmere::SettingsFrame</name>
    <message>
        <source>The server presents a certificate that this computer does not trust.

Subject: %1
Issuer: %2
Valid: %3 - %4
SHA-256 public key: %5

Check these against the BioStar 2 server. Trust this server?</source>
        <translation>El servidor presenta un certificado en el que este equipo no confía.

Sujeto: %1
Emisor: %2
Validez: %3 - %4
Clave pública SHA-256: %5

Compruebe estos datos en el servidor BioStar 2. ¿Confiar en este servidor?</translation>
    </message>
    <message>
        <source>Protocol</source>
        <translation>Protocolo</translation>
    </message>
    <message>
        <source>IP</source>
        <translation>IP</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Puerto</translation>
    </message>
    <message>
        <source>T&amp;A Port</source>
        <translation>Puerto T&amp;A</translation>
    </message>
    <message>
        <source>User Id.:</source>
        <translation>Id. usuario:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Contraseña:</translation>
    </message>
    <message>
        <source>&lt;Admin. &apos;Login Id&apos;&gt;</source>
        <translation>&lt;«Login Id» del administrador&gt;</translation>
    </message>
    <message>
        <source>&lt;Admin. - &apos;Password&apos;&gt;</source>
        <translation>&lt;Contraseña del administrador&gt;</translation>
    </message>
    <message>
        <source>Show the password</source>
        <translation>Mostrar la contraseña</translation>
    </message>
    <message>
        <source>Try Biostar2 local API Login </source>
        <translation>Probar el inicio de sesión en la API local de Biostar2 </translation>
    </message>
    <message>
        <source>Back to the report with the stored connection (Esc)</source>
        <translation>Volver al informe con la conexión guardada (Esc)</translation>
    </message>
    <message>
        <source>Untrusted server certificate</source>
        <translation>Certificado del servidor no fiable</translation>
    </message>
    <message>
        <source>Testing the login ...</source>
        <translation>Probando el inicio de sesión ...</translation>
    </message>
    <message>
        <source>Hide the password</source>
        <translation>Ocultar la contraseña</translation>
    </message>
    <message>
        <source>Protocol HTTP</source>
        <translation>Protocolo HTTP</translation>
    </message>
    <message>
        <source>Protocol HTTPS</source>
        <translation>Protocolo HTTPS</translation>
    </message>
    <message>
        <source>Server address</source>
        <translation>Dirección del servidor</translation>
    </message>
    <message>
        <source>Server port</source>
        <translation>Puerto del servidor</translation>
    </message>
    <message>
        <source>T&amp;A port</source>
        <translation>Puerto T&amp;A</translation>
    </message>
    <message>
        <source>User Id.</source>
        <translation>Id. usuario</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Contraseña</translation>
    </message>
    <message>
        <source>Try the login</source>
        <translation>Probar el inicio de sesión</translation>
    </message>
    <message>
        <source>&amp;Back</source>
        <translation>&amp;Volver</translation>
    </message>
    <message>
        <source>BIOSTAR2 API COMMUNICATION</source>
        <translation>COMUNICACIÓN CON LA API DE BIOSTAR2</translation>
    </message>
    <message>
        <source>BIOSTAR2 API COMMUNICATION - UNAVAILABLE</source>
        <translation>COMUNICACIÓN CON LA API DE BIOSTAR2 - NO DISPONIBLE</translation>
    </message>
    <message>
        <source>Enter the address of the BioStar 2 server</source>
        <translation>Introduzca la dirección del servidor BioStar 2</translation>
    </message>
    <message>
        <source>&amp;Warden&apos;s board ...</source>
        <translation>&amp;Tablero de los responsables ...</translation>
    </message>
    <message>
        <source>The address, fingerprint and QR code of the board that quillmere-cli serve runs</source>
        <translation>La dirección, la huella y el código QR del tablero que ejecuta quillmere-cli serve</translation>
    </message>
</context>
<context>
    <name>quillmere::PresenceDialog</name>
    <message>
        <source>Presence on Date Time</source>
        <translation>Presencia en fecha y hora</translation>
    </message>
    <message>
        <source>Reading From</source>
        <translation>Lectura desde</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>Current presence</source>
        <translation>Presencia actual</translation>
    </message>
    <message>
        <source>Presence on</source>
        <translation>Presencia el</translation>
    </message>
    <message>
        <source>Read Events From -%1h </source>
        <translation>Leer los eventos de las últimas %1 h</translation>
    </message>
    <message>
        <source>Read Events From Today</source>
        <translation>Leer los eventos desde hoy</translation>
    </message>
    <message>
        <source>Read Events From Yesterday</source>
        <translation>Leer los eventos desde ayer</translation>
    </message>
    <message>
        <source>Read Events From %1 days</source>
        <translation>Leer los eventos desde %1 días</translation>
    </message>
    <message>
        <source>Current presence or a chosen moment</source>
        <translation>Presencia actual o en un momento elegido</translation>
    </message>
    <message>
        <source>Presence date</source>
        <translation>Fecha de presencia</translation>
    </message>
    <message>
        <source>Presence time</source>
        <translation>Hora de presencia</translation>
    </message>
</context>
<context>
    <name>quillmere::DeviceParametersDialog</name>
    <message>
        <source>Start Reading Date From</source>
        <translation>Fecha de inicio de la lectura</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Aviso</translation>
    </message>
    <message>
        <source>Changes made to the device configuration will be lost.<byte value="xd"/>
Are you sure?</source>
        <translation>Se perderán los cambios hechos en la configuración del dispositivo.
¿Está seguro?</translation>
    </message>
    <message>
        <source>T&amp;A Label</source>
        <translation>Etiq. T&amp;A</translation>
    </message>
    <message>
        <source>Not Use</source>
        <translation>Sin uso</translation>
    </message>
    <message>
        <source>By User</source>
        <translation>Por usuario</translation>
    </message>
    <message>
        <source>By Schedule</source>
        <translation>Por horario</translation>
    </message>
    <message>
        <source>Last Choice</source>
        <translation>Última elección</translation>
    </message>
    <message>
        <source>Fixed</source>
        <translation>Fijo</translation>
    </message>
    <message>
        <source>Required:</source>
        <translation>Obligatorio:</translation>
    </message>
    <message>
        <source>Code </source>
        <translation>Código </translation>
    </message>
    <message>
        <source>T&amp;A to Quillmere</source>
        <translation>T&amp;A a Quillmere</translation>
    </message>
    <message>
        <source>Add &quot;Location&quot; to Quillmere</source>
        <translation>Añadir «Ubicación» a Quillmere</translation>
    </message>
    <message>
        <source>T&amp;A mode</source>
        <translation>Modo T&amp;A</translation>
    </message>
    <message>
        <source>T&amp;A key required</source>
        <translation>Tecla T&amp;A obligatoria</translation>
    </message>
    <message>
        <source>Fixed T&amp;A key</source>
        <translation>Tecla T&amp;A fija</translation>
    </message>
    <message>
        <source>Label of T&amp;A key %1</source>
        <translation>Etiqueta de la tecla T&amp;A %1</translation>
    </message>
    <message>
        <source>Clock type of T&amp;A key %1</source>
        <translation>Tipo de fichaje de la tecla T&amp;A %1</translation>
    </message>
    <message>
        <source>Zone of T&amp;A key %1</source>
        <translation>Zona de la tecla T&amp;A %1</translation>
    </message>
    <message>
        <source>&lt;no use&gt;</source>
        <translation>&lt;sin uso&gt;</translation>
    </message>
    <message>
        <source>In</source>
        <translation>Entrada</translation>
    </message>
    <message>
        <source>Out</source>
        <translation>Salida</translation>
    </message>
    <message>
        <source>Count</source>
        <translation>Recuento</translation>
    </message>
</context>
<context>
    <name>quillmere::MainWindow</name>
    <message>
        <source>Devices to Punch</source>
        <translation>Dispositivos de fichaje</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Refrescar</translation>
    </message>
    <message>
        <source>Report Header</source>
        <translation>Encabezado del informe</translation>
    </message>
    <message>
        <source>Define Zones</source>
        <translation>Definir las zonas</translation>
    </message>
    <message>
        <source>Attendance Report</source>
        <translation>Informe de asistencia</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Conexión</translation>
    </message>
    <message>
        <source>Zone</source>
        <translation>Zona</translation>
    </message>
    <message>
        <source>Show the clock type %1</source>
        <translation>Mostrar el tipo de fichaje %1</translation>
    </message>
    <message>
        <source>(no zone)</source>
        <translation>(sin zona)</translation>
    </message>
    <message>
        <source>No clock type is ticked: tick in, out or count to run a report.</source>
        <translation>No hay ningún tipo de fichaje marcado: marque entrada, salida o recuento para obtener un informe.</translation>
    </message>
    <message>
        <source>No punch event type is chosen, so no punch can be read.
Choose them under &quot;Punch Event Types&quot; on the application-settings page (the second image below).</source>
        <translation>No se ha elegido ningún tipo de evento de fichaje, así que no se puede leer ningún fichaje.
Elíjalos en «Tipos de eventos de fichaje», en la página de configuración de la aplicación (la segunda imagen de abajo).</translation>
    </message>
    <message>
        <source>the last run was cancelled</source>
        <translation>la última lectura se ha cancelado</translation>
    </message>
    <message>
        <source>, %1 skipped</source>
        <translation>, %1 omitidos</translation>
    </message>
    <message>
        <source>&amp;Configuration Parameters</source>
        <translation>Parámetros de &amp;configuración</translation>
    </message>
    <message>
        <source>&amp;Devices to Punch</source>
        <translation>&amp;Dispositivos de fichaje</translation>
    </message>
    <message>
        <source>Define &amp;Zones</source>
        <translation>Definir las &amp;zonas</translation>
    </message>
    <message>
        <source>Muster points</source>
        <translation>Puntos de reunión</translation>
    </message>
    <message>
        <source>Uploaded late: stored at %1</source>
        <translation>Llegado tarde: guardado a las %1</translation>
    </message>
    <message>
        <source>Presence moment and events read</source>
        <translation>Momento de presencia y eventos leídos</translation>
    </message>
    <message>
        <source>&amp;Update Report</source>
        <translation>&amp;Actualizar informe</translation>
    </message>
    <message>
        <source>Update Report</source>
        <translation>Actualizar informe</translation>
    </message>
    <message>
        <source>Update Report by &amp;Group</source>
        <translation>Actualizar por &amp;grupos</translation>
    </message>
    <message>
        <source>Update Report by Group</source>
        <translation>Actualizar el informe por grupos</translation>
    </message>
    <message>
        <source>&amp;Export to PDF</source>
        <translation>&amp;Exportar a PDF</translation>
    </message>
    <message>
        <source>Export to PDF</source>
        <translation>Exportar a PDF</translation>
    </message>
    <message>
        <source>Export to PDF b&amp;y Group</source>
        <translation>PDF po&amp;r grupos</translation>
    </message>
    <message>
        <source>Export to PDF by Group</source>
        <translation>Exportar a PDF por grupos</translation>
    </message>
    <message>
        <source>State of the list</source>
        <translation>Estado de la lista</translation>
    </message>
    <message>
        <source>Who is present</source>
        <translation>Quién está presente</translation>
    </message>
    <message>
        <source>Count per zone and clock type</source>
        <translation>Recuento por zona y tipo de fichaje</translation>
    </message>
    <message>
        <source>Clock type: red in, green out, purple count</source>
        <translation>Tipo de fichaje: rojo entrada, verde salida, morado recuento</translation>
    </message>
    <message>
        <source>&amp;Upd.Rep. (#%1%2)</source>
        <translation>&amp;Act. inf. (#%1%2)</translation>
    </message>
    <message>
        <source>Upd.Rep. by &amp;Grp (#%1%2)</source>
        <translation>Act. por &amp;grupos (#%1%2)</translation>
    </message>
    <message>
        <source>now</source>
        <translation>ahora</translation>
    </message>
    <message>
        <source>the last run failed: %1</source>
        <translation>la última lectura ha fallado: %1</translation>
    </message>
    <message>
        <source>events from %1 until %2</source>
        <translation>eventos desde %1 hasta %2</translation>
    </message>
    <message>
        <source>%1; refreshing every %2 s: %3</source>
        <translation>%1; se actualiza cada %2 s: %3</translation>
    </message>
    <message>
        <source>No list: %1</source>
        <translation>Sin lista: %1</translation>
    </message>
    <message>
        <source>All Zones</source>
        <translation>Todas las zonas</translation>
    </message>
    <message>
        <source>&amp;Live list: refresh every</source>
        <translation>Lista en &amp;directo: actualizar cada</translation>
    </message>
    <message>
        <source> s</source>
        <translation> s</translation>
    </message>
    <message>
        <source>Seconds between two refreshes of the Live list</source>
        <translation>Segundos entre dos actualizaciones de la lista en directo</translation>
    </message>
    <message>
        <source>&amp;Live</source>
        <translation>En &amp;directo</translation>
    </message>
    <message>
        <source>Live: the list refreshes itself</source>
        <translation>En directo: la lista se actualiza sola</translation>
    </message>
    <message>
        <source>The list refreshes itself; the zone, presence and clock types are kept while it does</source>
        <translation>La lista se actualiza sola; la zona, la presencia y los tipos de marcaje se mantienen mientras tanto</translation>
    </message>
    <message>
        <source>Each person &amp;once</source>
        <translation>Cada persona &amp;una vez</translation>
    </message>
    <message>
        <source>Each person once, at their latest punch</source>
        <translation>Cada persona una vez, en su último marcaje</translation>
    </message>
    <message>
        <source>Each person once, at their latest punch in any zone</source>
        <translation>Cada persona una vez, en su último marcaje en cualquier zona</translation>
    </message>
    <message>
        <source>Start &amp;muster</source>
        <translation>&amp;Iniciar el pase de lista</translation>
    </message>
    <message>
        <source>Start muster</source>
        <translation>Iniciar el pase de lista</translation>
    </message>
    <message>
        <source>E&amp;nd muster</source>
        <translation>&amp;Terminar el pase de lista</translation>
    </message>
    <message>
        <source>End muster</source>
        <translation>Terminar el pase de lista</translation>
    </message>
    <message>
        <source>Roll call C&amp;SV</source>
        <translation>Lista C&amp;SV</translation>
    </message>
    <message>
        <source>Roll call as CSV</source>
        <translation>Pase de lista en CSV</translation>
    </message>
    <message>
        <source>&amp;Print roll call</source>
        <translation>Im&amp;primir la lista</translation>
    </message>
    <message>
        <source>Print the roll call</source>
        <translation>Imprimir el pase de lista</translation>
    </message>
    <message>
        <source>the last refresh failed: %1</source>
        <translation>la última actualización ha fallado: %1</translation>
    </message>
    <message>
        <source>End the muster of %1</source>
        <translation>Terminar el pase de lista de %1</translation>
    </message>
    <message>
        <source>End the muster of %1? Its roll call can no longer be changed.</source>
        <translation>¿Terminar el pase de lista de %1? Ya no se podrá cambiar.</translation>
    </message>
    <message>
        <source>Save the roll call as CSV</source>
        <translation>Guardar el pase de lista como CSV</translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation>Archivos CSV (*.csv)</translation>
    </message>
    <message>
        <source>&amp;Find:</source>
        <translation>&amp;Buscar:</translation>
    </message>
    <message>
        <source>name or user id (Ctrl+F)</source>
        <translation>nombre o id de usuario (Ctrl+F)</translation>
    </message>
    <message>
        <source>Find a person by name or user id</source>
        <translation>Buscar una persona por nombre o id de usuario</translation>
    </message>
    <message>
        <source>Show the rows of one zone</source>
        <translation>Mostrar las filas de una zona</translation>
    </message>
    <message>
        <source>Sor&amp;t by</source>
        <translation>Ordenar &amp;por</translation>
    </message>
    <message>
        <source>Sort by</source>
        <translation>Ordenar por</translation>
    </message>
    <message>
        <source>List order</source>
        <translation>Orden de la lista</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nombre</translation>
    </message>
    <message>
        <source>User Id</source>
        <translation>Id de usuario</translation>
    </message>
    <message>
        <source>Group</source>
        <translation>Grupo</translation>
    </message>
    <message>
        <source>Date/Time</source>
        <translation>Fecha/Hora</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Vista</translation>
    </message>
    <message>
        <source>View: the grid&apos;s columns</source>
        <translation>Vista: las columnas de la cuadrícula</translation>
    </message>
    <message>
        <source>Print the list shown, as of %1?
&quot;No&quot; reads the server again.</source>
        <translation>¿Imprimir la lista mostrada, de %1?
«No» vuelve a leer el servidor.</translation>
    </message>
    <message>
        <source>%1 in %2</source>
        <translation>%1 en %2</translation>
    </message>
    <message numerus="yes">
        <source>%n people</source>
        <translation>
            <numerusform>%n persona</numerusform>
            <numerusform>%n personas</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n zone rows</source>
        <translation>
            <numerusform>%n fila de zona</numerusform>
            <numerusform>%n filas de zona</numerusform>
        </translation>
    </message>
    <message>
        <source>Every zone</source>
        <translation>Todas las zonas</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>STALE: the list of %1 (%2, %3) is shown; %4</source>
        <translation>DESACTUALIZADA: se muestra la lista de %1 (%2, %3); %4</translation>
    </message>
    <message>
        <source>%1, as of %2 (%3)</source>
        <translation>%1, a fecha de %2 (%3)</translation>
    </message>
    <message>
        <source>%1, %2 unaccounted</source>
        <translation>%1, %2 sin confirmar</translation>
    </message>
    <message>
        <source>%1 unaccounted of %2 inside, %3 accounted</source>
        <translation>%1 sin confirmar de %2 dentro, %3 confirmadas</translation>
    </message>
    <message>
        <source>Una&amp;ccounted only</source>
        <translation>Solo los sin &amp;confirmar</translation>
    </message>
    <message>
        <source>Show only the people not accounted for</source>
        <translation>Mostrar solo las personas sin confirmar</translation>
    </message>
    <message>
        <source>Unaccounted first</source>
        <translation>Primero los sin confirmar</translation>
    </message>
    <message>
        <source>Muster count</source>
        <translation>Recuento del pase de lista</translation>
    </message>
</context>
<context>
    <name>quillmere::ZoneDialog</name>
    <message>
        <source>New / Rename Zone</source>
        <translation>Zona nueva / Renombrar zona</translation>
    </message>
    <message>
        <source>NEW ZONE / RENAME ZONE</source>
        <translation>ZONA NUEVA / RENOMBRAR ZONA</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Nombre:</translation>
    </message>
    <message>
        <source>&lt;zone name (# &quot; &apos; disabled)&gt;</source>
        <translation>&lt;nombre de la zona (sin # &quot; &apos;)&gt;</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Zone name</source>
        <translation>Nombre de la zona</translation>
    </message>
</context>
<context>
    <name>quillmere::ZonesTab</name>
    <message>
        <source>&quot;Press Right-Mouse-Button&quot; to Add, Edit or Delete Zones</source>
        <translation>«Pulse el botón derecho del ratón» para añadir, editar o eliminar zonas</translation>
    </message>
    <message>
        <source>Add Zone</source>
        <translation>Añadir zona</translation>
    </message>
    <message>
        <source>Edit Zone</source>
        <translation>Editar zona</translation>
    </message>
    <message>
        <source>Delete Zone</source>
        <translation>Eliminar zona</translation>
    </message>
    <message>
        <source>?</source>
        <translation>?</translation>
    </message>
    <message>
        <source>Delete the zone &quot;%1&quot;</source>
        <translation>¿Eliminar la zona «%1»</translation>
    </message>
    <message>
        <source> with its %1 sub-zone(s)</source>
        <translation> con sus %1 subzonas</translation>
    </message>
    <message>
        <source>, used by %1 T&amp;A key(s)</source>
        <translation>, usada por %1 teclas T&amp;A</translation>
    </message>
    <message>
        <source>Zone Name</source>
        <translation>Nombre de la zona</translation>
    </message>
    <message>
        <source>&amp;Add zone</source>
        <translation>&amp;Añadir zona</translation>
    </message>
    <message>
        <source>Adds a top zone; the Menu key (Shift+F10) on a zone opens its menu</source>
        <translation>Añade una zona principal; la tecla Menú (Mayús+F10) sobre una zona abre su menú</translation>
    </message>
</context>
<context>
    <name>quillmere::BoardDialog</name>
    <message>
        <source>Warden&apos;s board</source>
        <translation>Tablero de los responsables</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Cerrar</translation>
    </message>
    <message>
        <source>Asking the warden&apos;s board whether it runs ...</source>
        <translation>Preguntando al tablero de los responsables si funciona ...</translation>
    </message>
    <message>
        <source>The warden&apos;s board runs at this address; a warden&apos;s phone can scan the code.</source>
        <translation>El tablero de los responsables funciona en esta dirección; el teléfono de un responsable puede escanear el código.</translation>
    </message>
    <message>
        <source>Certificate SHA-256:</source>
        <translation>SHA-256 del certificado:</translation>
    </message>
    <message>
        <source>The warden&apos;s board is not running. Start it with quillmere-cli serve</source>
        <translation>El tablero de los responsables no funciona. Inícielo con quillmere-cli serve</translation>
    </message>
</context>
<context>
    <name>quillmere::MusterPointsBox</name>
    <message>
        <source>Muster points</source>
        <translation>Puntos de reunión</translation>
    </message>
    <message>
        <source>Device id</source>
        <translation>Id. del dispositivo</translation>
    </message>
    <message>
        <source>Device id of the muster point</source>
        <translation>Id. del dispositivo del punto de reunión</translation>
    </message>
    <message>
        <source>any key</source>
        <translation>cualquier tecla</translation>
    </message>
    <message>
        <source>T&amp;A key of the muster point</source>
        <translation>Tecla T&amp;A del punto de reunión</translation>
    </message>
    <message>
        <source>Group (empty: everyone)</source>
        <translation>Grupo (vacío: todos)</translation>
    </message>
    <message>
        <source>User group of the muster point</source>
        <translation>Grupo de usuarios del punto de reunión</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Añadir</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Quitar</translation>
    </message>
    <message>
        <source>During a muster a punch at a muster point marks the person safe; the device must take part in reports.</source>
        <translation>Durante un recuento, un marcaje en un punto de reunión marca a la persona como segura; el dispositivo debe formar parte de los informes.</translation>
    </message>
</context>
</TS>
