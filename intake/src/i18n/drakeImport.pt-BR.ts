// Brazilian Portuguese texts of the Drake Documents import; a missing key falls back to English.
export const drakeDocumentsPtBR = {
  integration: { subtitle: "Lê os clientes que já estão neste computador", toggle: "Ativar ou desativar {{name}}" },
  client: { unnamed: "Pasta do Drake sem nome" },
  scan: {
    failed: "A Lumenook não conseguiu ler suas pastas do Drake. Verifique as pastas nas configurações e tente novamente.",
    failedTitle: "A Lumenook não conseguiu ler suas pastas do Drake",
  },
  sources: { documents: "Documentos", archive: "Arquivo", custom: "Local salvo", portals: "Portais" },
  row: {
    info: "{{years}} · {{sources}}", portalOnly: "Sem declaração do Drake Tax — nome desconhecido", collision: "Outro cliente tem este mesmo nome",
    unselected_one: "{{count}} cliente selecionado não está mais no Drake e foi desmarcado.", unselected_other: "{{count}} clientes selecionados não estão mais no Drake e foram desmarcados.",
    files_one: "{{count}} arquivo", files_other: "{{count}} arquivos", capacity: "Só é possível importar {{max}} clientes por vez", noDocuments: "Sem documentos para {{years}}",
    portalFiles_one: "{{count}} arquivo local · baixar dos portais", portalFiles_other: "{{count}} arquivos locais · baixar dos portais",
    portalNoFiles: "baixar dos portais", moreFiles_one: "e mais {{count}} arquivo", moreFiles_other: "e mais {{count}} arquivos",
  },
  list: {
    loading: "Carregando…", checking: "Procurando mudanças", empty: "Nenhum cliente para importar.", synced: "Lista de clientes sincronizada {{ago}}",
    syncedWithRoster: "Lista de clientes sincronizada {{ago}} · lista dos portais sincronizada {{rosterAgo}}", lastRead: "Última leitura: {{timestamp}}",
    search: "Buscar clientes", previousImports: "Mostrar importações anteriores",
  },
  locations: { label: "Locais", scanning: "Verificando…", notScanned: "Ainda não verificado", add: "Adicionar pasta", rescanButton: "Verificar de novo", heading: "Pastas do Drake" },
  ssn: { enter: "Informar SSN", title: "SSN do cliente", short: "Informe os nove dígitos.", invalid: "Esse SSN não é válido.", save: "Salvar", remove: "Remover" },
  import: { short: "{{imported}} de {{expected}} documentos importados — o restante não pôde ser lido." },
};
export const drakePortalsPtBR = {
  pill: {
    busy: "Lendo o Drake Portals…", on: "Baixando dos portais", off: "Baixar dos portais", reread: "Ler de novo a lista de clientes do Drake Portals",
    tooltip: "Entre no Drake Portals primeiro. Isso lista seus clientes na nuvem e baixa os documentos de cada cliente selecionado para este computador antes de importar. Ler a lista de clientes reinicia o Drake Documents, então a primeira vez leva um momento.",
  },
  list: {
    added_one: "{{count}} cliente adicionado do Drake Portals. {{alreadyLocal}} já estavam no Drake.",
    added_other: "{{count}} clientes adicionados do Drake Portals. {{alreadyLocal}} já estavam no Drake.",
    nothingNew_one: "Nada a adicionar — o {{count}} cliente do Drake Portals já está no Drake.",
    nothingNew_other: "Nada a adicionar — todos os {{count}} clientes do Drake Portals já estão no Drake.",
    readFailed: "Não foi possível ler a lista de clientes do Drake Portals. Verifique se o Drake Documents está aberto no painel do Drake Portals e tente novamente.",
  },
  add: {
    pill: "Adicionar cliente", title: "Adicionar um cliente que o Drake não tem",
    text: "Para um cliente que você convidou direto para o Drake Portals. Ele será criado no Drake quando a importação começar.",
    lastName: "Sobrenome", firstName: "Nome", ssn: "SSN ou EIN", ssnHint: "O Drake arquiva o cliente sob este número, então ele precisa ser o mesmo que você usará na declaração.",
    cancel: "Cancelar", add: "Adicionar", needLastName: "Informe o sobrenome do cliente ou o nome da empresa.", needDigits: "Informe os nove dígitos do SSN ou EIN.",
  },
  identity: {
    trigger: "Nome no portal", triggerNamed: "Nome no portal: {{name}}", title: "Como este cliente aparece no Drake Portals",
    text: "Só é preciso quando a conta do portal está em outro nome — a Lumenook usa o nome do Drake por padrão.",
    name: "Nome no Drake Portals", lastFour: "Últimos 4 (opcional)", clear: "Limpar", save: "Salvar",
  },
  folders: {
    heading: "Pastas dos portais", text: "Pastas lidas de todo cliente, além das deste ano.", none: "Nenhuma pasta extra ainda.",
    placeholder: "ex.: Personal Tax Folder/2025", empty: "Digite o caminho de uma pasta, como Personal Tax Folder/2025.", duplicate: "Essa pasta já está salva.",
    currentYear: "ano atual", yearOnly: "só {{year}}", remove: "Remover esta pasta", add: "Adicionar",
  },
  signIn: {
    failed: "Não foi possível abrir o Drake Documents", alreadySignedIn: "O Drake Documents está aberto e o Drake Portals já está conectado.",
    calloutTitle: "Entre no Drake Portals para importar",
    calloutText: "O Drake Documents está mostrando o login do SecureFilePro, então nenhum documento de cliente pode ser baixado. Entre no painel Client Files do Drake Documents e envie de novo.",
    calloutEnded: "Sua sessão do Drake Portals terminou, então nenhum documento de cliente pode ser baixado. Entre de novo no painel Client Files do Drake Documents e envie de novo.",
    logIn: "Entrar", opening: "Abrindo o Drake Documents…", tourLogIn: "Entrar nos portais",
  },
  notes: {
    mustSignIn: "Você precisa estar conectado ao Drake Portals dentro do Drake Documents antes de importar, senão o download não será feito.",
    willCreateTitle: "Os clientes que você não tem neste computador serão criados",
    willCreateText: "Para os clientes que não existem aqui, será criada uma pasta temporária para sincronizá-los.",
    countsLocal: "Os documentos do portal são baixados enquanto esses clientes são criados, então as contagens acima são só o que já está neste computador.",
    localFiles_one: "{{count}} arquivo local", localFiles_other: "{{count}} arquivos locais",
  },
};
export const clientCreationPtBR = {
  upload: { clients_one: "Enviar {{count}} cliente", clients_other: "Enviar {{count}} clientes", running: "Enviando…", failedTitle: "Falha no envio", reset: "Redefinir" },
  drake: { noDocuments: "Nenhum documento encontrado para este cliente no ano fiscal atual ou anterior." },
  integrations: { connected: "Integração conectada.", disconnected: "Integração desconectada." },
};
