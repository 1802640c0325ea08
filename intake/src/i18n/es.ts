// Spanish texts; a missing key falls back to English.
import type { Catalogue } from "./en";

type Partial<T> = { [K in keyof T]?: T[K] extends string ? string : Partial<T[K]> };

export const es: Partial<Catalogue> = {
  app: {
    signIn: {
      title: "Inicia sesión en Lumenook",
      email: "Correo electrónico",
      password: "Contraseña",
      submit: "Iniciar sesión",
      google: "Continuar con Google",
      invalid: "Correo o contraseña no válidos",
      googleFailed: "No se completó el inicio de sesión con Google",
      businessTitle: "Elige un negocio",
      businessFailed: "No se pudo iniciar sesión en el negocio elegido. Inténtalo de nuevo.",
      verifyTitle: "Revisa tu correo",
      verifyText: "Escribe el código que enviamos a {{email}}.",
      verifyCode: "Código de verificación",
      verifySubmit: "Verificar",
    },
    nav: { home: "Inicio", clients: "Clientes", clientCreation: "Clientes nuevos", settings: "Ajustes", support: "Soporte", signOut: "Cerrar sesión" },
    clients: { title: "Clientes", search: "Buscar clientes", empty: "No hay clientes.", loadError: "No se pudieron cargar los clientes." },
    support: {
      title: "Contactar soporte",
      message: "¿Cómo podemos ayudarte?",
      attached: "Diagnóstico y registros adjuntos",
      submit: "Enviar",
    },
  },
  desktop: {
    footer: {
      connected: "Conectado",
      disconnected: "Desconectado",
      sidecar: "Agente de escritorio",
      refreshConnection: "Actualizar el estado de la conexión",
      refreshDrake: "Volver a comprobar Drake",
    },
    update: {
      available: "Actualización disponible — versión {{version}}",
      downloading: "Descargando actualización…",
      install: "Instalar y reiniciar",
      retry: "Reintentar",
      dismiss: "Descartar actualización",
    },
  },
};
