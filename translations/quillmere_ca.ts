<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ca">
<context>
    <name>quillmere::ClockType</name>
    <message>
        <source>in</source>
        <translation>entrada</translation>
    </message>
    <message>
        <source>out</source>
        <translation>sortida</translation>
    </message>
    <message>
        <source>count</source>
        <translation>recompte</translation>
    </message>
</context>
<context>
    <name>quillmere::ReportPreview</name>
    <message>
        <source>Presence report</source>
        <translation>Informe de presència</translation>
    </message>
    <message>
        <source>Save as PDF</source>
        <translation>Desa com a PDF</translation>
    </message>
    <message>
        <source>Save the report as a PDF file</source>
        <translation>Desa l&apos;informe en un fitxer PDF</translation>
    </message>
    <message>
        <source>Save the report as PDF</source>
        <translation>Desa l&apos;informe com a PDF</translation>
    </message>
    <message>
        <source>PDF files (*.pdf)</source>
        <translation>Fitxers PDF (*.pdf)</translation>
    </message>
    <message>
        <source>Roll call</source>
        <translation>Pas de llista</translation>
    </message>
</context>
<context>
    <name>quillmere::ReportProgress</name>
    <message>
        <source>Reading device %1 of %2</source>
        <translation>S&apos;està llegint el dispositiu %1 de %2</translation>
    </message>
    <message>
        <source>
%1 events read so far</source>
        <translation>
%1 esdeveniments llegits fins ara</translation>
    </message>
    <message>
        <source>Logging in ...</source>
        <translation>S&apos;està iniciant la sessió ...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel·la</translation>
    </message>
    <message>
        <source>Report</source>
        <translation>Informe</translation>
    </message>
    <message>
        <source>Stopping ...</source>
        <translation>S&apos;està aturant ...</translation>
    </message>
</context>
<context>
    <name>quillmere::AttendanceGridModel</name>
    <message>
        <source>(no user)</source>
        <translation>(sense usuari)</translation>
    </message>
    <message>
        <source>User Id</source>
        <translation>Id. usuari</translation>
    </message>
    <message>
        <source>Clock Type</source>
        <translation>Tipus</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nom</translation>
    </message>
    <message>
        <source>Group</source>
        <translation>Grup</translation>
    </message>
    <message>
        <source>Zone</source>
        <translation>Zona</translation>
    </message>
    <message>
        <source>Date/Time</source>
        <translation>Data/hora</translation>
    </message>
    <message>
        <source>Clock type: red in, green out, purple count</source>
        <translation>Tipus de marcatge: vermell entrada, verd sortida, lila recompte</translation>
    </message>
    <message>
        <source>Show the User Id column</source>
        <translation>Mostra la columna Id. usuari</translation>
    </message>
    <message>
        <source>Accounted for</source>
        <translation>Confirmat</translation>
    </message>
    <message>
        <source>Not accounted for</source>
        <translation>Sense confirmar</translation>
    </message>
    <message>
        <source>Accounted for, %1</source>
        <translation>Confirmat, %1</translation>
    </message>
    <message>
        <source>Accounted for (Space ticks the current row)</source>
        <translation>Confirmat (l&apos;espai marca la fila actual)</translation>
    </message>
</context>
<context>
    <name>quillmere::DeviceBlock</name>
    <message>
        <source>DblClick = &quot;Edit&quot; Device Parameters<byte value="xd"/>
RightClick = Menu to &quot;Copy &amp; Paste&quot; Device Parameters</source>
        <translation>Doble clic = «Editar» els paràmetres del dispositiu
Clic dret = menú per «Copiar i enganxar» els paràmetres del dispositiu</translation>
    </message>
    <message>
        <source>&quot;Short Click&quot; to &quot;Change&quot; Start Date for the next reading from the device<byte value="xd"/>
