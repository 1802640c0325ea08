// The registry of desktop views by slot name, in registry order. Each view's code loads the first
// time its slot renders. A feature fills its slot by replacing the view module named here.
import { Suspense, lazy, type ComponentType, type LazyExoticComponent } from "react";

type SlotView = LazyExoticComponent<ComponentType>;

export const desktopSlots = {
  quikPassBanner: lazy(() => import("../views/quikPassBanner")),
  runOverlay: lazy(() => import("../views/runOverlay")),
  sidecarLogViewer: lazy(() => import("../views/sidecarLogViewer")),
  documentDrop: lazy(() => import("../views/documentDrop")),
  documentDropNavigationBridge: lazy(() => import("../views/documentDropNavigationBridge")),
  documentDropSettings: lazy(() => import("../views/documentDropSettings")),
  documentDropClientCreationCard: lazy(() => import("../views/documentDropClientCreationCard")),
  diagnostics: lazy(() => import("../views/diagnostics")),
  appUpdate: lazy(() => import("../views/appUpdate")),
  windowControls: lazy(() => import("../views/windowControls")),
  quickNav: lazy(() => import("../views/quickNav")),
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
