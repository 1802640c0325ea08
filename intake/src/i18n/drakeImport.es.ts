// Spanish texts of the Drake Documents import; a missing key falls back to English.
export const drakeDocumentsEs = {
  integration: { subtitle: "Lee los clientes que ya están en esta computadora", toggle: "Activar o desactivar {{name}}" },
  client: { unnamed: "Carpeta de Drake sin nombre" },
  scan: {
    failed: "Lumenook no pudo leer tus carpetas de Drake. Revisa las carpetas en la configuración e inténtalo de nuevo.",
    failedTitle: "Lumenook no pudo leer tus carpetas de Drake",
  },
  sources: { documents: "Documentos", archive: "Archivo", custom: "Ubicación guardada", portals: "Portales" },
  row: { files_one: "{{count}} archivo", files_other: "{{count}} archivos", capacity: "Solo se pueden importar {{max}} clientes a la vez", noDocuments: "Sin documentos para {{years}}" },
  locations: { label: "Ubicaciones", scanning: "Buscando…", notScanned: "Aún sin buscar", add: "Agregar carpeta", rescanButton: "Volver a buscar", heading: "Carpetas de Drake" },
  ssn: { enter: "Ingresar SSN", title: "SSN del cliente", short: "Ingresa los nueve dígitos.", invalid: "Ese SSN no es válido.", save: "Guardar", remove: "Quitar" },
  import: { short: "Se importaron {{imported}} de {{expected}} documentos; el resto no se pudo leer." },
};
export const drakePortalsEs = {
  pill: { busy: "Leyendo Drake Portals…", on: "Descargando de los portales", off: "Descargar de los portales" },
  add: { pill: "Agregar cliente", lastName: "Apellido", firstName: "Nombre", cancel: "Cancelar", add: "Agregar" },
};
export const clientCreationEs = {
  upload: { clients_one: "Subir {{count}} cliente", clients_other: "Subir {{count}} clientes", running: "Subiendo…", failedTitle: "Error al subir", reset: "Restablecer" },
  drake: { noDocuments: "No se encontraron documentos de este cliente en el año fiscal actual ni en el anterior." },
  integrations: { connected: "Integración conectada.", disconnected: "Integración desconectada." },
};
