import { Button } from "../components/ui";
import type { Fact } from "../lib/types";
import {
  birthplaceFactText,
  birthplaceRelations,
  choosePreferred,
  classify,
  type BirthplaceClassification,
} from "./reviewLogic";

/** Records which birthplace is shown first and how the others relate to it; never edits a fact. */
export function BirthplaceReview({
  facts,
  classification,
  onChange,
}: {
  facts: Fact[];
  classification: BirthplaceClassification | null;
  onChange(next: BirthplaceClassification): void;
}) {
  const preferred = classification ? facts.find((f) => f.id === classification.preferredFactId) : undefined;
  return (
    <section className="birthplace-review" aria-label="Review birthplace variation">
      <h3 className="small-heading">Review birthplace variation</h3>
      <p className="muted">
        Choose the place to display first, then describe how every other recorded place relates to it. This does not edit or
        remove any source fact.
      </p>
      {!classification ? (
        <Button variant="outline" onClick={() => onChange({ preferredFactId: "", alternatives: [] })}>
          Review recorded places
        </Button>
      ) : (
        <div className="birthplace-fields">
          <label className="field">
            <span>Preferred display place</span>
            <select value={classification.preferredFactId} onChange={(event) => onChange(choosePreferred(event.target.value))}>
              <option value="">Choose a recorded birthplace</option>
              {facts.map((fact) => (
                <option key={fact.id} value={fact.id}>
                  {birthplaceFactText(fact)}
                </option>
              ))}
            </select>
          </label>
          {preferred &&
            facts
              .filter((fact) => fact.id !== preferred.id)
              .map((fact) => (
                <div key={fact.id} className="birthplace-row">
                  <strong>{birthplaceFactText(fact)}</strong>
                  <label className="field">
                    <span>Relationship to {preferred.place}</span>
                    <select
                      value={classification.alternatives.find((a) => a.factId === fact.id)?.relation ?? ""}
                      onChange={(event) => onChange(classify(classification, fact.id, event.target.value))}
                    >
                      {birthplaceRelations.map((relation) => (
                        <option key={relation.value} value={relation.value}>
                          {relation.label}
                        </option>
                      ))}
                    </select>
                  </label>
                </div>
              ))}
        </div>
      )}
    </section>
  );
}
