import { Archive, RotateCcw, Trash2 } from "lucide-react";
import { Button } from "../components/ui";
import type { AnalyticsStatus, Change, OllamaStatus, Provider } from "../lib/types";
import { AboutCard } from "./AboutCard";
import { AnalyticsCard } from "./AnalyticsCard";
import { ChangeHistoryCard } from "./ChangeHistoryCard";
import { LocalAiCard } from "./LocalAiCard";
import { SettingsSection } from "./SettingsSection";
import { SourceDirectoryCard } from "./SourceDirectoryCard";
import "./settings.css";

export interface SettingsPageProps {
  onCreateBackup(): void;
  onRestoreBackup(): void;
  onRenameTree(): void;
  onDeleteTree(): void;
  localAiStatus: OllamaStatus | null;
  selectedModel: string;
  onSelectModel(model: string): void;
  onCheckLocalAi(): void;
  analyticsState: AnalyticsStatus | null;
  analyticsSaving: boolean;
  onAnalyticsConsent(consented: boolean): void;
  providers: Provider[];
  onOpenLink(url: string): void;
  changes: Change[];
  /** The tree's changes are still being read. */
  changesLoading?: boolean;
  onUndoChange(change: Change): void;
}

export function SettingsPage(props: SettingsPageProps) {
  return (
    <div className="settings-page">
      <div className="page-head">
        <p className="eyebrow">YOUR WORKSPACE</p>
        <h1 className="page-heading">Settings</h1>
        <p className="lead">Manage local data, AI assistance, and research sources.</p>
      </div>
      <div className="settings-grid">
        <SettingsSection
          icon={Archive}
          title="Tree & recovery"
          text="Backups include the tree database, imported GEDCOM, and media you added."
        >
          <div className="settings-actions">
            <Button variant="outline" size="sm" onClick={props.onCreateBackup}>
              <Archive size={15} aria-hidden="true" />
              Create backup
            </Button>
            <Button variant="outline" size="sm" onClick={props.onRestoreBackup}>
              <RotateCcw size={15} aria-hidden="true" />
              Restore backup
            </Button>
            <Button variant="ghost" size="sm" onClick={props.onRenameTree}>
              Rename tree
            </Button>
            <Button variant="ghost" size="sm" className="text-destructive" onClick={props.onDeleteTree}>
              <Trash2 size={15} aria-hidden="true" />
              Delete tree
            </Button>
          </div>
        </SettingsSection>
        <LocalAiCard
          status={props.localAiStatus}
          selectedModel={props.selectedModel}
          onSelectModel={props.onSelectModel}
          onCheckAgain={props.onCheckLocalAi}
        />
        <AnalyticsCard status={props.analyticsState} saving={props.analyticsSaving} onChange={props.onAnalyticsConsent} />
        <AboutCard />
        <SourceDirectoryCard providers={props.providers} onOpenLink={props.onOpenLink} />
        <ChangeHistoryCard changes={props.changes} loading={props.changesLoading} onUndo={props.onUndoChange} />
      </div>
    </div>
  );
}
