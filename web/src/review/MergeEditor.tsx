// The merge plan's editor: which of the pair survives, and what the merge carries over.
import type { Proposal } from "./reviewLogic";

export function MergeEditor({
  proposal,
  personIds,
  personName,
  factCount,
  relationshipCount,
  onChange,
}: {
  proposal: Proposal;
  personIds: string[];
  personName(id: string): string;
  factCount: number;
  relationshipCount: number;
  onChange(next: Proposal): void;
}) {
  const choose = (id: string) => {
    if (id === proposal.survivorId) return;
    onChange({ ...proposal, survivorId: id, duplicateId: proposal.survivorId });
  };
  return (
    <div className="merge-editor">
      <label className="field">
        <span>Keep this person</span>
        <select value={proposal.survivorId ?? ""} onChange={(e) => choose(e.target.value)}>
          {personIds.map((id) => (
            <option key={id} value={id}>
              {personName(id)}
            </option>
          ))}
        </select>
      </label>
      <p>
        <strong>{personName(proposal.duplicateId ?? "")}</strong> will be merged into the selected person. Facts, variants,
        notes, media, relationships, and their citations are preserved; exact duplicate facts and links are not copied twice.
      </p>
      <p className="muted">
        {factCount} facts · {relationshipCount} relationships
      </p>
    </div>
  );
}
