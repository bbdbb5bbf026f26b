import { CircleCheck, GitBranch, LoaderCircle, Pencil, Search, Trash2 } from "lucide-react";
import { memo, useEffect, useMemo, useRef, useState } from "react";
import { Button, Dialog, DialogDescription, DialogPanel, DialogTitle } from "../components/ui";
import type { FrameForViews } from "../frame/FrameForViews";
import { api } from "../lib/api";
import { useDrawnCount } from "../lib/useDrawnCount";
import type { CleanupDependency, Person } from "../lib/types";
import "../review/review.css";
import { PersonPicker, PickerField } from "../people/PersonPicker";
import { personChoiceLabel, personChoiceLabels, sourceChoiceLabel } from "../people/model";
import { useStableHandler } from "../frame/useStableHandler";
import { usePageMemory } from "../review/pageMemory";
import { personVariants, relationshipKindLabels } from "../review/recordText";
import {
  branchCardNames,
  branchMembers,
  cleanupCategories,
  cleanupCategoryLabel,
  cleanupLimit,
  cleanupLocale,
  cleanupSuggestions,
  deleteConfirmText,
  keepSuggestions,
  keptSuggestions,
  type SeparateBranch,
} from "./cleanupLogic";

/** The separate-branch cards drawn with the view's first frame; the rest follow. */
const firstCards = 24;

interface BranchConnection {
  branch: SeparateBranch;
  fromId: string;
  toId: string;
  /** How the fields name the two people chosen by search (name and life span), on a tree opened
   *  by its outline. */
  fromLabel?: string;
  toLabel?: string;
  kind: string;
  sourceId: string | null;
}

