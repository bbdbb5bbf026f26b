export function App() {
  return <div className="app-shell">Wendrake</div>;
}