&quot;Click &amp; Move&quot; to Drag&amp;Drop &quot;Start Date&quot; from on device to another</source>
        <translation>«Clic curt» per «canviar» la data d&apos;inici de la propera lectura del dispositiu
«Clic i moure» per arrossegar la «data d&apos;inici» d&apos;un dispositiu a un altre</translation>
    </message>
    <message>
        <source>Device %1</source>
        <translation>Dispositiu %1</translation>
    </message>
    <message>
        <source>Read the punches of device %1</source>
        <translation>Llegeix els marcatges del dispositiu %1</translation>
    </message>
    <message>
        <source>Start reading date of device %1</source>
        <translation>Data d&apos;inici de lectura del dispositiu %1</translation>
    </message>
    <message>
        <source>Enter or Space: edit the T&amp;A parameters; Ctrl+C, Ctrl+V: copy and paste them; F2: change the start date; Menu key: the Copy/Paste menu</source>
        <translation>Retorn o Espai: edita els paràmetres de T&amp;A; Ctrl+C, Ctrl+V: copia&apos;ls i enganxa&apos;ls; F2: canvia la data d&apos;inici; tecla Menú: el menú Copia/Enganxa</translation>
    </message>
</context>
<context>
    <name>quillmere::DevicesTab</name>
    <message>
        <source>Copy</source>
        <translation>Copia</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>Enganxa</translation>
    </message>
    <message>
        <source>Reading the devices ...</source>
        <translation>S&apos;estan llegint els dispositius ...</translation>
    </message>
    <message>
        <source>Paste [%1]</source>
        <translation>Enganxa [%1]</translation>
    </message>
</context>
<context>
    <name>quillmere::EventTypesBox</name>
    <message>
        <source>Punch Event Types</source>
        <translation>Tipus d&apos;esdeveniments de marcatge</translation>
    </message>
    <message>
        <source>The events a report reads: tick the ones that are punches.</source>
        <translation>Els esdeveniments que llegeix un informe: marqueu els que són marcatges.</translation>
    </message>
    <message>
        <source>Suggest</source>
        <translation>Suggereix</translation>
    </message>
    <message>
        <source>Tick the verify and identify successes</source>
        <translation>Marca les verificacions i identificacions correctes</translation>
    </message>
    <message>
        <source>None was chosen: the suggested ones are ticked and used. Tick the events that are punches.</source>
        <translation>No se n&apos;havia triat cap: es marquen i s&apos;usen els suggerits. Marqueu els esdeveniments que són marcatges.</translation>
    </message>
    <message>
        <source>The server gave no event types: %1</source>
        <translation>El servidor no ha donat cap tipus d&apos;esdeveniment: %1</translation>
    </message>
</context>
<context>
    <name>quillmere::BottomPanel</name>
    <message>
        <source>&gt;&gt; Aplicacio &gt;&gt;</source>
        <translation>&gt;&gt; Aplicació &gt;&gt;</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Connexió</translation>
    </message>
    <message>
        <source>Application settings</source>
        <translation>Configuració de l&apos;aplicació</translation>
    </message>
    <message>
        <source>Test</source>
        <translation>Prova</translation>
    </message>
    <message>
        <source>User id</source>
        <translation>Id. d&apos;usuari</translation>
    </message>
    <message>
        <source>Attendance report</source>
        <translation>Informe d&apos;assistència</translation>
    </message>
    <message>
        <source>Selected Language</source>
        <translation>Idioma seleccionat</translation>
    </message>
    <message>
        <source>Press &quot;right mouse button&quot; to Display the Help List</source>
        <translation>Premeu el «botó dret del ratolí» per mostrar la llista d&apos;ajuda</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Ajuda</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Configuració</translation>
    </message>
    <message>
        <source>Report</source>
        <translation>Informe</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Actualitza</translation>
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
        <translation>El servidor presenta un certificat en què aquest ordinador no confia.

Subjecte: %1
Emissor: %2
Validesa: %3 - %4
Clau pública SHA-256: %5

