import { FileText, LoaderCircle, ShieldCheck } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import type { FrameForViews } from "../frame/FrameForViews";
import type { PeopleForViews } from "../people/peopleForViews";
import { api } from "../lib/api";
import { useDrawnCount } from "../lib/useDrawnCount";
import { useLatestRequest } from "../lib/useLatestRequest";
import type { AnalyticsEvent, Person, Relationship } from "../lib/types";
import "./review.css";
import { BirthplaceReview } from "./BirthplaceReview";
import { DuplicateComparison } from "./DuplicateComparison";
import { LocalAiReviewSlot, type IssueSuggestion } from "./LocalAiReviewSlot";
import { DetailActions } from "./DetailActions";
import { issueIn } from "../frame/useTreeLoaders";
import { useRecordsAround } from "../frame/recordsAround";
import { lazyPeopleById, pairLabels } from "./recordText";
import { clipText } from "../lib/clipText";
import { regionStart } from "../lib/focusAfterReload";
import { ResolutionEditor } from "./ResolutionEditor";
import { ReviewControls } from "./ReviewControls";
import { ReviewQueue } from "./ReviewQueue";
import {
  adoptModelProposal,
  aiFallbackSuggestion,
  birthplaceFacts,
  birthplaceIncompleteText,
  categoryCounts,
  categoryLabel,
  classificationComplete,
  connectionRelationship,
  defaultProposal,
  isActive,
  queueLimit,
  shownTitleLength,
  type BirthplaceClassification,
  type MergePlan,
  type Proposal,
  type ReviewIssue,
} from "./reviewLogic";

const appliedFixEvents = {
  success: { name: "issue_reviewed", status: "success", reviewAction: "applied_fix" } as AnalyticsEvent,
  failure: { name: "issue_reviewed", status: "failure", reviewAction: "applied_fix" } as AnalyticsEvent,
};

const mergeConfirmText = (duplicate: string, survivor: string) =>
  `Merge ${duplicate} into ${survivor}?\n\nFacts, relationships, notes, media references, and citations will be preserved. You can undo the merge if no later change is made.`;
const removeRelationshipText = "Remove this relationship? This can be undone only by restoring it manually.";

/** Whether the element's top edge lies within the window. */
function startInView(element: HTMLElement): boolean {
  const top = element.getBoundingClientRect().top;
  return top >= 0 && top < window.innerHeight;
}

/** The queue rows drawn with the view's first frame; the rest of the 200 follow. */
const firstRows = 24;

const fullRecords = { full: true };
/** After a change decided in the view, focus goes to the issue selected next (or the empty queue's heading). */
const nextIssue = () => regionStart("review");
const noPeople: Person[] = [];
const noRelationships: Relationship[] = [];

interface Keyed<T> {
  key: string;
  value: T;
}

/** What Review reads of the frame. */
export type ReviewFrame = Pick<
  FrameForViews,
  | "treeId"
  | "sourceList"
  | "issuesLoading"
  | "treeSaving"
  | "peopleList"
  | "peopleLoaded"
  | "relationshipList"
  | "treeOutline"
  | "shownIssues"
  | "issueCategory"
  | "setIssueCategory"
  | "showClosedIssues"
  | "setShowClosedIssues"
  | "selectedIssueKey"
  | "setSelectedIssueKey"
  | "issueStart"
  | "showIssuesFrom"
  | "treeDataVersion"
  | "localAiStatus"
  | "selectedModel"
  | "reviewSort"
  | "setReviewSort"
  | "setOpenDialog"
  | "aiSuggestion"
  | "setAiSuggestion"
  | "birthplaceClassification"
  | "setBirthplaceClassification"
  | "runChange"
  | "showError"
> &
  Pick<PeopleForViews, "openPersonEditor" | "setRelationshipDraft">;

