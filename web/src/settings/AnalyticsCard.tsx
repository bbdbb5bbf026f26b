import { ShieldCheck } from "lucide-react";
import type { AnalyticsStatus } from "../lib/types";
import { SettingsSection } from "./SettingsSection";

export const analyticsSaveFailedText = "Analytics preference could not be saved. Your genealogy work is unaffected.";

/** The note under the switch for a known status. */
export function analyticsNote(status: AnalyticsStatus): string {
  if (status.available) {
    return "You can turn this off at any time. Turning it off stops future requests and resets this installation’s anonymous ID.";
  }
  if (status.consented) {
    return "Analytics is unavailable in this build. Turn this off to reset this installation’s anonymous ID.";
  }
  return "Analytics is not configured in this build and remains off.";
}

export function AnalyticsCard({
  status,
  saving,
  onChange,
}: {
  status: AnalyticsStatus | null;
  saving: boolean;
  onChange(consented: boolean): void;
}) {
  const disabled = saving || (status !== null && !status.available && !status.consented);
  return (
    <SettingsSection
      icon={ShieldCheck}
      iconSize={19}
      title="Private usage analytics"
      text="Help us understand whether Wendrake’s free tools are useful. Your family data, searches, sources, and files are never sent."
    >
      {status === null ? (
        <p className="quiet-status" role="status">
          Checking analytics availability…
        </p>
      ) : (
        <label className={`analytics-choice${disabled ? " disabled" : ""}`}>
          <input
            type="checkbox"
            checked={status.consented}
            disabled={disabled}
            onChange={(event) => onChange(event.target.checked)}
          />
          <span>
            <span className="analytics-title">Share anonymous product usage</span>
            <span className="analytics-note">{analyticsNote(status)}</span>
          </span>
        </label>
      )}
    </SettingsSection>
  );
}