Comproveu aquestes dades al servidor BioStar 2. Voleu confiar en aquest servidor?</translation>
    </message>
    <message>
        <source>Protocol</source>
        <translation>Protocol</translation>
    </message>
    <message>
        <source>IP</source>
        <translation>IP</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>T&amp;A Port</source>
        <translation>Port T&amp;A</translation>
    </message>
    <message>
        <source>User Id.:</source>
        <translation>Id. usuari:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Contrasenya:</translation>
    </message>
    <message>
        <source>&lt;Admin. &apos;Login Id&apos;&gt;</source>
        <translation>&lt;«Login Id» de l&apos;administrador&gt;</translation>
    </message>
    <message>
        <source>&lt;Admin. - &apos;Password&apos;&gt;</source>
        <translation>&lt;Contrasenya de l&apos;administrador&gt;</translation>
    </message>
    <message>
        <source>Show the password</source>
        <translation>Mostra la contrasenya</translation>
    </message>
    <message>
        <source>Try Biostar2 local API Login </source>
        <translation>Prova l&apos;inici de sessió a l&apos;API local de Biostar2 </translation>
    </message>
    <message>
        <source>Back to the report with the stored connection (Esc)</source>
        <translation>Torna a l&apos;informe amb la connexió desada (Esc)</translation>
    </message>
    <message>
        <source>Untrusted server certificate</source>
        <translation>Certificat del servidor no fiable</translation>
    </message>
    <message>
        <source>Testing the login ...</source>
        <translation>S&apos;està provant l&apos;inici de sessió ...</translation>
    </message>
    <message>
        <source>Hide the password</source>
        <translation>Amaga la contrasenya</translation>
    </message>
    <message>
        <source>Protocol HTTP</source>
        <translation>Protocol HTTP</translation>
    </message>
    <message>
        <source>Protocol HTTPS</source>
        <translation>Protocol HTTPS</translation>
    </message>
    <message>
        <source>Server address</source>
        <translation>Adreça del servidor</translation>
    </message>
    <message>
        <source>Server port</source>
        <translation>Port del servidor</translation>
    </message>
    <message>
        <source>T&amp;A port</source>
        <translation>Port T&amp;A</translation>
    </message>
    <message>
        <source>User Id.</source>
        <translation>Id. usuari</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Contrasenya</translation>
    </message>
    <message>
        <source>Try the login</source>
        <translation>Prova l&apos;inici de sessió</translation>
    </message>
    <message>
        <source>&amp;Back</source>
        <translation>&amp;Enrere</translation>
    </message>
    <message>
        <source>BIOSTAR2 API COMMUNICATION</source>
        <translation>COMUNICACIÓ AMB L&apos;API DE BIOSTAR2</translation>
    </message>
    <message>
        <source>BIOSTAR2 API COMMUNICATION - UNAVAILABLE</source>
        <translation>COMUNICACIÓ AMB L&apos;API DE BIOSTAR2 - NO DISPONIBLE</translation>
    </message>
    <message>
        <source>Enter the address of the BioStar 2 server</source>
        <translation>Introduïu l&apos;adreça del servidor BioStar 2</translation>
    </message>
    <message>
        <source>&amp;Warden&apos;s board ...</source>
        <translation>&amp;Tauler dels responsables ...</translation>
    </message>
    <message>
        <source>The address, fingerprint and QR code of the board that quillmere-cli serve runs</source>
        <translation>L&apos;adreça, l&apos;empremta i el codi QR del tauler que executa quillmere-cli serve</translation>
    </message>
