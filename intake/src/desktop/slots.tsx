// The registry of desktop views by slot name. Each view's code loads the first time its slot renders.
import { Suspense, lazy, type ComponentType, type LazyExoticComponent } from "react";

type SlotView = LazyExoticComponent<ComponentType>;

export const desktopSlots = {
  runOverlay: lazy(() => import("../views/runOverlay")),
  sidecarLogViewer: lazy(() => import("../views/sidecarLogViewer")),
  documentDrop: lazy(() => import("../views/documentDrop")),
} satisfies Record<string, SlotView>;

export type DesktopSlotName = keyof typeof desktopSlots;

/** Renders the view registered for `name`; nothing while it loads or when no view is registered. */
export function DesktopSlot({ name }: { name: string }) {
  const View: SlotView | undefined = Object.hasOwn(desktopSlots, name)
    ? desktopSlots[name as DesktopSlotName]
    : undefined;
  if (View === undefined) return null;
  return (
    <Suspense fallback={null}>
      <View />
    </Suspense>
  );
}
