// The board's words in English, Catalan and Spanish, chosen from the phone's languages (the first
// of navigator.languages that is one of these; English otherwise).
"use strict";

const boardTexts = {
  en: {
    title: "Warden's board",
    loginTitle: "Sign in to the warden's board",
    account: "Account",
    password: "Password",
    signIn: "Sign in",
    signingIn: "Signing in…",
    wrongLogin: "Wrong account or password.",
    tooManyAttempts: "Too many attempts. Wait a minute and try again.",
    noServer: "The board does not answer. Check the network and try again.",
    inside: "still inside",
    unaccounted: "unaccounted",
    accounted: "accounted for",
    asOf: "As of {time}",
    ageSeconds: "{n} s ago",
    noData: "No list read yet",
    staleSince: "Not current since {time}: {reason}",
    connectionLost: "Connection to the board lost since {time}; reconnecting.",
    streamPolling: "The access-control server's event stream is off; the list is read at intervals.",
    skipped: "{n} events could not be read and are left out.",
    search: "Search by name or user id",
    searchHint: "Name or user id",
    zone: "Zone",
    allZones: "All zones",
    zoneOption: "{zone} ({inside} inside, {unaccounted} unaccounted)",
    unaccountedPart: "Unaccounted",
    accountedPart: "Accounted for",
    nobody: "Nobody.",
    shownOf: "{shown} of {total} shown",
    status_unknown: "Unknown",
    status_safe: "Safe",
    status_unsafe: "Unsafe (needs help)",
    status_left: "Left the site",
    markSafe: "Safe",
    markUnsafe: "Needs help",
    markLeft: "Left the site",
    markUnknown: "Unknown",
    markedBy: "{status}, marked by {who} at {time}",
    lastSeen: "{zone} since {time}",
    walkUp: "walk-up",
    noMuster: "No muster open.",
    musterOpen: "Muster open since {time}",
    musterEnded: "Last muster {started} to {ended}",
    startMuster: "Start muster",
    endMuster: "End muster",
    endMusterConfirm: "End the muster now? Marks can no longer be changed afterwards.",
    cancel: "Cancel",
    rollCall: "Roll call CSV",
    addWalkUp: "Add a walk-up",
    walkUpName: "Name of the person",
    add: "Add",
    signedInAs: "{account} ({role})",
    role_viewer: "viewer",
    role_warden: "warden",
    role_admin: "admin",
    signOut: "Sign out",
    refused: "Refused: {message}",
    sessionEnded: "Your session has ended. Sign in again.",
    markSent: "{name}: {status}",
  },
  ca: {
    title: "Tauler del responsable d'evacuació",
    loginTitle: "Entra al tauler del responsable d'evacuació",
    account: "Compte",
    password: "Contrasenya",
    signIn: "Entra",
    signingIn: "Entrant…",
    wrongLogin: "El compte o la contrasenya no són correctes.",
    tooManyAttempts: "Massa intents. Espera un minut i torna-ho a provar.",
    noServer: "El tauler no respon. Comprova la xarxa i torna-ho a provar.",
    inside: "encara a dins",
    unaccounted: "sense localitzar",
    accounted: "localitzats",
    asOf: "A les {time}",
    ageSeconds: "fa {n} s",
    noData: "Encara no s'ha llegit cap llista",
    staleSince: "No està al dia des de les {time}: {reason}",
    connectionLost: "Connexió amb el tauler perduda des de les {time}; es torna a connectar.",
    streamPolling: "El flux d'esdeveniments del servidor d'accés no funciona; la llista es llegeix a intervals.",
    skipped: "{n} esdeveniments no s'han pogut llegir i queden fora.",
    search: "Cerca per nom o identificador",
    searchHint: "Nom o identificador",
    zone: "Zona",
    allZones: "Totes les zones",
    zoneOption: "{zone} ({inside} a dins, {unaccounted} sense localitzar)",
    unaccountedPart: "Sense localitzar",
    accountedPart: "Localitzats",
    nobody: "Ningú.",
    shownOf: "{shown} de {total} es mostren",
    status_unknown: "Desconegut",
    status_safe: "A resguard",
    status_unsafe: "En perill (necessita ajuda)",
    status_left: "Ha sortit del recinte",
    markSafe: "A resguard",
    markUnsafe: "Necessita ajuda",
    markLeft: "Ha sortit",
    markUnknown: "Desconegut",
    markedBy: "{status}, marcat per {who} a les {time}",
    lastSeen: "{zone} des de les {time}",
    walkUp: "arribat a peu",
    noMuster: "No hi ha cap recompte obert.",
    musterOpen: "Recompte obert des de les {time}",
    musterEnded: "Últim recompte de {started} a {ended}",
    startMuster: "Comença el recompte",
    endMuster: "Acaba el recompte",
    endMusterConfirm: "Vols acabar el recompte ara? Després ja no es podran canviar les marques.",
    cancel: "Cancel·la",
    rollCall: "Recompte en CSV",
    addWalkUp: "Afegeix una persona arribada a peu",
    walkUpName: "Nom de la persona",
    add: "Afegeix",
    signedInAs: "{account} ({role})",
    role_viewer: "lector",
    role_warden: "responsable",
    role_admin: "administrador",
    signOut: "Surt",
    refused: "Refusat: {message}",
    sessionEnded: "La sessió ha acabat. Torna a entrar.",
    markSent: "{name}: {status}",
  },
  es: {
    title: "Panel del responsable de evacuación",
    loginTitle: "Entra en el panel del responsable de evacuación",
    account: "Cuenta",
    password: "Contraseña",
    signIn: "Entrar",
    signingIn: "Entrando…",
    wrongLogin: "La cuenta o la contraseña no son correctas.",
    tooManyAttempts: "Demasiados intentos. Espera un minuto y vuelve a probar.",
    noServer: "El panel no responde. Comprueba la red y vuelve a probar.",
    inside: "aún dentro",
    unaccounted: "sin localizar",
    accounted: "localizados",
    asOf: "A las {time}",
    ageSeconds: "hace {n} s",
    noData: "Aún no se ha leído ninguna lista",
    staleSince: "No está al día desde las {time}: {reason}",
    connectionLost: "Conexión con el panel perdida desde las {time}; se vuelve a conectar.",
    streamPolling: "El flujo de eventos del servidor de acceso no funciona; la lista se lee a intervalos.",
    skipped: "{n} eventos no se han podido leer y quedan fuera.",
    search: "Buscar por nombre o identificador",
    searchHint: "Nombre o identificador",
    zone: "Zona",
    allZones: "Todas las zonas",
    zoneOption: "{zone} ({inside} dentro, {unaccounted} sin localizar)",
    unaccountedPart: "Sin localizar",
    accountedPart: "Localizados",
    nobody: "Nadie.",
    shownOf: "{shown} de {total} se muestran",
    status_unknown: "Desconocido",
    status_safe: "A salvo",
    status_unsafe: "En peligro (necesita ayuda)",
    status_left: "Ha salido del recinto",
    markSafe: "A salvo",
    markUnsafe: "Necesita ayuda",
    markLeft: "Ha salido",
    markUnknown: "Desconocido",
    markedBy: "{status}, marcado por {who} a las {time}",
    lastSeen: "{zone} desde las {time}",
    walkUp: "llegado a pie",
    noMuster: "No hay ningún recuento abierto.",
    musterOpen: "Recuento abierto desde las {time}",
    musterEnded: "Último recuento de {started} a {ended}",
    startMuster: "Empezar el recuento",
    endMuster: "Terminar el recuento",
    endMusterConfirm: "¿Terminar el recuento ahora? Después ya no se podrán cambiar las marcas.",
    cancel: "Cancelar",
    rollCall: "Recuento en CSV",
    addWalkUp: "Añadir una persona llegada a pie",
    walkUpName: "Nombre de la persona",
    add: "Añadir",
    signedInAs: "{account} ({role})",
    role_viewer: "lector",
    role_warden: "responsable",
    role_admin: "administrador",
    signOut: "Salir",
    refused: "Rechazado: {message}",
    sessionEnded: "La sesión ha terminado. Vuelve a entrar.",
    markSent: "{name}: {status}",
  },
};

