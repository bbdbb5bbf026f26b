// What can be done about the selected open issue: apply its change, edit its people, settle it.
import { Check, GitBranch, Pencil, Trash2 } from "lucide-react";
import { Button } from "../components/ui";
import type { ReviewIssue } from "./reviewLogic";

export function DetailActions({
  issue,
  busy,
  canSubmitClassification,
  onSubmitClassification,
  applyLabel,
  canApply,
  onApply,
  onEditPerson,
  onChangeRelationship,
  onRemoveRelationship,
  onMarkReviewed,
  onDismiss,
}: {
  issue: ReviewIssue;
  busy: boolean;
  /** Whether the birthplace classification may be sent; null while there is none. */
  canSubmitClassification: boolean | null;
  onSubmitClassification(): void;
  /** The apply button's text; null without a proposal. */
  applyLabel: string | null;
  canApply: boolean;
  onApply(): void;
  onEditPerson(id: string | undefined): void;
  onChangeRelationship(): void;
  onRemoveRelationship(): void;
  onMarkReviewed(): void;
  onDismiss(): void;
}) {
  return (
    <div className="detail-actions">
      {issue.kind === "birthplace" && canSubmitClassification !== null && (
        <Button disabled={busy || !canSubmitClassification} onClick={onSubmitClassification}>
          <Check size={15} aria-hidden="true" /> Mark reviewed
        </Button>
      )}
      {applyLabel !== null && (
        <Button disabled={busy || !canApply} onClick={onApply}>
          <Check size={15} aria-hidden="true" /> {applyLabel}
        </Button>
      )}
      <Button variant="outline" onClick={() => onEditPerson(issue.personIds[0])}>
        <Pencil size={15} aria-hidden="true" /> Edit person
      </Button>
      {issue.personIds.length >= 2 && (
        <Button variant="outline" onClick={() => onEditPerson(issue.personIds[1])}>
          <Pencil size={15} aria-hidden="true" /> Edit related person
        </Button>
      )}
      {issue.kind === "connection" && (
        <>
          <Button variant="outline" onClick={onChangeRelationship}>
            <GitBranch size={15} aria-hidden="true" /> Change relationship
          </Button>
          <Button variant="ghost" className="text-destructive" onClick={onRemoveRelationship}>
            <Trash2 size={15} aria-hidden="true" /> Remove relationship
          </Button>
        </>
      )}
      <Button variant="outline" disabled={busy} onClick={onMarkReviewed}>
        {issue.kind === "duplicate" ? "Mark not duplicates" : "Mark reviewed"}
      </Button>
      <Button variant="outline" disabled={busy} onClick={onDismiss}>
        Dismiss
      </Button>
    </div>
  );
}
