// The Data cleanup view: the tree's incomplete records by category and its separate family branches,
// with what the user can do about each (mend, connect, keep, or delete after a preview).
import { CircleCheck, LoaderCircle } from "lucide-react";
import { useMemo, useRef, useState } from "react";
import { Button } from "../components/ui";
import type { FrameForViews } from "../frame/FrameForViews";
import type { PeopleForViews } from "../people/peopleForViews";
import { api } from "../lib/api";
import { useDrawnCount } from "../lib/useDrawnCount";
import type { CleanupDependency, Person } from "../lib/types";
import "../review/review.css";
import { useStableHandler } from "../frame/useStableHandler";
import { usePageMemory } from "../lib/pageMemory";
import {
  cleanupCategories,
  cleanupLimit,
  cleanupPreviewSlot,
  cleanupSelectionSlot,
  deleteConfirmText,
  type SeparateBranch,
} from "./cleanupLogic";
import { CleanupList } from "./CleanupList";
import { ConnectBranchDialog, startConnection, type BranchConnection } from "./ConnectBranchDialog";
import { DeletionPreview, SelectionBar } from "./DeletionPreview";
import { KeptBranches, OpenBranches } from "./SeparateBranches";
import { useCleanupSuggestions } from "./useCleanupSuggestions";
import { useConnectPerson } from "./useConnectPerson";

/** The separate-branch cards drawn with the view's first frame; the rest follow. */
const firstCards = 24;

/** What Cleanup reads of the frame. */
export type CleanupFrame = Pick<
  FrameForViews,
  | "treeId"
  | "peopleList"
  | "intentionalUnknowns"
  | "intentionalGroups"
  | "setView"
  | "peopleLoaded"
  | "relationshipList"
  | "relationshipsLoading"
  | "treeOutline"
  | "setSelectedPersonId"
  | "sourceList"
  | "treeDataVersion"
  | "setIntentionalGroups"
  | "treeSaving"
  | "setIntentionalUnknowns"
  | "openDialog"
  | "setOpenDialog"
  | "runChange"
  | "showError"
> &
  Pick<PeopleForViews, "peopleEditors" | "openPersonEditor" | "setRelationshipDraft" | "setPeopleSearch">;

export function CleanupView({ frame }: { frame: CleanupFrame }) {
  const { treeId } = frame;
  const [filter, setFilter] = usePageMemory("cleanup.filter", "all");
  const [selection, setSelection] = usePageMemory<string[]>(cleanupSelectionSlot, []);
  const [preview, setPreview] = usePageMemory<CleanupDependency[] | null>(cleanupPreviewSlot, null);
  const [connection, setConnection] = useState<BranchConnection | null>(null);
  // A tree read whole lists its people once its core is in (one opened by its outline never does:
  // its dialogs search for their people).
  const everyoneListed = frame.peopleLoaded || !frame.relationshipsLoading;
  const connectPerson = useConnectPerson(frame, everyoneListed);

  const suggestions = useCleanupSuggestions(
    treeId,
    frame.treeDataVersion,
    frame.intentionalUnknowns,
    frame.intentionalGroups,
    frame.showError,
  );
  const branches = useMemo(() => suggestions?.branches ?? [], [suggestions]);
  const filtered = suggestions?.byCategory[filter] ?? { records: [], more: false };
  const shown = filtered.records.slice(0, cleanupLimit);
  const openBranches = useMemo(() => branches.filter((b) => !b.acknowledged), [branches]);
  // A large tree has thousands of separate branches: the view shows itself with the first cards.
  const cardCount = useDrawnCount(openBranches.length, firstCards);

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
    api.previewPeopleDeletion(treeId, selection).then((answer) => setPreview(answer), frame.showError);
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
        frame.setIntentionalGroups((groups) => (groups.includes(branch.fingerprint) ? groups : [...groups, branch.fingerprint])),
    });

  const resumeReview = (branch: SeparateBranch) =>
    void frame.runChange(() => api.reopenDisconnectedGroup(treeId, branch.memberIds), "Separate branch reopened", {
      treeId,
      onCommit: () => frame.setIntentionalGroups((groups) => groups.filter((g) => g !== branch.fingerprint)),
    });

  const openBranchDialog = (branch: SeparateBranch) => {
    setConnection(startConnection(branch));
    frame.setOpenDialog("branch");
  };

  branchActions.current = { review: openBranchDialog, keep: keepSeparate };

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

      {openBranches.length > 0 && <OpenBranches branches={shownBranches} onReview={reviewBranch} onKeep={keepBranch} />}

      {keptBranches.length > 0 && <KeptBranches branches={keptBranches} onResume={resumeReview} />}

      {preview && <DeletionPreview preview={preview} onCancel={() => setPreview(null)} onDelete={deleteAfterReview} />}

      {shown.length === 0 ? (
        <div className="empty-block">
          <CircleCheck size={24} aria-hidden="true" />
          <h2 className="small-heading">No matching cleanup suggestions</h2>
          <p>Try another category. Clean records remain untouched.</p>
        </div>
      ) : (
        <CleanupList
          records={shown}
          selection={selection}
          onSelect={toggle}
          actions={{
            onEdit: (person) => frame.openPersonEditor(person),
            onConnect: connectPerson,
            onFindDuplicates: findDuplicates,
            onToggleIntentional: toggleIntentional,
          }}
        />
      )}
      {(filtered.more || filtered.records.length > cleanupLimit) && (
        <p className="quiet-status">Showing the first 200 suggestions. Choose a category to narrow the list.</p>
      )}

      {selection.length > 0 && !preview && <SelectionBar count={selection.length} onPreview={previewDeletion} />}

      <ConnectBranchDialog frame={frame} connection={connection} setConnection={setConnection} everyoneListed={everyoneListed} />
    </div>
  );
}
