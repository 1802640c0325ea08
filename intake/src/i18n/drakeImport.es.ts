// Spanish texts of the Drake Documents import; a missing key falls back to English.
export const drakeDocumentsEs = {
  integration: { subtitle: "Lee los clientes que ya están en esta computadora", toggle: "Activar o desactivar {{name}}" },
  client: { unnamed: "Carpeta de Drake sin nombre" },
  scan: {
    failed: "Lumenook no pudo leer tus carpetas de Drake. Revisa las carpetas en la configuración e inténtalo de nuevo.",
    failedTitle: "Lumenook no pudo leer tus carpetas de Drake",
  },
  sources: { documents: "Documentos", archive: "Archivo", custom: "Ubicación guardada", portals: "Portales" },
  row: {
    info: "{{years}} · {{sources}}", portalOnly: "Sin declaración de Drake Tax: nombre desconocido", collision: "Otro cliente tiene este mismo nombre",
    unselected_one: "{{count}} cliente seleccionado ya no está en Drake y se deseleccionó.", unselected_other: "{{count}} clientes seleccionados ya no están en Drake y se deseleccionaron.",
    files_one: "{{count}} archivo", files_other: "{{count}} archivos", capacity: "Solo se pueden importar {{max}} clientes a la vez", noDocuments: "Sin documentos para {{years}}",
    portalFiles_one: "{{count}} archivo local · descargar de los portales", portalFiles_other: "{{count}} archivos locales · descargar de los portales",
    portalNoFiles: "descargar de los portales", moreFiles_one: "y {{count}} archivo más", moreFiles_other: "y {{count}} archivos más",
  },
  list: {
    loading: "Cargando…", checking: "Buscando cambios", empty: "No hay clientes para importar.", synced: "Lista de clientes sincronizada {{ago}}",
    syncedWithRoster: "Lista de clientes sincronizada {{ago}} · lista de los portales sincronizada {{rosterAgo}}", lastRead: "Última lectura: {{timestamp}}",
    search: "Buscar clientes", previousImports: "Mostrar importaciones anteriores",
  },
  locations: { label: "Ubicaciones", scanning: "Buscando…", notScanned: "Aún sin buscar", add: "Agregar carpeta", rescanButton: "Volver a buscar", heading: "Carpetas de Drake" },
  ssn: { enter: "Ingresar SSN", title: "SSN del cliente", short: "Ingresa los nueve dígitos.", invalid: "Ese SSN no es válido.", save: "Guardar", remove: "Quitar" },
  import: { short: "Se importaron {{imported}} de {{expected}} documentos; el resto no se pudo leer." },
};
export const drakePortalsEs = {
  pill: {
    busy: "Leyendo Drake Portals…", on: "Descargando de los portales", off: "Descargar de los portales", reread: "Volver a leer la lista de clientes de Drake Portals",
    tooltip: "Primero inicia sesión en Drake Portals. Esto muestra tus clientes en la nube y descarga los documentos de cada cliente seleccionado a esta computadora antes de importar. Leer la lista de clientes reinicia Drake Documents, así que la primera vez tarda un momento.",
  },
  list: {
    added_one: "Se agregó {{count}} cliente de Drake Portals. {{alreadyLocal}} ya estaban en Drake.",
    added_other: "Se agregaron {{count}} clientes de Drake Portals. {{alreadyLocal}} ya estaban en Drake.",
    nothingNew_one: "No hay nada que agregar: el {{count}} cliente de Drake Portals ya está en Drake.",
    nothingNew_other: "No hay nada que agregar: los {{count}} clientes de Drake Portals ya están en Drake.",
    readFailed: "No se pudo leer la lista de clientes de Drake Portals. Comprueba que Drake Documents esté abierto en el panel de Drake Portals e inténtalo de nuevo.",
  },
  add: {
    pill: "Agregar cliente", title: "Agregar un cliente que Drake no tiene",
    text: "Para un cliente que invitaste directamente a Drake Portals. Se creará en Drake cuando empiece la importación.",
    lastName: "Apellido", firstName: "Nombre", ssn: "SSN o EIN", ssnHint: "Drake archiva al cliente con este número, así que debe coincidir con el que usarás en su declaración.",
    cancel: "Cancelar", add: "Agregar", needLastName: "Ingresa el apellido del cliente o el nombre de la empresa.", needDigits: "Ingresa los nueve dígitos del SSN o EIN.",
  },
  identity: {
    trigger: "Nombre en el portal", triggerNamed: "Nombre en el portal: {{name}}", title: "Cómo aparece este cliente en Drake Portals",
    text: "Solo hace falta si la cuenta del portal está a otro nombre: Lumenook usa el nombre de Drake de forma predeterminada.",
    name: "Nombre en Drake Portals", lastFour: "Últimos 4 (opcional)", clear: "Borrar", save: "Guardar",
  },
  folders: {
    heading: "Carpetas de los portales", text: "Carpetas que se leen de cada cliente, además de las de este año.", none: "Aún no hay carpetas adicionales.",
    placeholder: "p. ej., Personal Tax Folder/2025", empty: "Escribe la ruta de una carpeta, como Personal Tax Folder/2025.", duplicate: "Esa carpeta ya está guardada.",
    currentYear: "año actual", yearOnly: "solo {{year}}", remove: "Quitar esta carpeta", add: "Agregar",
  },
  signIn: {
    failed: "No se pudo abrir Drake Documents", alreadySignedIn: "Drake Documents está abierto y Drake Portals ya tiene la sesión iniciada.",
    calloutTitle: "Inicia sesión en Drake Portals para importar",
    calloutText: "Drake Documents muestra el inicio de sesión de SecureFilePro, así que no se pueden descargar los documentos de ningún cliente. Inicia sesión en el panel Client Files de Drake Documents y vuelve a subir.",
    calloutEnded: "Tu sesión de Drake Portals terminó, así que no se pueden descargar los documentos de ningún cliente. Vuelve a iniciar sesión en el panel Client Files de Drake Documents y vuelve a subir.",
    logIn: "Iniciar sesión", opening: "Abriendo Drake Documents…", tourLogIn: "Iniciar sesión en los portales",
  },
  notes: {
    mustSignIn: "Debes tener la sesión de Drake Portals iniciada dentro de Drake Documents antes de importar, o la descarga no se hará.",
    willCreateTitle: "Se crearán los clientes que no tienes en esta computadora",
    willCreateText: "Para los clientes que no existen aquí se creará una carpeta temporal con la que sincronizarlos.",
    countsLocal: "Los documentos del portal se descargan mientras se crean estos clientes, así que los recuentos de arriba son solo lo que ya está en esta computadora.",
    localFiles_one: "{{count}} archivo local", localFiles_other: "{{count}} archivos locales",
  },
};
export const clientCreationEs = {
  upload: { clients_one: "Subir {{count}} cliente", clients_other: "Subir {{count}} clientes", running: "Subiendo…", failedTitle: "Error al subir", reset: "Restablecer" },
  drake: { noDocuments: "No se encontraron documentos de este cliente en el año fiscal actual ni en el anterior." },
  integrations: { connected: "Integración conectada.", disconnected: "Integración desconectada." },
};
