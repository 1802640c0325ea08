// Brazilian Portuguese texts of the Drake Documents import; a missing key falls back to English.
export const drakeDocumentsPtBR = {
  integration: { subtitle: "Lê os clientes que já estão neste computador", toggle: "Ativar ou desativar {{name}}" },
  client: { unnamed: "Pasta do Drake sem nome" },
  scan: {
    failed: "A Lumenook não conseguiu ler suas pastas do Drake. Verifique as pastas nas configurações e tente novamente.",
    failedTitle: "A Lumenook não conseguiu ler suas pastas do Drake",
  },
  sources: { documents: "Documentos", archive: "Arquivo", custom: "Local salvo", portals: "Portais" },
  row: { files_one: "{{count}} arquivo", files_other: "{{count}} arquivos", capacity: "Só é possível importar {{max}} clientes por vez", noDocuments: "Sem documentos para {{years}}" },
  locations: { label: "Locais", scanning: "Verificando…", notScanned: "Ainda não verificado", add: "Adicionar pasta", rescanButton: "Verificar de novo", heading: "Pastas do Drake" },
  ssn: { enter: "Informar SSN", title: "SSN do cliente", short: "Informe os nove dígitos.", invalid: "Esse SSN não é válido.", save: "Salvar", remove: "Remover" },
  import: { short: "{{imported}} de {{expected}} documentos importados — o restante não pôde ser lido." },
};
export const drakePortalsPtBR = {
  pill: { busy: "Lendo o Drake Portals…", on: "Baixando dos portais", off: "Baixar dos portais" },
  add: { pill: "Adicionar cliente", lastName: "Sobrenome", firstName: "Nome", cancel: "Cancelar", add: "Adicionar" },
};
export const clientCreationPtBR = {
  upload: { clients_one: "Enviar {{count}} cliente", clients_other: "Enviar {{count}} clientes", running: "Enviando…", failedTitle: "Falha no envio", reset: "Redefinir" },
  drake: { noDocuments: "Nenhum documento encontrado para este cliente no ano fiscal atual ou anterior." },
  integrations: { connected: "Integração conectada.", disconnected: "Integração desconectada." },
};
