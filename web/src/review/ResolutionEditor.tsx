// The change the selected issue proposes, editable before it is applied: a fact's fields, a fact
// to remove, or a merge plan.
import { Input, Textarea } from "../components/ui";
import type { Person, Relationship } from "../lib/types";
import { MergeEditor } from "./MergeEditor";
import { relationshipsOf, type PeopleLookup } from "./recordText";
import { removalLabel, type Proposal } from "./reviewLogic";

export function ResolutionEditor({
  proposal,
  personIds,
  people,
  relationships,
  byId,
  personName,
  onChange,
}: {
  proposal: Proposal;
  personIds: string[];
  people: Person[];
  relationships: Relationship[];
  byId: PeopleLookup;
  /** A person of the issue as the merge names them (told apart from a namesake). */
  personName(id: string): string;
  onChange(next: Proposal): void;
}) {
  const isMerge = proposal.operation === "merge_people";
  return (
    <section className="resolution-editor" aria-label={isMerge ? "Merge plan" : "Suggested change"}>
      <div className="resolution-head">
        <h3 className="small-heading">{isMerge ? "Merge plan" : "Suggested change"}</h3>
        <span className="muted small">{isMerge ? "Confirmation required" : "Editable before applying"}</span>
      </div>
      {proposal.operation === "remove_fact" ? (
        <>
          <p className="removal-line">
            {"\u2212"} Remove: {removalLabel(people, proposal.factId)}
          </p>
          <p className="muted">The original fact stays in change history and can be restored with Undo.</p>
        </>
      ) : isMerge ? (
        <MergeEditor
          proposal={proposal}
          personIds={personIds}
          personName={personName}
          factCount={byId.get(proposal.duplicateId ?? "")?.facts?.length ?? 0}
          relationshipCount={relationshipsOf(relationships, proposal.duplicateId ?? "").length}
          onChange={onChange}
        />
      ) : (
        <div className="fact-fields">
          <label className="field">
            <span>Date</span>
            <Input value={proposal.dateText ?? ""} onChange={(e) => onChange({ ...proposal, dateText: e.target.value })} />
          </label>
          <label className="field">
            <span>Place</span>
            <Input value={proposal.place ?? ""} onChange={(e) => onChange({ ...proposal, place: e.target.value })} />
          </label>
          <label className="field">
            <span>Detail</span>
            <Textarea value={proposal.detail ?? ""} onChange={(e) => onChange({ ...proposal, detail: e.target.value })} />
          </label>
        </div>
      )}
    </section>
  );
}