</context>
<context>
    <name>quillmere::PresenceDialog</name>
    <message>
        <source>Presence on Date Time</source>
        <translation>Presència en data i hora</translation>
    </message>
    <message>
        <source>Reading From</source>
        <translation>Lectura des de</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>D&apos;acord</translation>
    </message>
    <message>
        <source>Current presence</source>
        <translation>Presència actual</translation>
    </message>
    <message>
        <source>Presence on</source>
        <translation>Presència el</translation>
    </message>
    <message>
        <source>Read Events From -%1h </source>
        <translation>Llegeix els esdeveniments de les últimes %1 h</translation>
    </message>
    <message>
        <source>Read Events From Today</source>
        <translation>Llegeix els esdeveniments des d&apos;avui</translation>
    </message>
    <message>
        <source>Read Events From Yesterday</source>
        <translation>Llegeix els esdeveniments des d&apos;ahir</translation>
    </message>
    <message>
        <source>Read Events From %1 days</source>
        <translation>Llegeix els esdeveniments des de %1 dies</translation>
    </message>
    <message>
        <source>Current presence or a chosen moment</source>
        <translation>Presència actual o en un moment triat</translation>
    </message>
    <message>
        <source>Presence date</source>
        <translation>Data de presència</translation>
    </message>
    <message>
        <source>Presence time</source>
        <translation>Hora de presència</translation>
    </message>
</context>
<context>
    <name>quillmere::DeviceParametersDialog</name>
    <message>
        <source>Start Reading Date From</source>
        <translation>Data d&apos;inici de la lectura</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>D&apos;acord</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>D&apos;acord</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel·la</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Avís</translation>
    </message>
    <message>
        <source>Changes made to the device configuration will be lost.<byte value="xd"/>
Are you sure?</source>
        <translation>Es perdran els canvis fets a la configuració del dispositiu.
N&apos;esteu segur?</translation>
    </message>
    <message>
        <source>T&amp;A Label</source>
        <translation>Etiq. T&amp;A</translation>
    </message>
    <message>
        <source>Not Use</source>
        <translation>Sense ús</translation>
    </message>
    <message>
        <source>By User</source>
        <translation>Per usuari</translation>
    </message>
    <message>
        <source>By Schedule</source>
        <translation>Per horari</translation>
    </message>
    <message>
        <source>Last Choice</source>
        <translation>Última tria</translation>
    </message>
    <message>
        <source>Fixed</source>
        <translation>Fix</translation>
    </message>
    <message>
        <source>Required:</source>
        <translation>Obligatori:</translation>
    </message>
    <message>
        <source>Code </source>
        <translation>Codi </translation>
    </message>
    <message>
        <source>T&amp;A to Quillmere</source>
        <translation>T&amp;A a Quillmere</translation>
    </message>
    <message>
        <source>Add &quot;Location&quot; to Quillmere</source>
        <translation>Afegeix «Ubicació» a Quillmere</translation>
    </message>
    <message>
        <source>T&amp;A mode</source>
        <translation>Mode T&amp;A</translation>
    </message>
    <message>
        <source>T&amp;A key required</source>
        <translation>Tecla T&amp;A obligatòria</translation>
    </message>
    <message>
        <source>Fixed T&amp;A key</source>
        <translation>Tecla T&amp;A fixa</translation>
    </message>
    <message>
        <source>Label of T&amp;A key %1</source>
        <translation>Etiqueta de la tecla T&amp;A %1</translation>
    </message>
    <message>
        <source>Clock type of T&amp;A key %1</source>
        <translation>Tipus de marcatge de la tecla T&amp;A %1</translation>
    </message>
    <message>
        <source>Zone of T&amp;A key %1</source>
        <translation>Zona de la tecla T&amp;A %1</translation>
    </message>
    <message>
        <source>&lt;no use&gt;</source>
        <translation>&lt;sense ús&gt;</translation>
    </message>
    <message>
        <source>In</source>
        <translation>Entrada</translation>
    </message>
    <message>
        <source>Out</source>
        <translation>Sortida</translation>
    </message>
    <message>
        <source>Count</source>
        <translation>Recompte</translation>
    </message>
