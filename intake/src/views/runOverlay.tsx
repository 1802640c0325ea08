// The window's view; its content arrives with the feature that fills it.
export default function View() {
  return <div data-slot="runOverlay" />;
}