export function CleanupView({ frame }: { frame: FrameForViews }) {
  const { treeId, peopleList, intentionalUnknowns, intentionalGroups } = frame;
  const [filter, setFilter] = usePageMemory("cleanup.filter", "all");
  const [selection, setSelection] = usePageMemory<string[]>("cleanup.selection", []);
  const [preview, setPreview] = usePageMemory<CleanupDependency[] | null>("cleanup.preview", null);
  const [showKept, setShowKept] = usePageMemory("cleanup.showKept", false);
  const [connection, setConnection] = useState<BranchConnection | null>(null);
  // A tree read whole lists its people once its core is in (one opened by its outline never does:
  // its dialogs search for their people).
  const everyoneListed = frame.peopleLoaded || !frame.relationshipsLoading;
  // The person a "Connect" was asked for before everyone was listed: the dialog's second person is
  // chosen once they are, as it is at once otherwise.
  const [connectWaiting, setConnectWaiting] = useState<string | null>(null);
  const setRelationshipDraft = frame.peopleEditors.setRelationshipDraft;
  useEffect(() => {
    if (!connectWaiting || !everyoneListed) return;
    const toId = peopleList.find((p) => p.id !== connectWaiting)?.id ?? "";
    setRelationshipDraft((draft) =>
      !draft.id && draft.fromId === connectWaiting && draft.toId === "" ? { ...draft, toId } : draft,
    );
    setConnectWaiting(null);
  }, [connectWaiting, everyoneListed, peopleList, setRelationshipDraft]);

  // The program works the suggestions out from the tree itself: a large tree's full records and
  // links need not reach the page for them. An answer is for one tree at one data version.
  const askedFor = `${treeId}@${frame.treeDataVersion}`;
  const [answer, setAnswer] = useState(() => keptSuggestions());
  const { showError } = frame;
  useEffect(() => {
    if (answer?.key === askedFor) return;
    let current = true;
    api.listCleanupSuggestions(treeId, cleanupLocale).then(
      (value) => {
        if (!current) return;
        const kept = { key: askedFor, answer: value };
        keepSuggestions(kept);
        setAnswer(kept);
      },
      (failure) => current && showError(failure),
    );
    return () => {
      current = false;
    };
  }, [askedFor, treeId, answer, showError]);
  const ready = answer?.key === askedFor ? answer.answer : null;

  const suggestions = useMemo(
    () => (ready ? cleanupSuggestions(ready, intentionalUnknowns, intentionalGroups) : null),
    [ready, intentionalUnknowns, intentionalGroups],
  );
  const branches = useMemo(() => suggestions?.branches ?? [], [suggestions]);
  const filtered = suggestions?.byCategory[filter] ?? { records: [], more: false };
  const shown = filtered.records.slice(0, cleanupLimit);
  const openBranches = useMemo(() => branches.filter((b) => !b.acknowledged), [branches]);
  // A large tree has thousands of separate branches: the view shows itself with the first cards.
  const cardCount = useDrawnCount(openBranches.length, firstCards);
  // The people outside the branch being connected, in list order; a branch can hold most of a
  // large tree, so its members are looked up in a set.
  const connectionBranch = connection?.branch ?? null;
  // A tree opened by its outline searches for the people outside the branch instead.
  const byOutline = Boolean(frame.treeOutline);
  const outsiders = useMemo(() => {
    if (!connectionBranch || byOutline) return [];
    const members = new Set(connectionBranch.memberIds);
    return peopleList.filter((p) => !members.has(p.id));
  }, [peopleList, connectionBranch, byOutline]);
  const branchPeople = useMemo(
    () => (connectionBranch && !byOutline ? branchMembers(connectionBranch, peopleList) : []),
    [peopleList, connectionBranch, byOutline],
  );
  const branchRead = useBranchMembers(treeId, byOutline && frame.openDialog === "branch" ? connectionBranch : null, showError);

  // The branch's members for its select (on a tree opened by its outline, null while they are read);
  // a large branch of such a tree is searched instead.
  const members = byOutline ? branchRead.members : branchPeople;
  const membersBusy = byOutline ? members === null : !everyoneListed;
  const memberSearch =
    byOutline && branchRead.members === null && (connectionBranch?.memberIds.length ?? 0) > memberSelectLimit;
  // Namesakes told apart in both selects: by life span, and by their relatives where that is not enough.
  const dialogOpen = frame.openDialog === "branch" && connectionBranch !== null;
  const choiceLabels = useMemo(
    () =>
      !dialogOpen
        ? null
        : byOutline
          ? personChoiceLabels(branchRead.members ?? [], [])
          : personChoiceLabels(peopleList, frame.relationshipList),
    [dialogOpen, byOutline, branchRead.members, peopleList, frame.relationshipList],
  );
  const labelOf = (p: Person) => choiceLabels?.get(p.id) ?? personChoiceLabel(p);
  // The searched ends whose list is open show what is typed, not the person chosen.
  const [searchingEnds, setSearchingEnds] = useState<ReadonlySet<string>>(() => new Set());
  const setEndSearching = (end: string, open: boolean) =>
    setSearchingEnds((ends) => {
      if (ends.has(end) === open) return ends;
      const next = new Set(ends);
      if (open) next.add(end);
      else next.delete(end);
      return next;
    });

  // The cards are drawn again only when they change, not when the dialog opens or its fields do:
  // a large tree has thousands of them.
  const shownBranches = useMemo(() => openBranches.slice(0, cardCount), [openBranches, cardCount]);
  const branchActions = useRef<{ review(branch: SeparateBranch): void; keep(branch: SeparateBranch): void } | null>(null);
  const reviewBranch = useStableHandler((branch: SeparateBranch) => branchActions.current?.review(branch));
  const keepBranch = useStableHandler((branch: SeparateBranch) => branchActions.current?.keep(branch));

  if (!suggestions) {
    return (
      <div className="cleanup-view" data-focus-scope="cleanup" data-ready="false">
        <div className="empty-block" role="status">
          <LoaderCircle className="spin" size={22} aria-hidden="true" />
          <p>Preparing cleanup suggestions…</p>
        </div>
      </div>
    );
  }

  const keptBranches = branches.filter((b) => b.acknowledged);
  const allShownSelected = shown.length > 0 && shown.every((r) => selection.includes(r.person.id));

  const toggle = (id: string, on: boolean) =>
    setSelection((list) => (on ? (list.includes(id) ? list : [...list, id]) : list.filter((x) => x !== id)));

  const previewDeletion = () => {
    if (selection.length === 0) return;
    api.previewPeopleDeletion(treeId, selection).then(
      (answer) => setPreview(answer),
      frame.showError,
    );
  };

  const deleteAfterReview = () => {
    if (!preview || preview.length === 0) return;
    if (!window.confirm(deleteConfirmText(preview.length))) return;
    const ids = preview.map((entry) => entry.personId);
    setPreview(null);
    setSelection([]);
    void frame.runChange(() => api.deletePeople(treeId, ids), "Selected records deleted", { treeId });
  };

  const keepSeparate = (branch: SeparateBranch) =>
    void frame.runChange(() => api.markDisconnectedGroupIntentional(treeId, branch.memberIds), "Separate branch kept", {
      treeId,
      onCommit: () =>
        frame.setIntentionalGroups((groups) =>
          groups.includes(branch.fingerprint) ? groups : [...groups, branch.fingerprint],
        ),
    });

  const resumeReview = (branch: SeparateBranch) =>
    void frame.runChange(() => api.reopenDisconnectedGroup(treeId, branch.memberIds), "Separate branch reopened", {
      treeId,
      onCommit: () => frame.setIntentionalGroups((groups) => groups.filter((g) => g !== branch.fingerprint)),
    });

  const openBranchDialog = (branch: SeparateBranch) => {
    setConnection({ branch, fromId: branch.memberIds[0], toId: "", kind: "", sourceId: null });
    frame.setOpenDialog("branch");
  };

  branchActions.current = { review: openBranchDialog, keep: keepSeparate };

  const connectBranch = () => {
    if (!connection || !connection.toId || !connection.kind) return;
    const { fromId, toId, kind, sourceId } = connection;
    frame.setOpenDialog(null);
    void frame.runChange(() => api.addRelationship(treeId, fromId, toId, kind, sourceId), "Branches connected", {
      treeId,
    });
  };

  const connectPerson = (person: Person) => {
    frame.setSelectedPersonId(person.id);
    // A tree opened by its outline: the dialog reads its second person from the program.
    if (byOutline) {
      frame.peopleEditors.connectPerson(person.id);
      return;
    }
    frame.setRelationshipDraft({
      fromId: person.id,
      toId: everyoneListed ? (peopleList.find((p) => p.id !== person.id)?.id ?? "") : "",
      kind: "biological_parent",
      sourceId: null,
    });
    if (!everyoneListed) setConnectWaiting(person.id);
    frame.setOpenDialog("relationship");
  };

  const findDuplicates = (person: Person) => {
    frame.setPeopleSearch(person.name === "?" ? "" : person.name);
    frame.setSelectedPersonId(person.id);
    frame.setView("people");
  };

  const toggleIntentional = (person: Person) =>
    frame.setIntentionalUnknowns((ids) =>
      ids.includes(person.id) ? ids.filter((id) => id !== person.id) : [...ids, person.id],
    );

  return (
    // Focus that a change's reload took away comes back to the control worked with, else the heading.
    <div className="cleanup-view" data-focus-scope="cleanup" data-ready="true">
      <div className="page-head">
        <p className="eyebrow">REVIEW BEFORE REMOVING</p>
        <h1 className="page-heading" tabIndex={-1} data-focus-fallback>
          Data cleanup
        </h1>
        <p className="lead">
          Prioritize incomplete records without treating disconnected families or unknown names as errors by default.
        </p>
      </div>

      <div className="cleanup-controls">
        <div className="category-buttons">
          {cleanupCategories.map((c) => (
            <Button
              key={c.key}
              size="sm"
              variant={filter === c.key ? "default" : "outline"}
              aria-pressed={filter === c.key}
              onClick={() => setFilter(c.key)}
            >
              {c.label}
            </Button>
          ))}
        </div>
        {shown.length > 0 && (
          <label className="check-line">
            <input
              type="checkbox"
              checked={allShownSelected}
              onChange={(e) => setSelection(e.target.checked ? shown.map((r) => r.person.id) : [])}
            />{" "}
            Select shown
          </label>
        )}
      </div>

      {openBranches.length > 0 && (
        <section className="branch-section" aria-label="Separate family branches">
          <p className="eyebrow">SEPARATE FAMILY BRANCHES</p>
          <h2 className="card-heading">Review only if you expected a connection</h2>
          <p className="muted">
            These people are connected to each other, but not to anyone else in this tree. That is common in imported or
            incomplete records.
          </p>
          <BranchCards branches={shownBranches} onReview={reviewBranch} onKeep={keepBranch} />
        </section>
      )}

      {keptBranches.length > 0 && (
        <section className="kept-branches" aria-label="Intentional separate branches">
          <Button variant="ghost" size="sm" onClick={() => setShowKept((v) => !v)}>
            {showKept ? "Hide" : "Show"} {keptBranches.length} intentional separate branch
            {keptBranches.length === 1 ? "" : "es"}
          </Button>
          {showKept && (
            <ul>
              {keptBranches.map((branch) => (
                <li key={branch.fingerprint}>
                  {branch.memberIds.length} people · {branch.firstNames.slice(0, 3).map((p) => p.name).join(" · ")}
                  <Button size="sm" variant="ghost" onClick={() => resumeReview(branch)}>
                    Resume review
                  </Button>
                </li>
              ))}
            </ul>
          )}
        </section>
      )}

      {preview && (
        <section className="deletion-preview" aria-label="Deletion dependency preview">
          <h2 className="small-heading">Deletion dependency preview</h2>
          <p className="muted">
            Deleting removes the selected people and their recorded facts and relationships. Attached files remain in
            your local media folder for safety.
          </p>
          <ul>
            {preview.map((entry) => (
              <li key={entry.personId}>
                <strong>{entry.name}</strong> · {entry.relationships} relationships · {entry.facts} facts ·{" "}
                {entry.attachments} attachments
              </li>
            ))}
          </ul>
          <div className="row-actions">
            <Button variant="outline" onClick={() => setPreview(null)}>
              Cancel
            </Button>
            <Button variant="destructive" onClick={deleteAfterReview}>
              <Trash2 size={15} aria-hidden="true" /> Delete after review
            </Button>
          </div>
        </section>
      )}

      {shown.length === 0 ? (
        <div className="empty-block">
          <CircleCheck size={24} aria-hidden="true" />
          <h2 className="small-heading">No matching cleanup suggestions</h2>
          <p>Try another category. Clean records remain untouched.</p>
        </div>
      ) : (
        <ul className="cleanup-list">
          {shown.map((record) => {
            const person = record.person;
            return (
              <li key={person.id} className="cleanup-row">
                <input
                  type="checkbox"
                  aria-label={`Select ${person.name || "Unnamed person"}`}
                  checked={selection.includes(person.id)}
                  onChange={(e) => toggle(person.id, e.target.checked)}
                />
                <div className="cleanup-body">
                  <h3 className="small-heading">
                    {person.name || "Unnamed person"}
                    {record.intentional && <span className="tag">Intentional unknown</span>}
                  </h3>
                  <p className="muted">{record.evidence}</p>
                  <div className="detail-tags">
                    {record.categories.map((c) => (
                      <span key={c} className="tag">
                        {cleanupCategoryLabel(c)}
                      </span>
                    ))}
                  </div>
                  <p className="small">
                    Deterministic evidence: {person.facts?.length ?? 0} facts, {personVariants(person).length} alternate
                    names.
                  </p>
                  <div className="row-actions">
                    <Button size="sm" variant="outline" onClick={() => frame.openPersonEditor(person)}>
                      <Pencil size={13} aria-hidden="true" /> Edit
                    </Button>
                    <Button size="sm" variant="outline" onClick={() => connectPerson(person)}>
                      <GitBranch size={13} aria-hidden="true" /> Connect
                    </Button>
                    <Button size="sm" variant="outline" onClick={() => findDuplicates(person)}>
                      <Search size={13} aria-hidden="true" /> Find duplicates
                    </Button>
                    {person.name === "?" && (
                      <Button size="sm" variant="ghost" onClick={() => toggleIntentional(person)}>
                        {record.intentional ? "Resume cleanup" : "Mark intentional"}
                      </Button>
                    )}
                  </div>
                </div>
              </li>
            );
          })}
        </ul>
      )}
      {(filtered.more || filtered.records.length > cleanupLimit) && (
        <p className="quiet-status">Showing the first 200 suggestions. Choose a category to narrow the list.</p>
      )}

      {selection.length > 0 && !preview && (
        <div className="bulk-bar">
          <span>{selection.length} selected</span>
          <Button variant="outline" onClick={previewDeletion}>
            <Trash2 size={15} aria-hidden="true" /> Preview deletion
          </Button>
        </div>
      )}

      <Dialog
        open={frame.openDialog === "branch" && connection !== null}
        onOpenChange={(open) => !open && frame.setOpenDialog(null)}
      >
        {connection && (
          <DialogPanel>
            <DialogTitle className="dialog-title">Connect separate branches</DialogTitle>
            <DialogDescription className="muted">
              A missing link does not prove a relationship. Add one only when your records support it.
            </DialogDescription>
            {!byOutline && !everyoneListed && (
              <p className="quiet-status" role="status">
                <LoaderCircle className="spin" size={14} aria-hidden="true" /> Loading people…
              </p>
            )}
            <div className="dialog-fields">
              {!memberSearch ? (
                <label className="field">
                  <span>Person in this branch</span>
                  <select
                    aria-busy={membersBusy}
                    value={connection.fromId}
                    onChange={(e) => setConnection({ ...connection, fromId: e.target.value })}
                  >
                    {(members ?? []).map((p) => (
                      <option key={p.id} value={p.id}>
                        {labelOf(p)}
                      </option>
                    ))}
                  </select>
                </label>
              ) : (
                <PickerField label="Person in this branch">
                  {(labelId) => (
                    <PersonPicker
                      treeId={treeId}
                      aria-labelledby={labelId}
                      within={connection.branch.memberIds}
                      value={connection.fromId}
                      valueLabel={connection.fromLabel ?? branchRead.firstLabel ?? ""}
                      onChoose={(p) => setConnection({ ...connection, fromId: p.id, fromLabel: personChoiceLabel(p) })}
                      onOpenChange={(open) => setEndSearching("from", open)}
                      onError={showError}
                    />
                  )}
                </PickerField>
              )}
              {!byOutline ? (
                <label className="field">
                  <span>Connect to a person outside this branch</span>
                  <select
                    aria-busy={!everyoneListed}
                    value={connection.toId}
                    onChange={(e) => setConnection({ ...connection, toId: e.target.value })}
                  >
                    <option value="">Choose a person</option>
                    {outsiders.map((p) => (
                      <option key={p.id} value={p.id}>
                        {labelOf(p)}
                      </option>
                    ))}
                  </select>
                </label>
              ) : (
                <PickerField label="Connect to a person outside this branch">
                  {(labelId) => (
                    <PersonPicker
                      treeId={treeId}
                      aria-labelledby={labelId}
                      leaveOut={connection.branch.memberIds}
                      placeholder="Choose a person"
                      value={connection.toId}
                      valueLabel={connection.toLabel ?? ""}
                      onChoose={(p) => setConnection({ ...connection, toId: p.id, toLabel: personChoiceLabel(p) })}
                      onOpenChange={(open) => setEndSearching("to", open)}
                      onError={showError}
                    />
                  )}
                </PickerField>
              )}
              <label className="field">
                <span>Documented relationship</span>
                <select value={connection.kind} onChange={(e) => setConnection({ ...connection, kind: e.target.value })}>
                  <option value="">Choose relationship type</option>
                  {relationshipKindLabels.map(([kind, label]) => (
                    <option key={kind} value={kind}>
                      {label}
                    </option>
                  ))}
                </select>
              </label>
              <label className="field">
                <span>
                  Supporting source <small className="muted">optional</small>
                </span>
                <select
                  value={connection.sourceId ?? ""}
                  onChange={(e) => setConnection({ ...connection, sourceId: e.target.value || null })}
                >
                  <option value="">No cited source yet</option>
                  {frame.sourceList.map((s) => (
                    <option key={s.id} value={s.id}>
                      {sourceChoiceLabel(s)}
                    </option>
                  ))}
                </select>
              </label>
            </div>
            <div className="row-actions dialog-actions">
              <Button variant="outline" onClick={() => frame.setOpenDialog(null)}>
                Cancel
              </Button>
              <Button
                disabled={frame.treeSaving || !connection.toId || !connection.kind || searchingEnds.size > 0}
                onClick={connectBranch}
              >
                <GitBranch size={15} aria-hidden="true" /> Add documented relationship
              </Button>
            </div>
          </DialogPanel>
        )}
      </Dialog>
    </div>
  );
}

