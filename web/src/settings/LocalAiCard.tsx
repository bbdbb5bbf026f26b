import { Sparkles } from "lucide-react";
import { Button } from "../components/ui";
import type { OllamaStatus } from "../lib/types";
import { SettingsSection } from "./SettingsSection";

export function LocalAiCard({
  status,
  selectedModel,
  onSelectModel,
  onCheckAgain,
}: {
  status: OllamaStatus | null;
  selectedModel: string;
  onSelectModel(model: string): void;
  onCheckAgain(): void;
}) {
  const models = status?.models ?? [];
  return (
    <SettingsSection
      icon={Sparkles}
      title="Local AI"
      text="Ollama explains possible issues using a model installed on this computer. It never edits your tree."
    >
      <p className={`ai-status${status?.available ? " ready" : ""}`}>
        <span className="ai-status-dot" aria-hidden="true" />
        {status ? status.message : "Checking Ollama…"}
      </p>
      {models.length > 0 ? (
        <label className="field" htmlFor="model">
          <span className="field-label">Model for explanations</span>
          <select id="model" className="select" value={selectedModel} onChange={(event) => onSelectModel(event.target.value)}>
            {models.map((model) => (
              <option key={model} value={model}>
                {model}
              </option>
            ))}
          </select>
        </label>
      ) : (
        <p className="quiet-status">Install Ollama and a compatible local model, then refresh this status.</p>
      )}
      <div className="settings-actions">
        <Button size="sm" variant="outline" onClick={onCheckAgain}>
          Check again
        </Button>
      </div>
    </SettingsSection>
  );
}
