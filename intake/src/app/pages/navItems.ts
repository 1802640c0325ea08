// The signed-in pages' navigation entries, shared by the side bar and the quick navigation.
import type { IconName } from "../../ui/Icon";

export const NAV_ITEMS: readonly { path: string; key: string; icon: IconName }[] = [
  { path: "/pro/home", key: "nav.home", icon: "home" },
  { path: "/pro/clients", key: "nav.clients", icon: "clients" },
  { path: "/pro/client-creation", key: "nav.clientCreation", icon: "userPlus" },
  { path: "/pro/settings", key: "nav.settings", icon: "settings" },
  { path: "/pro/support", key: "nav.support", icon: "help" },
];
