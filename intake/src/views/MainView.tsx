// The main window's place for the web application; the desktop add-ons join it as they arrive.
export function MainView() {
  return (
    <main data-view="main" style={{ minHeight: "100vh", display: "grid", placeItems: "center" }}>
      <h1 style={{ font: "600 20px system-ui, sans-serif" }}>Lumenook Desktop</h1>
    </main>
  );
}