// The first of the browser's languages that the board speaks.
function boardLanguage(languages) {
  for (const tag of languages || []) {
    const primary = String(tag).toLowerCase().split("-")[0];
    if (Object.prototype.hasOwnProperty.call(boardTexts, primary)) {
      return primary;
    }
  }
  return "en";
}

const language = boardLanguage(navigator.languages && navigator.languages.length
                                 ? navigator.languages : [navigator.language]);

// The text of `key` with each {name} replaced by values[name].
function tr(key, values) {
  const text = boardTexts[language][key] ?? boardTexts.en[key] ?? key;
  return text.replace(/\{(\w+)\}/g, (whole, name) =>
    values && Object.prototype.hasOwnProperty.call(values, name) ? String(values[name]) : whole);
}

// Every element with data-text="key" gets that text; data-placeholder and data-label likewise
// set the placeholder and aria-label.
function translatePage() {
  document.documentElement.lang = language;
  for (const element of document.querySelectorAll("[data-text]")) {
    element.textContent = tr(element.dataset.text);
  }
  for (const element of document.querySelectorAll("[data-placeholder]")) {
    element.placeholder = tr(element.dataset.placeholder);
  }
  for (const element of document.querySelectorAll("[data-label]")) {
    element.setAttribute("aria-label", tr(element.dataset.label));
  }
  document.title = tr(document.body.dataset.title || "title");
}
