// One person's record: facts as a timeline with their citations, relationships, birth countries of
// the direct lines, research notes and attached media.
import { FileText, Heart, Pencil, Plus, X } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { Button } from "../components/ui";
import { api } from "../lib/api";
import type { Attachment, Person, Relationship, Source } from "../lib/types";
import { citationText, decodeEntities, factLabel, personVariants, relationshipText } from "./model";
import { clipText, shownName, shownNoteLength } from "../lib/clipText";
import { AncestorCountryChart, DescendantCountryChart } from "../charts/BirthCountryChart";
import { MoreShown, usePartShown } from "./PartShown";

export type { Attachment } from "../lib/types";

export interface PersonProfileProps {
  treeId: string;
  treeDataVersion: number;
  person: Person;
  relationships: Relationship[];
  /** The tree's relationships are still being read (a large tree opened by its outline): none are
   *  shown as missing meanwhile. */
  relationshipsLoading?: boolean;
  /** The links of the person's direct lines are still being read: the charts wait for them. */
  linesLoading?: boolean;
  sources: Source[];
  personName(personId: string): string;
  onEdit(): void;
  onAddRelation(): void;
  onAddSource(): void;
  onAttach(): void;
  onRemoveRelation(relationshipId: string): void;
}

interface Loaded {
  record: Person | null;
  attachments: Attachment[];
  loading: boolean;
}

function Section({ title, action, children }: { title: string; action?: ReactNode; children: ReactNode }) {
  return (
    <section className="profile-section" aria-label={title}>
      <div className="profile-section-head">
        <h3 className="small-heading">{title}</h3>
        {action}
      </div>
      {children}
    </section>
  );
}

function HeaderButton({ icon, label, onClick }: { icon: ReactNode; label: string; onClick(): void }) {
  return (
    <Button variant="ghost" size="sm" onClick={onClick}>
      {icon}
      {label}
    </Button>
  );
}

/** The birth-country chart of the person's direct descendants or ancestors. */
function CountryChartSlot(props: {
  treeId: string;
  rootId: string;
  relationships: Relationship[];
  treeDataVersion: number;
  line: "descendants" | "ancestors";
}) {
  const { line, ...chart } = props;
  return line === "descendants" ? <DescendantCountryChart {...chart} /> : <AncestorCountryChart {...chart} />;
}

const relationshipsLoadingText = "Loading relationships…";

/** Entries of each list drawn at first, and at each press of its button. */
export const profileListPart = 200;
/** Name variants drawn at first, and at each press. */
export const profileVariantPart = 100;

