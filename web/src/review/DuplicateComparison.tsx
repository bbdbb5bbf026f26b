import { Pencil } from "lucide-react";
import { useEffect, useEffectEvent, useMemo } from "react";
import { Button } from "../components/ui";
import { joinClasses } from "../lib/format";
import type { Person, Relationship, Source } from "../lib/types";
import { lifeSpan } from "../people/model";
import { comparedPair, comparisonRows, comparisonStatus, decidePlan, planIsValid, type MergePlan } from "./reviewLogic";

const statusNotes = {
  conflict: "Conflict — choose a primary treatment",
  "only-left": "Recorded only on left",
  "only-right": "Recorded only on right",
} as const;

const choices = [
  { value: "left", label: "Use left" },
  { value: "right", label: "Use right" },
  { value: "both", label: "Keep both" },
] as const;

export function DuplicateComparison({
  people,
  relationships,
  sources,
  personIds,
  mergePlan,
  onPlanChange,
  onPlanValidityChange,
  onEdit,
  recordsComplete = true,
}: {
  people: Person[];
  relationships: Relationship[];
  sources: Source[];
  personIds: string[];
  mergePlan: MergePlan | null;
  onPlanChange(plan: MergePlan): void;
  onPlanValidityChange(valid: boolean): void;
  onEdit(person: Person): void;
  /** False while the people are the opened tree's lighter records: the choices then wait. */
  recordsComplete?: boolean;
}) {
  const pair = useMemo(() => comparedPair(people, personIds), [people, personIds]);
  const rows = useMemo(
    () => (pair ? comparisonRows(pair, people, relationships, sources) : []),
    [pair, people, relationships, sources],
  );
  const valid = pair !== null && planIsValid(mergePlan, rows);
  // Reports follow the plan and the rows, not the callback's identity.
  const reportValidity = useEffectEvent((isValid: boolean) => onPlanValidityChange(isValid));
  useEffect(() => {
    if (pair) reportValidity(valid);
  }, [valid, pair, mergePlan, rows]);

  if (!pair) return null;
  const [left, right] = pair;
  const differing = rows.filter((row) => comparisonStatus(row.left, row.right) !== "same");
  const matching = rows.filter((row) => comparisonStatus(row.left, row.right) === "same");
  const values = (list: string[]) =>
    list.length === 0 ? <span className="muted">Not recorded</span> : list.map((v, i) => <span key={i}>{v}</span>);

  return (
    <section className="duplicate-comparison" aria-label="Duplicate record comparison">
      <p className="eyebrow">STEP 1 · RESOLVE DIFFERENCES</p>
      <h3 className="small-heading">Compare records before merging</h3>
      <p className="muted">
        Matching evidence is collapsed. Resolve conflicts deliberately; every cited value remains preserved.
      </p>
      <div className="comparison-grid comparison-head">
        <span />
        {[left, right].map((person) => (
          <span key={person.id} className="comparison-person">
            <span className="comparison-person-name">
              <strong>{person.name}</strong>
              <small className="muted">{lifeSpan(person)}</small>
            </span>
            <Button
              size="sm"
              variant="ghost"
              aria-label={`Edit ${person.name || "Unnamed person"} (${lifeSpan(person)})`}
              onClick={() => onEdit(person)}
            >
              <Pencil size={13} aria-hidden="true" /> Edit
            </Button>
          </span>
        ))}
      </div>
      {differing.map((row) => {
        const status = comparisonStatus(row.left, row.right) as keyof typeof statusNotes;
        return (
          <div key={row.key} className={joinClasses("comparison-row", `status-${status}`)} data-status={status}>
            <div className="comparison-grid">
              <span>
                <strong>{row.label}</strong>
                <small className="comparison-note">{statusNotes[status]}</small>
              </span>
              <span className="comparison-values">{values(row.left)}</span>
              <span className="comparison-values">{values(row.right)}</span>
            </div>
            {status === "conflict" && mergePlan && (
              <div role="group" aria-label={`Resolve ${row.label}`} className="comparison-choices">
                {choices.map((choice) => (
                  <Button
                    key={choice.value}
                    size="sm"
                    variant={mergePlan.decisions[row.key] === choice.value ? "default" : "outline"}
                    aria-pressed={mergePlan.decisions[row.key] === choice.value}
                    disabled={!recordsComplete}
                    onClick={() => onPlanChange(decidePlan(mergePlan, row, choice.value, pair))}
                  >
                    {choice.label}
                  </Button>
                ))}
              </div>
            )}
          </div>
        );
      })}
      {!mergePlan && (
        <p className="muted">
          This possible match needs more evidence before it can be merged. You can still compare both records, edit them, or mark
          them not duplicates.
        </p>
      )}
      <details className="comparison-matching">
        <summary>
          Show {matching.length} matching section{matching.length === 1 ? "" : "s"}
        </summary>
        {matching.map((row) => (
          <p key={row.key}>
            <strong>{row.label}:</strong> {row.left.length ? row.left.join(" · ") : "No recorded value"}
          </p>
        ))}
      </details>
      {mergePlan && (
        <div className="merge-preview">
          <p className="eyebrow">Step 2 · Merge preview</p>
          <p>Primary name: {mergePlan.primaryName || "Choose a name"}</p>
          <p>
            {mergePlan.preferredBirthFactId
              ? "A preferred birth fact will be displayed."
              : "All birth facts will remain alternatives."}
          </p>
          <p>Facts, citations, notes, media, and non-conflicting links are retained.</p>
        </div>
      )}
      <p className="muted small">
        “Keep both” retains both cited values as separate evidence. A merge is reversible from Change history until a later tree
        change.
      </p>
    </section>
  );
}