</context>
<context>
    <name>quillmere::MainWindow</name>
    <message>
        <source>Devices to Punch</source>
        <translation>Dispositius de marcatge</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Refresca</translation>
    </message>
    <message>
        <source>Report Header</source>
        <translation>Capçalera de l&apos;informe</translation>
    </message>
    <message>
        <source>Define Zones</source>
        <translation>Defineix les zones</translation>
    </message>
    <message>
        <source>Attendance Report</source>
        <translation>Informe d&apos;assistència</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Connexió</translation>
    </message>
    <message>
        <source>Zone</source>
        <translation>Zona</translation>
    </message>
    <message>
        <source>Show the clock type %1</source>
        <translation>Mostra el tipus de marcatge %1</translation>
    </message>
    <message>
        <source>(no zone)</source>
        <translation>(sense zona)</translation>
    </message>
    <message>
        <source>No clock type is ticked: tick in, out or count to run a report.</source>
        <translation>No hi ha cap tipus de marcatge marcat: marqueu entrada, sortida o recompte per fer un informe.</translation>
    </message>
    <message>
        <source>No punch event type is chosen, so no punch can be read.
Choose them under &quot;Punch Event Types&quot; on the application-settings page (the second image below).</source>
        <translation>No s&apos;ha triat cap tipus d&apos;esdeveniment de marcatge, així que no es pot llegir cap marcatge.
