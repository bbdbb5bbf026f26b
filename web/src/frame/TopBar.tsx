import { Moon, ShieldCheck, Sun } from "lucide-react";
import type { Theme } from "../lib/storage";

export function TopBar({ theme, onToggleTheme }: { theme: Theme; onToggleTheme(): void }) {
  const other = theme === "dark" ? "light" : "dark";
  const label = `Switch to ${other} mode`;
  return (
    <header className="topbar">
      <span className="offline-badge">
        <ShieldCheck size={14} aria-hidden="true" />
        LOCAL FIRST
      </span>
      <button type="button" className="theme-toggle" aria-label={label} title={label} onClick={onToggleTheme}>
        {theme === "dark" ? <Sun size={15} aria-hidden="true" /> : <Moon size={15} aria-hidden="true" />}
        <span>{theme === "dark" ? "Light" : "Dark"}</span>
      </button>
      <span className="avatar" aria-hidden="true">
        WR
      </span>
    </header>
  );
}