/** A branch of a tree opened by its outline with at most this many members lists them in a select
 *  (its options drawn in a moment); a larger one is searched, like the people outside it. */
const memberSelectLimit = 1000;

/**
 * What the branch dialog of a tree opened by its outline shows of the branch being connected: its
 * members in name order, read by their ids, while they are few enough for a select; else the member
 * chosen first, as the field names them.
 */
function useBranchMembers(treeId: string, branch: SeparateBranch | null, onError: (failure: unknown) => void) {
  const [read, setRead] = useState<{ branch: SeparateBranch; members: Person[] | null; firstLabel: string | null } | null>(
    null,
  );
  useEffect(() => {
    if (!branch) return;
    let current = true;
    const few = branch.memberIds.length <= memberSelectLimit;
    const ids = few ? branch.memberIds : branch.memberIds.slice(0, 1);
    api.listPeopleWindow(treeId, "", ids, 0, ids.length).then(
      (answer) => {
        if (!current) return;
        setRead({
          branch,
          members: few ? branchMembers(branch, answer.people) : null,
          firstLabel: answer.people[0] ? personChoiceLabel(answer.people[0]) : null,
        });
      },
      (failure) => current && onError(failure),
    );
    return () => {
      current = false;
    };
  }, [treeId, branch, onError]);
  const mine = read !== null && read.branch === branch ? read : null;
  return { members: mine?.members ?? null, firstLabel: mine?.firstLabel ?? null };
}

const BranchCards = memo(function BranchCards({
  branches,
  onReview,
  onKeep,
}: {
  branches: SeparateBranch[];
  onReview(branch: SeparateBranch): void;
  onKeep(branch: SeparateBranch): void;
}) {
  return (
    <div className="branch-cards">
      {branches.map((branch) => (
        <div key={branch.fingerprint} className="branch-card">
          <strong>{branch.memberIds.length} people in this branch</strong>
          <p>{branchCardNames(branch)}</p>
          <div className="row-actions">
            <Button size="sm" onClick={() => onReview(branch)}>
              <GitBranch size={14} aria-hidden="true" /> Review &amp; connect
            </Button>
            <Button size="sm" variant="ghost" onClick={() => onKeep(branch)}>
              Keep separate
            </Button>
          </div>
        </div>
      ))}
    </div>
  );
});
