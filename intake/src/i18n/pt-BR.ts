// Brazilian Portuguese texts; a missing key falls back to English.
import type { Catalogue } from "./en";
import { clientCreationPtBR, drakeDocumentsPtBR, drakePortalsPtBR } from "./drakeImport.pt-BR";

type Partial<T> = { [K in keyof T]?: T[K] extends string ? string : Partial<T[K]> };

export const ptBR: Partial<Catalogue> = {
  app: {
    signIn: {
      title: "Entre no Lumenook",
      email: "E-mail",
      password: "Senha",
      submit: "Entrar",
      google: "Continuar com o Google",
      invalid: "E-mail ou senha inválidos",
      checkUnreachable: "Você entrou, mas esta janela não conseguiu falar com o servidor do Lumenook em {{address}}. Verifique a conexão e entre novamente.",
      checkRefused: "Você entrou, mas o servidor do Lumenook não aceitou a nova sessão ({{status}}: {{detail}}). Entre novamente; se continuar, fale com o suporte.",
      checkUnconfirmed: "Você entrou, mas o servidor do Lumenook não confirmou sua conta. Entre novamente; se continuar, fale com o suporte.",
      notSaved: "O Lumenook não conseguiu salvar seu login neste computador, então você não entrou.",
      notSavedFixLinux: "Inicie na sua sessão um chaveiro que ofereça o Secret Service (por exemplo o GNOME Keyring) e desbloqueie-o; depois entre novamente.",
      notSavedFixWindows: "Verifique se o Gerenciador de Credenciais do Windows funciona para sua conta do Windows e entre novamente.",
      notSavedDetail: "(O armazenamento de credenciais disse: {{detail}})",
      googleFailed: "O login com o Google não foi concluído",
      businessTitle: "Escolha uma empresa",
      businessFailed: "Não foi possível entrar na empresa escolhida. Tente novamente.",
    },
    nav: { home: "Início", clients: "Clientes", clientCreation: "Novos clientes", settings: "Configurações", support: "Suporte", signOut: "Sair" },
    clients: { title: "Clientes", search: "Buscar clientes" },
    support: { title: "Falar com o suporte", attached: "Diagnóstico e registros anexados", submit: "Enviar" },
  },
  desktop: {
    footer: { connected: "Conectado", disconnected: "Desconectado", sidecar: "Agente da área de trabalho" },
    update: {
      available: "Atualização disponível — versão {{version}}",
      downloading: "Baixando atualização…",
      install: "Instalar e reiniciar",
      retry: "Tentar novamente",
      dismiss: "Dispensar atualização",
    },
  },
  drakeDocuments: drakeDocumentsPtBR,
  drakePortals: drakePortalsPtBR,
  clientCreation: clientCreationPtBR,
};
