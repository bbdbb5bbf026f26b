// The "Connect separate branches" dialog: a person in the branch, a person outside it, the documented
// relationship and its source. A tree read whole offers its listed people in selects; a tree opened by
// its outline reads the branch's members by their ids and searches for everyone else.
import { GitBranch, LoaderCircle } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { Button, Dialog, DialogDescription, DialogPanel, DialogTitle } from "../components/ui";
import type { FrameForViews } from "../frame/FrameForViews";
import { api } from "../lib/api";
import type { Person } from "../lib/types";
import { PersonPicker, PickerField } from "../people/PersonPicker";
import { personChoiceLabel, personChoiceLabels, sourceChoiceLabel } from "../people/model";
import { relationshipKindLabels } from "../review/recordText";
import { branchMembers, type SeparateBranch } from "./cleanupLogic";

/** The fields of the dialog, for the branch being connected. */
export interface BranchConnection {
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

/** The fields as the dialog opens on a branch: its first member chosen, nothing else yet. */
export function startConnection(branch: SeparateBranch): BranchConnection {
  return { branch, fromId: branch.memberIds[0], toId: "", kind: "", sourceId: null };
}

/** What the dialog reads of the frame. */
export type ConnectBranchFrame = Pick<
  FrameForViews,
  | "treeId"
  | "peopleList"
  | "relationshipList"
  | "sourceList"
  | "treeOutline"
  | "treeSaving"
  | "openDialog"
  | "setOpenDialog"
  | "runChange"
  | "showError"
>;

export function ConnectBranchDialog({
  frame,
  connection,
  setConnection,
  everyoneListed,
}: {
  frame: ConnectBranchFrame;
  connection: BranchConnection | null;
  setConnection(connection: BranchConnection): void;
  /** Whether the tree's people are all in frame.peopleList (never on a tree opened by its outline). */
  everyoneListed: boolean;
}) {
  const { treeId, peopleList, showError } = frame;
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
  const memberSearch = byOutline && branchRead.members === null && (connectionBranch?.memberIds.length ?? 0) > memberSelectLimit;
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

  const connectBranch = () => {
    if (!connection || !connection.toId || !connection.kind) return;
    const { fromId, toId, kind, sourceId } = connection;
    frame.setOpenDialog(null);
    void frame.runChange(() => api.addRelationship(treeId, fromId, toId, kind, sourceId), "Branches connected", {
      treeId,
    });
  };

  return (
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
  const [read, setRead] = useState<{ branch: SeparateBranch; members: Person[] | null; firstLabel: string | null } | null>(null);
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
