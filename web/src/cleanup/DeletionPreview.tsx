// Deleting the records chosen in the list: the bar that counts them and asks for a preview, and
// the preview of what goes with each person, deleted only after the user confirms.
import { Trash2 } from "lucide-react";
import { Button } from "../components/ui";
import type { CleanupDependency } from "../lib/types";

/** The count of records chosen, with the button that previews their deletion. */
export function SelectionBar({ count, onPreview }: { count: number; onPreview(): void }) {
  return (
    <div className="bulk-bar">
      <span>{count} selected</span>
      <Button variant="outline" onClick={onPreview}>
        <Trash2 size={15} aria-hidden="true" /> Preview deletion
      </Button>
    </div>
  );
}

/** What deleting the previewed people removes with them. */
export function DeletionPreview({
  preview,
  onCancel,
  onDelete,
}: {
  preview: CleanupDependency[];
  onCancel(): void;
  onDelete(): void;
}) {
  return (
    <section className="deletion-preview" aria-label="Deletion dependency preview">
      <h2 className="small-heading">Deletion dependency preview</h2>
      <p className="muted">
        Deleting removes the selected people and their recorded facts and relationships. Attached files remain in your local
        media folder for safety.
      </p>
      <ul>
        {preview.map((entry) => (
          <li key={entry.personId}>
            <strong>{entry.name}</strong> · {entry.relationships} relationships · {entry.facts} facts · {entry.attachments}{" "}
            attachments
          </li>
        ))}
      </ul>
      <div className="row-actions">
        <Button variant="outline" onClick={onCancel}>
          Cancel
        </Button>
        <Button variant="destructive" onClick={onDelete}>
          <Trash2 size={15} aria-hidden="true" /> Delete after review
        </Button>
      </div>
    </section>
  );
}
