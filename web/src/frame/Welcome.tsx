import { Archive, ArrowRight, Pencil, Plus, RotateCcw, Trash2, Upload } from "lucide-react";
import { Button } from "../components/ui";
import { formatDate } from "../lib/format";
import type { Tree } from "../lib/types";
import { LogoSymbol } from "./Sidebar";
import { TreeNameText } from "./TreeName";
import "./welcome.css";

interface WelcomeProps {
  trees: Tree[];
  onCreate(): void;
  onImport(): void;
  onOpen(tree: Tree): void;
  onRename(tree: Tree): void;
  onDelete(tree: Tree): void;
  onRestore(): void;
}

export function archiveCountText(count: number): string {
  return `${count} ${count === 1 ? "archive" : "archives"}`;
}

export function treeSummaryText(tree: Tree): string {
  return `${tree.peopleCount} people · Started ${formatDate(tree.createdAt)}`;
}

export function Welcome(props: WelcomeProps) {
  return (
    <div className="welcome">
      <div className="welcome-head">
        <div>
          <p className="eyebrow">YOUR FAMILY ARCHIVE</p>
          <h1 className="page-heading">
            Every family has a story
            <br />
            <em>worth uncovering.</em>
          </h1>
          <p className="lead">Build your tree, follow the evidence, and make each discovery your own.</p>
        </div>
        <div className="welcome-actions">
          <Button size="lg" onClick={props.onCreate}>
            <Plus size={17} aria-hidden="true" />
            Create a tree
          </Button>
          <Button size="lg" variant="outline" onClick={props.onImport}>
            <Upload size={17} aria-hidden="true" />
            Import GEDCOM
          </Button>
        </div>
      </div>

      <div className="section-head">
        <h2 className="section-heading">Your trees</h2>
        <span className="section-count">{archiveCountText(props.trees.length)}</span>
      </div>

      {props.trees.length > 0 ? (
        <ul className="tree-list">
          {props.trees.map((tree) => (
            <li key={tree.id} className="tree-row">
              <button type="button" className="tree-open" onClick={() => props.onOpen(tree)}>
                <span className="tree-icon">
                  <LogoSymbol />
                </span>
                <span className="tree-text">
                  <strong className="tree-name" title={tree.name}>
                    <TreeNameText name={tree.name} />
                  </strong>
                  <span className="tree-meta">{treeSummaryText(tree)}</span>
                </span>
                <ArrowRight size={18} aria-hidden="true" />
              </button>
              <div className="tree-row-actions">
                <Button size="sm" variant="ghost" aria-label={`Rename ${tree.name}`} onClick={() => props.onRename(tree)}>
                  <Pencil size={14} aria-hidden="true" />
                  Rename
                </Button>
                <Button
                  size="sm"
                  variant="ghost"
                  className="text-destructive"
                  aria-label={`Delete ${tree.name}`}
                  onClick={() => props.onDelete(tree)}
                >
                  <Trash2 size={14} aria-hidden="true" />
                  Delete
                </Button>
              </div>
            </li>
          ))}
        </ul>
      ) : (
        <div className="empty-block">
          <Archive size={26} aria-hidden="true" />
          <h3 className="small-heading">Your archive begins here</h3>
          <p>Create a tree or bring in a GEDCOM you exported from Ancestry.</p>
        </div>
      )}

      <Button variant="ghost" className="restore-button" onClick={props.onRestore}>
        <RotateCcw size={16} aria-hidden="true" />
        Restore a backup
      </Button>
    </div>
  );
}
