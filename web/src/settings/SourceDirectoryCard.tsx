import { ArrowUpRight, LibraryBig } from "lucide-react";
import { Button } from "../components/ui";
import type { Provider } from "../lib/types";
import { SettingsSection } from "./SettingsSection";

/** "key_required" reads "Key Required". */
export function providerStatusText(status: string): string {
  return status
    .replace(/_/g, " ")
    .split(" ")
    .map((word) => (word ? word[0].toUpperCase() + word.slice(1) : word))
    .join(" ");
}

export function SourceDirectoryCard({ providers, onOpenLink }: { providers: Provider[]; onOpenLink(url: string): void }) {
  return (
    <SettingsSection
      icon={LibraryBig}
      title="Source directory"
      text="Use link-only sources in your browser; only available sources run in-app searches."
      wide
    >
      <ul className="source-directory">
        {providers.map((provider) => {
          const status = typeof provider.status === "string" ? provider.status : "";
          const documentation = typeof provider.documentation === "string" ? provider.documentation : "";
          return (
            <li key={provider.id} className="source-row">
              <div>
                <strong>{String(provider.name ?? provider.id)}</strong>
                <span className="source-meta">{`${String(provider.region ?? "")} · ${String(provider.coverage ?? "")}`}</span>
                {documentation && (
                  <Button size="sm" variant="ghost" className="source-link" onClick={() => onOpenLink(documentation)}>
                    Visit source
                    <ArrowUpRight size={14} aria-hidden="true" />
                  </Button>
                )}
              </div>
              <span className={`source-status status-${status}`}>{providerStatusText(status)}</span>
            </li>
          );
        })}
      </ul>
    </SettingsSection>
  );
}
