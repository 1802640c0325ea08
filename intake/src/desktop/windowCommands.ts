// Operations on the page's own window that go through the framework's window plugin.
import { invoke, isDesktopHost } from "./host";

export type NativeTheme = "light" | "dark";

/** Sets the current window's frame theme; nothing outside the host. */
export async function setNativeWindowTheme(theme: NativeTheme): Promise<void> {
  if (!isDesktopHost()) return;
  await invoke("plugin:window|set_theme", { value: theme });
}