export function ReviewView({ frame }: { frame: ReviewFrame }) {
  const { treeId, sourceList, issuesLoading, treeSaving } = frame;
  const shown = frame.shownIssues?.treeId === treeId ? frame.shownIssues : null;
  const issueCategory = frame.issueCategory;
  const setIssueCategory = frame.setIssueCategory;
  const showClosed = frame.showClosedIssues;
  const setShowClosed = frame.setShowClosedIssues;
  const [proposalState, setProposalState] = useState<Keyed<Proposal> | null>(null);
  const classificationState = frame.birthplaceClassification as Keyed<BirthplaceClassification> | null;
  const setClassificationState = (value: Keyed<BirthplaceClassification> | null) => frame.setBirthplaceClassification(value);
  // Validity is kept with the issue it was reported for, so a report for another issue never counts.
  const [planValidity, setPlanValidity] = useState<Keyed<boolean> | null>(null);
  // A click on the row already selected starts that issue afresh, as a click on another row does.
  const [reselections, setReselections] = useState(0);
  const [aiLoading, setAiLoading] = useState(false);
  const suggestionRequests = useLatestRequest();
  const detailRef = useRef<HTMLDivElement>(null);

  // The selected issue may lie outside the queue's rows (another category, closed, far down): the
  // window carries it then.
  const selected = useMemo(() => issueIn(shown, frame.selectedIssueKey) as ReviewIssue | null, [shown, frame.selectedIssueKey]);
  const selectedKey = selected?.key ?? null;
  // A tree opened by its outline is never read whole for the detail: the selected issue's people
  // are read in full, with the links and names around them. A tree opened whole has them all.
  const byOutline = !!frame.treeOutline;
  const around = useRecordsAround(
    treeId,
    byOutline && selected ? selected.personIds : null,
    frame.treeDataVersion,
    fullRecords,
    frame.showError,
  );
  const peopleList = byOutline ? (around?.people ?? noPeople) : frame.peopleList;
  const relationshipList = byOutline ? (around?.relationships ?? noRelationships) : frame.relationshipList;
  const recordsReady = !byOutline || around !== null;
  const recordsComplete = byOutline ? recordsReady : frame.peopleLoaded;
  const proposal = proposalState && proposalState.key === selectedKey ? proposalState.value : null;
  const classification = classificationState && classificationState.key === selectedKey ? classificationState.value : null;
  const storedSuggestion = frame.aiSuggestion as Keyed<IssueSuggestion> | null;
  const suggestion = storedSuggestion && storedSuggestion.key === selectedKey ? storedSuggestion.value : null;
  const aiReady = frame.localAiStatus?.available === true && frame.selectedModel !== "";
  const byId = useMemo(() => lazyPeopleById(peopleList), [peopleList]);
  // A merge names its two people so that namesakes read apart.
  const selectedIds = selected?.personIds;
  const personLabel = useMemo(
    () => pairLabels(selectedIds ?? [], byId, relationshipList),
    [selectedIds, byId, relationshipList],
  );

  // The backend orders the whole queue; the view is given its first rows and the whole list's counts.
  const queue = (shown?.answer.issues ?? []) as ReviewIssue[];
  const total = shown?.answer.total ?? 0;
  // The rows shown answer an earlier filter or sort until the window for this one is in.
  const windowBehind =
    shown !== null &&
    (shown.query.category !== issueCategory ||
      shown.query.showClosed !== showClosed ||
      shown.query.sort !== frame.reviewSort ||
      shown.answer.start !== frame.issueStart);
  const counts = useMemo(() => categoryCounts(shown?.answer.counts ?? {}), [shown]);
  // A large tree's queue fills its 200 rows: the view shows itself with the first screenful.
  const rowCount = useDrawnCount(Math.min(queue.length, queueLimit), firstRows);

  // The detail is brought into view only for an issue the user picked, and only when its start is
  // off screen (the narrow layout puts it under the queue): the issue selected on arrival, or after
  // a change, must leave the page where it is, with its heading and filters in sight.
  const pickedByUser = useRef(false);
  useEffect(() => {
    if (!pickedByUser.current) return;
    pickedByUser.current = false;
    const detail = detailRef.current;
    if (detail && !startInView(detail)) detail.scrollIntoView?.({ behavior: "smooth", block: "start" });
  }, [selectedKey]);

  // A classification belongs to its issue: it is dropped once another issue is selected, and kept
  // when a reload selects the same issue again.
  useEffect(() => {
    if (selectedKey && classificationState && classificationState.key !== selectedKey) setClassificationState(null);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- a new selection drops it, not a classification made for this one
  }, [selectedKey]);

  // Whether the selected issue is dismissed, as of the latest render: a model answer that arrives
  // after the issue was dismissed or restored answers a question nobody is waiting for.
  const dismissedNow = useRef(false);
  dismissedNow.current = selected?.dismissed === true;

  // The proposal is rebuilt whenever the selected issue (key, fingerprint, kind), the model's
  // availability or the model changes; marking the issue dismissed or reviewed is not such a change.
  // An answer that arrives after a later rebuild belongs to a question nobody is waiting for.
  useEffect(() => {
    const latest = suggestionRequests.begin();
    if (!selected) {
      setAiLoading(false);
      return;
    }
    if (selected.kind === "birthplace") {
      setAiLoading(false);
      setProposalState(null);
      return;
    }
    const open = isActive(selected);
    if (!recordsReady) {
      // The proposal starts from the records: it is made once they are in.
      setAiLoading(false);
      return;
    }
    if (aiReady && !open) {
      // Nothing is asked and nothing is built: an earlier proposal or suggestion stays as it was.
      setAiLoading(false);
      return;
    }
    const start = defaultProposal(selected, peopleList);
    setProposalState(start ? { key: selected.key, value: start } : null);
    if (!aiReady) {
      setAiLoading(false);
      return;
    }
    setAiLoading(true);
    frame.setAiSuggestion(null);
    const key = selected.key;
    const askedDismissed = selected.dismissed === true;
    // A later rebuild owns the loading flag; an answer outdated only by a dismissal still ends it.
    const stale = () => {
      if (!latest()) return true;
      if (dismissedNow.current === askedDismissed) return false;
      setAiLoading(false);
      return true;
    };
    api.getOrCreateIssueSuggestion(treeId, key, frame.selectedModel).then(
      (answer) => {
        if (stale()) return;
        const value = answer;
        frame.setAiSuggestion({ key, value });
        if (value.proposal) {
          const model = value.proposal as Proposal;
          setProposalState((current) => ({
            key,
            value: adoptModelProposal(current?.key === key ? current.value : null, model),
          }));
        }
        setAiLoading(false);
      },
      () => {
        if (stale()) return;
        frame.setAiSuggestion({ key, value: aiFallbackSuggestion });
        setAiLoading(false);
      },
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the issue is followed by its key, fingerprint and kind
  }, [treeId, selectedKey, selected?.fingerprint, selected?.kind, aiReady, frame.selectedModel, reselections, recordsReady]);

  const selectIssue = (key: string) => {
    if (key === selectedKey) setReselections((n) => n + 1);
    else pickedByUser.current = true;
    frame.setSelectedIssueKey(key);
    frame.setAiSuggestion(null);
    setProposalState(null);
    setClassificationState(null);
  };

  const setProposal = (value: Proposal) => selectedKey && setProposalState({ key: selectedKey, value });
  const setMergePlan = (plan: MergePlan) =>
    proposal?.operation === "merge_people" && setProposal({ ...proposal, mergePlan: plan });

  const editPerson = (id: string | undefined) => {
    const person = id ? byId.get(id) : undefined;
    if (person) frame.openPersonEditor(person);
  };

  const applyProposal = () => {
    if (!selected || !proposal || issuesLoading) return;
    if (proposal.operation === "merge_people") {
      const text = mergeConfirmText(personLabel(proposal.duplicateId ?? ""), personLabel(proposal.survivorId ?? ""));
      if (!window.confirm(text)) return;
    }
    const issue = selected;
    const sent = { ...proposal };
    void frame.runChange(
      () => api.applyIssueResolution(treeId, issue.key, issue.revision, sent as never),
      "Review change applied",
      {
        treeId,
        undoChangeId: (changeId) => changeId,
        onCommit: () => {
          frame.setAiSuggestion(null);
          setProposalState(null);
        },
        analytics: appliedFixEvents,
        focusAfter: nextIssue,
      },
    );
  };

  const submitBirthplaceReview = () => {
    if (!selected || !classification || issuesLoading) return;
    const facts = birthplaceFacts(selected, peopleList);
    if (!classificationComplete(classification, facts.length)) {
      frame.showError(birthplaceIncompleteText);
      return;
    }
    const issue = selected;
    const sent = { ...classification, alternatives: [...classification.alternatives] };
    void frame.runChange(
      () => api.resolveBirthplaceConflict(treeId, issue.key, issue.revision, sent as never),
      "Birthplace variation reviewed",
      {
        treeId,
        undoChangeId: (changeId) => changeId,
        onCommit: () => setClassificationState(null),
        analytics: appliedFixEvents,
        focusAfter: nextIssue,
      },
    );
  };

  const markReviewed = () => {
    if (!selected) return;
    const issue = selected;
    const label = issue.kind === "duplicate" ? "Records marked not duplicates" : "Review item marked reviewed";
    void frame.runChange(() => api.markIssueReviewed(treeId, issue.key, issue.fingerprint), label, {
      treeId,
      focusAfter: nextIssue,
    });
  };

  const dismiss = () => {
    if (!selected) return;
    const issue = selected;
    void frame.runChange(() => api.dismissIssue(treeId, issue.key, issue.fingerprint), "Issue dismissed", {
      treeId,
      focusAfter: nextIssue,
    });
  };

  const changeRelationship = () => {
    const link = selected && connectionRelationship(selected, relationshipList);
    if (!link) return;
    frame.setRelationshipDraft({
      id: link.id,
      fromId: link.fromId,
      toId: link.toId,
      kind: link.kind,
      sourceId: link.sourceId ?? null,
    });
    frame.setOpenDialog("relationship");
  };

  const removeRelationship = () => {
    const link = selected && connectionRelationship(selected, relationshipList);
    if (!link || !window.confirm(removeRelationshipText)) return;
    void frame.runChange(() => api.removeRelationship(treeId, link.id), "Relationship removed", {
      treeId,
      focusAfter: nextIssue,
    });
  };

  const busy = treeSaving || issuesLoading;
  const open = selected !== null && isActive(selected);
  const isMerge = proposal?.operation === "merge_people";
  // The comparison is drawn from the opened tree's lighter records until the full ones are in; a
  // choice or a merge made from those could name facts they do not carry.
  const mergePlanValid = recordsComplete && planValidity !== null && planValidity.key === selectedKey && planValidity.value;
  const bpFacts = selected?.kind === "birthplace" ? birthplaceFacts(selected, peopleList) : [];
  // Whether the queue shown answers the filters: focus given back after a change waits for it.
  const queueReady = shown !== null && !issuesLoading && !windowBehind;

  return (
    <div className="review-view" data-focus-scope="review" data-ready={String(queueReady)}>
      <div className="page-head review-head">
        <div>
          <p className="eyebrow">EVIDENCE BEFORE ASSUMPTION</p>
          <h1 className="page-heading">Review</h1>
          <p className="lead">Sort what needs attention, inspect the evidence, then make one deliberate change.</p>
        </div>
        <div className="review-head-side">
          <label className="check-line">
            <input type="checkbox" checked={showClosed} onChange={(e) => setShowClosed(e.target.checked)} /> Show reviewed and
            dismissed
          </label>
          {(issuesLoading || windowBehind) && (
            <p className="quiet-status" role="status">
              <LoaderCircle className="spin" size={15} aria-hidden="true" /> Checking review items…
            </p>
          )}
        </div>
      </div>

      <ReviewControls
        counts={counts}
        category={issueCategory}
        onCategory={setIssueCategory}
        sort={frame.reviewSort}
        onSort={frame.setReviewSort}
      />

      {queue.length === 0 ? (
        issuesLoading ? (
          <div className="empty-block" role="status">
            <LoaderCircle className="spin" size={22} aria-hidden="true" />
            <p>Checking review items…</p>
          </div>
        ) : (
          <div className="empty-block">
            <ShieldCheck size={26} aria-hidden="true" />
            {issueCategory === "all" ? (
              <>
                <h2 className="small-heading" tabIndex={-1} data-focus-fallback>
                  Nothing needs review right now
                </h2>
                <p>Add people and relationships or import a tree to start checking for possible issues.</p>
              </>
            ) : (
              <>
                <h2 className="small-heading" tabIndex={-1} data-focus-fallback>
                  No items in this category
                </h2>
                <p>Choose another category to continue reviewing your tree.</p>
              </>
            )}
          </div>
        )
      ) : (
        <div className="review-grid">
          <ReviewQueue
            queue={queue}
            start={shown?.answer.start ?? 0}
            total={total}
            narrowable={issueCategory === "all"}
            rowCount={rowCount}
            selectedKey={selectedKey}
            onSelect={selectIssue}
            startsHere={selected === null}
            onShowFrom={frame.showIssuesFrom}
          />

          <div className="review-detail" ref={detailRef} aria-label="Review detail">
            {selected && (
              <>
                <p className="eyebrow">{categoryLabel(selected.category)}</p>
                <div className="detail-tags">
                  <span className="tag">{selected.severity} severity</span>
                  <span className="tag">{selected.fixEffort} fix</span>
                </div>
                <h2 className="card-heading" tabIndex={-1} data-focus-fallback>
                  {clipText(selected.title, shownTitleLength)}
                </h2>
                <p className="lead">{selected.explanation}</p>
                <h3 className="small-heading">Why this was flagged</h3>
                <ul className="evidence-list">
                  {selected.evidence.map((line, i) => (
                    <li key={i}>
                      <FileText size={14} className="shrink-0" aria-hidden="true" /> {line}
                    </li>
                  ))}
                </ul>

                {selected.kind === "duplicate" && (
                  <DuplicateComparison
                    people={peopleList}
                    relationships={relationshipList}
                    sources={sourceList}
                    personIds={selected.personIds}
                    mergePlan={isMerge ? (proposal?.mergePlan ?? null) : null}
                    onPlanChange={setMergePlan}
                    onPlanValidityChange={(valid) => setPlanValidity({ key: selected.key, value: valid })}
                    onEdit={(person) => frame.openPersonEditor(person)}
                    recordsComplete={recordsComplete}
                  />
                )}

                {selected.kind === "birthplace" ? (
                  recordsReady && (
                    <BirthplaceReview
                      facts={bpFacts}
                      classification={classification}
                      onChange={(value) => setClassificationState({ key: selected.key, value })}
                    />
                  )
                ) : (
                  <LocalAiReviewSlot ready={aiReady} loading={aiLoading} suggestion={suggestion} />
                )}

                {proposal && (
                  <ResolutionEditor
                    proposal={proposal}
                    personIds={selected.personIds}
                    people={peopleList}
                    relationships={relationshipList}
                    byId={byId}
                    personName={personLabel}
                    onChange={setProposal}
                  />
                )}

                {!proposal && !aiLoading && suggestion && (
                  <div className="manual-review">
                    <h3 className="small-heading">Manual review needed</h3>
                    <p className="muted">
                      The available evidence does not support a safe change. Compare the records and edit the affected person
                      only when you can support the correction.
                    </p>
                  </div>
                )}

                {open && (
                  <DetailActions
                    issue={selected}
                    busy={busy}
                    canSubmitClassification={classification ? classificationComplete(classification, bpFacts.length) : null}
                    onSubmitClassification={submitBirthplaceReview}
                    applyLabel={proposal ? (isMerge ? "Preview & merge" : "Apply edited fix") : null}
                    canApply={!(isMerge && !mergePlanValid)}
                    onApply={applyProposal}
                    onEditPerson={editPerson}
                    onChangeRelationship={changeRelationship}
                    onRemoveRelationship={removeRelationship}
                    onMarkReviewed={markReviewed}
                    onDismiss={dismiss}
                  />
                )}
              </>
            )}
          </div>
        </div>
      )}
    </div>
  );
}