export function PersonProfile(props: PersonProfileProps) {
  const { treeId, treeDataVersion, person } = props;
  const [loaded, setLoaded] = useState<Loaded>({ record: null, attachments: [], loading: true });

  useEffect(() => {
    let cancelled = false;
    setLoaded({ record: null, attachments: [], loading: true });
    Promise.all([api.getPerson(treeId, person.id), api.listAttachments(treeId, person.id)]).then(
      ([record, attachments]) => {
        if (!cancelled) setLoaded({ record, attachments, loading: false });
      },
      () => {
        // The list's record stands in; the profile says nothing of a failed read.
        if (!cancelled) setLoaded({ record: null, attachments: [], loading: false });
      },
    );
    return () => {
      cancelled = true;
    };
  }, [treeId, person.id, treeDataVersion]);

  const shown = loaded.record ?? person;
  const variants = personVariants(shown);
  const facts = shown.facts ?? [];
  const lines = props.relationships.filter((r) => r.fromId === person.id || r.toId === person.id);
  const notes = shown.notes ?? "";
  const name = shownName(shown.name);
  const nameOf = (id: string) => shownName(props.personName(id));
  const status = shown.livingStatus ?? "unknown";
  const record = `${treeId}:${person.id}`;
  const shownFacts = usePartShown(facts.length, profileListPart, record);
  const shownVariants = usePartShown(variants.length, profileVariantPart, record);
  const shownLines = usePartShown(lines.length, profileListPart, record);
  const shownMedia = usePartShown(loaded.attachments.length, profileListPart, record);

  return (
    // A region of its own for focus given back after a change: its sections are drawn once the full
    // record is in, and the control worked with is looked for then.
    <article
      className="profile-card"
      aria-label={name}
      data-person-id={person.id}
      data-focus-scope="profile"
      data-ready={String(!loaded.loading)}
    >
      <header className="profile-head">
        <div>
          <p className="eyebrow">PERSON PROFILE</p>
          <h2 className="section-heading" tabIndex={-1} data-focus-fallback>
            {name}
          </h2>
          <div className="profile-chips">
            <span className="chip">{status === "unknown" ? "Living status unknown" : status}</span>
            {shown.sex ? <span className="chip">GEDCOM sex: {shown.sex}</span> : null}
          </div>
        </div>
        <Button variant="outline" size="sm" onClick={props.onEdit}>
          <Pencil size={14} aria-hidden="true" />
          Edit person
        </Button>
      </header>

      {loaded.loading ? (
        <p className="quiet-status">Loading full record…</p>
      ) : (
        <>
          {variants.length > 0 && (
            <>
              <p className="profile-aka">Also known as {variants.slice(0, shownVariants.shown).map(shownName).join(", ")}</p>
              <MoreShown
                shown={shownVariants.shown}
                total={variants.length}
                part={profileVariantPart}
                noun="other names"
                onMore={shownVariants.more}
              />
            </>
          )}

          <Section
            title="Life & events"
            action={<HeaderButton icon={<Plus size={14} aria-hidden="true" />} label="Add fact" onClick={props.onEdit} />}
          >
            {facts.length === 0 ? (
              <p className="quiet-status">No facts recorded. Add a date or event when you have evidence.</p>
            ) : (
              <>
                <ol className="timeline">
                  {facts.slice(0, shownFacts.shown).map((fact, index) => (
                    <li key={fact.id || `${fact.kind}-${index}`} className="timeline-item">
                      <strong>{factLabel(fact.kind, fact.dateText, fact.place)}</strong>
                      {fact.detail ? <p>{fact.detail}</p> : null}
                      <small className="citation">{citationText(fact, props.sources)}</small>
                    </li>
                  ))}
                </ol>
                <MoreShown
                  shown={shownFacts.shown}
                  total={facts.length}
                  part={profileListPart}
                  noun="facts"
                  onMore={shownFacts.more}
                />
              </>
            )}
          </Section>

          <Section
            title="Relationships"
            action={
              <HeaderButton icon={<Plus size={14} aria-hidden="true" />} label="Connect person" onClick={props.onAddRelation} />
            }
          >
            {props.relationshipsLoading ? (
              <p className="quiet-status">{relationshipsLoadingText}</p>
            ) : lines.length === 0 ? (
              <p className="quiet-status">No relationships recorded.</p>
            ) : (
              <ul className="relationship-lines">
                {lines.slice(0, shownLines.shown).map((relationship) => (
                  <li key={relationship.id}>
                    <Heart size={14} aria-hidden="true" />
                    <span>{relationshipText(relationship, person.id, nameOf)}</span>
                    <button
                      type="button"
                      className="icon-button"
                      aria-label="Remove relationship"
                      onClick={() => props.onRemoveRelation(relationship.id)}
                    >
                      <X size={14} aria-hidden="true" />
                    </button>
                  </li>
                ))}
              </ul>
            )}
            {!props.relationshipsLoading && (
              <MoreShown
                shown={shownLines.shown}
                total={lines.length}
                part={profileListPart}
                noun="relationships"
                onMore={shownLines.more}
              />
            )}
          </Section>

          {(["descendants", "ancestors"] as const).map((line) => (
            <Section key={line} title={line === "descendants" ? "Descendant birth countries" : "Ancestor birth countries"}>
              {(props.linesLoading ?? props.relationshipsLoading) ? (
                <p className="quiet-status">{relationshipsLoadingText}</p>
              ) : (
                <CountryChartSlot
                  treeId={treeId}
                  rootId={person.id}
                  relationships={props.relationships}
                  treeDataVersion={treeDataVersion}
                  line={line}
                />
              )}
            </Section>
          ))}

          <Section
            title="Notes & sources"
            action={<HeaderButton icon={<Plus size={14} aria-hidden="true" />} label="Add source" onClick={props.onAddSource} />}
          >
            {notes ? (
              <>
                {/* Cut before decoding: a reference split at the cut stays as written. */}
                <p className="notes-text">{decodeEntities(clipText(notes, shownNoteLength))}</p>
                {notes.length > shownNoteLength && (
                  <p className="quiet-status">
                    Only the first {shownNoteLength.toLocaleString("en")} characters of these notes are shown.
                  </p>
                )}
              </>
            ) : (
              <p className="quiet-status">Research notes will appear here.</p>
            )}
            {props.sources.length > 0 && (
              <p className="quiet-status">
                {props.sources.length} source{props.sources.length === 1 ? "" : "s"} in this tree
              </p>
            )}
          </Section>

          <Section
            title="Media"
            action={<HeaderButton icon={<Plus size={14} aria-hidden="true" />} label="Attach file" onClick={props.onAttach} />}
          >
            {loaded.attachments.length === 0 ? (
              <p className="quiet-status">Attach a local photo or document. Its original file stays untouched.</p>
            ) : (
              <>
                <ul className="media-list">
                  {loaded.attachments.slice(0, shownMedia.shown).map((attachment) => (
                    <li key={attachment.id}>
                      <FileText size={14} aria-hidden="true" />
                      {attachment.name}
                    </li>
                  ))}
                </ul>
                <MoreShown
                  shown={shownMedia.shown}
                  total={loaded.attachments.length}
                  part={profileListPart}
                  noun="files"
                  onMore={shownMedia.more}
                />
              </>
            )}
          </Section>
        </>
      )}
    </article>
  );
}
