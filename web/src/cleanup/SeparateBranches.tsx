// The tree's separate family branches: a card for each one still open to review, and the list of
// those the user kept separate on purpose, each of which can be reviewed again.
import { GitBranch } from "lucide-react";
import { memo } from "react";
import { Button } from "../components/ui";
import { usePageMemory } from "../lib/pageMemory";
import { branchCardNames, type SeparateBranch } from "./cleanupLogic";

/** The open branches' section; its cards are drawn again only when `branches` or the handlers change. */
export function OpenBranches({
  branches,
  onReview,
  onKeep,
}: {
  branches: SeparateBranch[];
  onReview(branch: SeparateBranch): void;
  onKeep(branch: SeparateBranch): void;
}) {
  return (
    <section className="branch-section" aria-label="Separate family branches">
      <p className="eyebrow">SEPARATE FAMILY BRANCHES</p>
      <h2 className="card-heading">Review only if you expected a connection</h2>
      <p className="muted">
        These people are connected to each other, but not to anyone else in this tree. That is common in imported or incomplete
        records.
      </p>
      <BranchCards branches={branches} onReview={onReview} onKeep={onKeep} />
    </section>
  );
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

/** The branches kept separate, behind a button that shows or hides them. */
export function KeptBranches({ branches, onResume }: { branches: SeparateBranch[]; onResume(branch: SeparateBranch): void }) {
  const [showKept, setShowKept] = usePageMemory("cleanup.showKept", false);
  return (
    <section className="kept-branches" aria-label="Intentional separate branches">
      <Button variant="ghost" size="sm" onClick={() => setShowKept((v) => !v)}>
        {showKept ? "Hide" : "Show"} {branches.length} intentional separate branch
        {branches.length === 1 ? "" : "es"}
      </Button>
      {showKept && (
        <ul>
          {branches.map((branch) => (
            <li key={branch.fingerprint}>
              {branch.memberIds.length} people ·{" "}
              {branch.firstNames
                .slice(0, 3)
                .map((p) => p.name)
                .join(" · ")}
              <Button size="sm" variant="ghost" onClick={() => onResume(branch)}>
                Resume review
              </Button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