Trieu-los a «Tipus d&apos;esdeveniments de marcatge», a la pàgina de configuració de l&apos;aplicació (la segona imatge de sota).</translation>
    </message>
    <message>
        <source>the last run was cancelled</source>
        <translation>l&apos;última lectura s&apos;ha cancel·lat</translation>
    </message>
    <message>
        <source>, %1 skipped</source>
        <translation>, %1 omesos</translation>
    </message>
    <message>
        <source>&amp;Configuration Parameters</source>
        <translation>Paràmetres de &amp;configuració</translation>
    </message>
    <message>
        <source>&amp;Devices to Punch</source>
        <translation>&amp;Dispositius de marcatge</translation>
    </message>
    <message>
        <source>Define &amp;Zones</source>
        <translation>Defineix les &amp;zones</translation>
    </message>
    <message>
        <source>Muster points</source>
        <translation>Punts de reunió</translation>
    </message>
    <message>
        <source>Uploaded late: stored at %1</source>
        <translation>Arribat tard: desat a les %1</translation>
    </message>
    <message>
        <source>Presence moment and events read</source>
        <translation>Moment de presència i esdeveniments llegits</translation>
    </message>
    <message>
        <source>&amp;Update Report</source>
        <translation>&amp;Actualitza l&apos;informe</translation>
    </message>
    <message>
        <source>Update Report</source>
        <translation>Actualitza l&apos;informe</translation>
    </message>
    <message>
        <source>Update Report by &amp;Group</source>
        <translation>Actualitza per &amp;grups</translation>
    </message>
    <message>
        <source>Update Report by Group</source>
        <translation>Actualitza l&apos;informe per grups</translation>
    </message>
    <message>
        <source>&amp;Export to PDF</source>
        <translation>&amp;Exporta a PDF</translation>
    </message>
    <message>
        <source>Export to PDF</source>
        <translation>Exporta a PDF</translation>
    </message>
    <message>
        <source>Export to PDF b&amp;y Group</source>
        <translation>PDF pe&amp;r grups</translation>
    </message>
    <message>
        <source>Export to PDF by Group</source>
        <translation>Exporta a PDF per grups</translation>
    </message>
    <message>
        <source>State of the list</source>
        <translation>Estat de la llista</translation>
    </message>
    <message>
        <source>Who is present</source>
        <translation>Qui és present</translation>
    </message>
    <message>
        <source>Count per zone and clock type</source>
        <translation>Recompte per zona i tipus de marcatge</translation>
    </message>
    <message>
        <source>Clock type: red in, green out, purple count</source>
        <translation>Tipus de marcatge: vermell entrada, verd sortida, lila recompte</translation>
    </message>
    <message>
        <source>&amp;Upd.Rep. (#%1%2)</source>
        <translation>&amp;Act. inf. (#%1%2)</translation>
    </message>
    <message>
        <source>Upd.Rep. by &amp;Grp (#%1%2)</source>
        <translation>Act. per &amp;grups (#%1%2)</translation>
    </message>
    <message>
        <source>now</source>
        <translation>ara</translation>
    </message>
    <message>
        <source>the last run failed: %1</source>
        <translation>l&apos;última lectura ha fallat: %1</translation>
    </message>
    <message>
        <source>events from %1 until %2</source>
        <translation>esdeveniments des de %1 fins a %2</translation>
    </message>
    <message>
        <source>%1; refreshing every %2 s: %3</source>
        <translation>%1; s&apos;actualitza cada %2 s: %3</translation>
    </message>
    <message>
        <source>No list: %1</source>
        <translation>Sense llista: %1</translation>
    </message>
    <message>
        <source>All Zones</source>
        <translation>Totes les zones</translation>
    </message>
    <message>
        <source>&amp;Live list: refresh every</source>
        <translation>Llista en &amp;directe: actualitza cada</translation>
    </message>
    <message>
        <source> s</source>
        <translation> s</translation>
    </message>
    <message>
        <source>Seconds between two refreshes of the Live list</source>
        <translation>Segons entre dues actualitzacions de la llista en directe</translation>
    </message>
    <message>
        <source>&amp;Live</source>
        <translation>En &amp;directe</translation>
    </message>
    <message>
        <source>Live: the list refreshes itself</source>
        <translation>En directe: la llista s&apos;actualitza sola</translation>
    </message>
    <message>
        <source>The list refreshes itself; the zone, presence and clock types are kept while it does</source>
        <translation>La llista s&apos;actualitza sola; la zona, la presència i els tipus de marcatge es mantenen mentrestant</translation>
    </message>
    <message>
        <source>Each person &amp;once</source>
        <translation>Cada persona &amp;una vegada</translation>
    </message>
    <message>
        <source>Each person once, at their latest punch</source>
        <translation>Cada persona una vegada, al seu darrer marcatge</translation>
    </message>
    <message>
        <source>Each person once, at their latest punch in any zone</source>
        <translation>Cada persona una vegada, al seu darrer marcatge en qualsevol zona</translation>
    </message>
    <message>
        <source>Start &amp;muster</source>
        <translation>&amp;Inicia el pas de llista</translation>
    </message>
    <message>
        <source>Start muster</source>
        <translation>Inicia el pas de llista</translation>
    </message>
    <message>
        <source>E&amp;nd muster</source>
        <translation>Aca&amp;ba el pas de llista</translation>
    </message>
    <message>
        <source>End muster</source>
        <translation>Acaba el pas de llista</translation>
    </message>
    <message>
        <source>Roll call C&amp;SV</source>
        <translation>Llista C&amp;SV</translation>
    </message>
    <message>
        <source>Roll call as CSV</source>
        <translation>Pas de llista en CSV</translation>
    </message>
    <message>
        <source>&amp;Print roll call</source>
        <translation>Im&amp;primeix la llista</translation>
    </message>
    <message>
        <source>Print the roll call</source>
        <translation>Imprimeix el pas de llista</translation>
    </message>
    <message>
        <source>the last refresh failed: %1</source>
        <translation>l&apos;última actualització ha fallat: %1</translation>
    </message>
    <message>
        <source>End the muster of %1</source>
        <translation>Acaba el pas de llista de %1</translation>
    </message>
    <message>
        <source>End the muster of %1? Its roll call can no longer be changed.</source>
        <translation>Voleu acabar el pas de llista de %1? Ja no es podrà canviar.</translation>
    </message>
    <message>
        <source>Save the roll call as CSV</source>
        <translation>Desa el pas de llista com a CSV</translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation>Fitxers CSV (*.csv)</translation>
    </message>
    <message>
        <source>&amp;Find:</source>
        <translation>&amp;Cerca:</translation>
    </message>
    <message>
        <source>name or user id (Ctrl+F)</source>
        <translation>nom o id d&apos;usuari (Ctrl+F)</translation>
    </message>
    <message>
        <source>Find a person by name or user id</source>
        <translation>Cerca una persona pel nom o l&apos;id d&apos;usuari</translation>
    </message>
    <message>
        <source>Show the rows of one zone</source>
        <translation>Mostra les files d&apos;una zona</translation>
    </message>
    <message>
        <source>Sor&amp;t by</source>
        <translation>Ordena &amp;per</translation>
    </message>
    <message>
        <source>Sort by</source>
        <translation>Ordena per</translation>
    </message>
    <message>
        <source>List order</source>
        <translation>Ordre de la llista</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nom</translation>
    </message>
    <message>
        <source>User Id</source>
        <translation>Id d&apos;usuari</translation>
    </message>
    <message>
        <source>Group</source>
        <translation>Grup</translation>
    </message>
    <message>
        <source>Date/Time</source>
        <translation>Data/Hora</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Visualització</translation>
    </message>
    <message>
        <source>View: the grid&apos;s columns</source>
        <translation>Visualització: les columnes de la graella</translation>
    </message>
    <message>
        <source>Print the list shown, as of %1?
&quot;No&quot; reads the server again.</source>
        <translation>Voleu imprimir la llista que es mostra, de %1?
«No» torna a llegir el servidor.</translation>
    </message>
    <message>
        <source>%1 in %2</source>
        <translation>%1 en %2</translation>
    </message>
    <message numerus="yes">
        <source>%n people</source>
        <translation>
            <numerusform>%n persona</numerusform>
            <numerusform>%n persones</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n zone rows</source>
        <translation>
            <numerusform>%n fila de zona</numerusform>
            <numerusform>%n files de zona</numerusform>
        </translation>
    </message>
    <message>
        <source>Every zone</source>
        <translation>Totes les zones</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>STALE: the list of %1 (%2, %3) is shown; %4</source>
        <translation>DESACTUALITZADA: es mostra la llista de %1 (%2, %3); %4</translation>
    </message>
    <message>
        <source>%1, as of %2 (%3)</source>
        <translation>%1, a data de %2 (%3)</translation>
    </message>
    <message>
        <source>%1, %2 unaccounted</source>
        <translation>%1, %2 sense confirmar</translation>
    </message>
    <message>
        <source>%1 unaccounted of %2 inside, %3 accounted</source>
        <translation>%1 sense confirmar de %2 a dins, %3 confirmades</translation>
    </message>
    <message>
        <source>Una&amp;ccounted only</source>
        <translation>Només els sense &amp;confirmar</translation>
    </message>
    <message>
        <source>Show only the people not accounted for</source>
        <translation>Mostra només les persones sense confirmar</translation>
    </message>
    <message>
        <source>Unaccounted first</source>
        <translation>Primer els sense confirmar</translation>
    </message>
    <message>
        <source>Muster count</source>
        <translation>Recompte del pas de llista</translation>
    </message>
</context>
<context>
    <name>quillmere::ZoneDialog</name>
    <message>
        <source>New / Rename Zone</source>
        <translation>Zona nova / Reanomena la zona</translation>
    </message>
    <message>
        <source>NEW ZONE / RENAME ZONE</source>
        <translation>ZONA NOVA / REANOMENA LA ZONA</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Nom:</translation>
    </message>
    <message>
        <source>&lt;zone name (# &quot; &apos; disabled)&gt;</source>
        <translation>&lt;nom de la zona (sense # &quot; &apos;)&gt;</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>D&apos;acord</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel·la</translation>
    </message>
    <message>
        <source>Zone name</source>
        <translation>Nom de la zona</translation>
    </message>
</context>
<context>
    <name>quillmere::ZonesTab</name>
    <message>
        <source>&quot;Press Right-Mouse-Button&quot; to Add, Edit or Delete Zones</source>
        <translation>«Premeu el botó dret del ratolí» per afegir, editar o suprimir zones</translation>
    </message>
    <message>
        <source>Add Zone</source>
        <translation>Afegeix una zona</translation>
    </message>
    <message>
        <source>Edit Zone</source>
        <translation>Edita la zona</translation>
    </message>
    <message>
        <source>Delete Zone</source>
        <translation>Suprimeix la zona</translation>
    </message>
    <message>
        <source>?</source>
        <translation>?</translation>
    </message>
    <message>
        <source>Delete the zone &quot;%1&quot;</source>
        <translation>Voleu suprimir la zona «%1»</translation>
    </message>
    <message>
        <source> with its %1 sub-zone(s)</source>
        <translation> amb les seves %1 subzones</translation>
    </message>
    <message>
        <source>, used by %1 T&amp;A key(s)</source>
        <translation>, usada per %1 tecles T&amp;A</translation>
    </message>
    <message>
        <source>Zone Name</source>
        <translation>Nom de la zona</translation>
    </message>
    <message>
        <source>&amp;Add zone</source>
        <translation>&amp;Afegeix una zona</translation>
    </message>
    <message>
        <source>Adds a top zone; the Menu key (Shift+F10) on a zone opens its menu</source>
        <translation>Afegeix una zona principal; la tecla Menú (Maj+F10) sobre una zona n&apos;obre el menú</translation>
    </message>
</context>
<context>
    <name>quillmere::BoardDialog</name>
    <message>
        <source>Warden&apos;s board</source>
        <translation>Tauler dels responsables</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Tanca</translation>
    </message>
    <message>
        <source>Asking the warden&apos;s board whether it runs ...</source>
        <translation>S&apos;està preguntant al tauler dels responsables si funciona ...</translation>
    </message>
    <message>
        <source>The warden&apos;s board runs at this address; a warden&apos;s phone can scan the code.</source>
        <translation>El tauler dels responsables funciona en aquesta adreça; el telèfon d&apos;un responsable pot escanejar el codi.</translation>
    </message>
    <message>
        <source>Certificate SHA-256:</source>
        <translation>SHA-256 del certificat:</translation>
    </message>
    <message>
        <source>The warden&apos;s board is not running. Start it with quillmere-cli serve</source>
        <translation>El tauler dels responsables no funciona. Engegueu-lo amb quillmere-cli serve</translation>
    </message>
</context>
<context>
    <name>quillmere::MusterPointsBox</name>
    <message>
        <source>Muster points</source>
        <translation>Punts de reunió</translation>
    </message>
    <message>
        <source>Device id</source>
        <translation>Id. del dispositiu</translation>
    </message>
    <message>
        <source>Device id of the muster point</source>
        <translation>Id. del dispositiu del punt de reunió</translation>
    </message>
    <message>
        <source>any key</source>
        <translation>qualsevol tecla</translation>
    </message>
    <message>
        <source>T&amp;A key of the muster point</source>
        <translation>Tecla T&amp;A del punt de reunió</translation>
    </message>
    <message>
        <source>Group (empty: everyone)</source>
        <translation>Grup (buit: tothom)</translation>
    </message>
    <message>
        <source>User group of the muster point</source>
        <translation>Grup d&apos;usuaris del punt de reunió</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Afegeix</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Treu</translation>
    </message>
    <message>
        <source>During a muster a punch at a muster point marks the person safe; the device must take part in reports.</source>
        <translation>Durant un recompte, un marcatge en un punt de reunió marca la persona com a segura; el dispositiu ha de formar part dels informes.</translation>
    </message>
</context>
</TS>
