import {
  ChevronDown,
  Earth,
  GitBranch,
  ListChecks,
  PanelLeftClose,
  Plus,
  Search,
  Settings2,
  ShieldCheck,
  Users,
  type LucideIcon,
} from "lucide-react";
import { joinClasses } from "../lib/format";
import { TreeNameText } from "./TreeName";
import type { View } from "./types";

export const navigation = [
  { view: "tree", label: "Tree", icon: GitBranch },
  { view: "people", label: "People", icon: Users },
  { view: "places", label: "Places", icon: Earth },
  { view: "cleanup", label: "Cleanup", icon: ListChecks },
  { view: "review", label: "Review", icon: ShieldCheck },
  { view: "research", label: "Research", icon: Search },
  { view: "settings", label: "Settings", icon: Settings2 },
] as const satisfies readonly { view: View; label: string; icon: LucideIcon }[];

/** Empty while every view has its entry; otherwise the compiler refuses it, naming the view left out. */
export const everyViewListed: { [Left in Exclude<View, (typeof navigation)[number]["view"]>]: Left } = {};

export function LogoSymbol({ className }: { className?: string }) {
  return <span className={joinClasses("logo-symbol", className)} aria-hidden="true" />;
}

interface SidebarProps {
  view: View;
  treeOpen: boolean;
  currentTreeName: string | null;
  activeIssueCount: number;
  onHome(): void;
  onChooseView(view: View): void;
  onCloseTree(): void;
  onChooseTree(): void;
}

export function Sidebar(props: SidebarProps) {
  return (
    <aside className="sidebar">
      {/* The name carries the words shown on the button ("FAMILY RESEARCH"), as speech users say them. */}
      <button type="button" className="brand" aria-label="Wendrake Family Research, home" onClick={props.onHome}>
        <img className="brand-logo" src="/brand/wendrake-horizontal-white.svg" alt="" width={175} />
        <LogoSymbol className="brand-symbol" />
        <span className="brand-tagline">FAMILY RESEARCH</span>
      </button>

      <div className="tree-picker">
        <span className="tree-picker-label">CURRENT TREE</span>
        {props.treeOpen ? (
          <button type="button" className="tree-picker-button" onClick={props.onCloseTree}>
            <LogoSymbol />
            {props.currentTreeName === null ? (
              <span className="tree-picker-name">Opening tree…</span>
            ) : (
              <span className="tree-picker-name" title={props.currentTreeName}>
                <TreeNameText name={props.currentTreeName} />
              </span>
            )}
            <ChevronDown size={16} aria-hidden="true" />
          </button>
        ) : (
          <button type="button" className="tree-picker-button" onClick={props.onChooseTree}>
            <Plus size={16} aria-hidden="true" />
            <span className="tree-picker-name">Choose a tree</span>
          </button>
        )}
      </div>

      <nav aria-label="Primary navigation" className="nav">
        {navigation.map(({ view, label, icon: Icon }) => (
          <button
            key={view}
            type="button"
            className={joinClasses("nav-item", props.view === view && "active")}
            aria-current={props.view === view ? "page" : undefined}
            aria-label={view === "review" && props.activeIssueCount > 0 ? `${label} ${props.activeIssueCount}` : label}
            title={label}
            onClick={() => props.onChooseView(view)}
          >
            <Icon size={18} aria-hidden="true" />
            <span className="nav-label">{label}</span>
            {view === "review" && props.activeIssueCount > 0 && (
              <>
                {/* Read as "Review 1359", as the name says, not "Review1359". */}{" "}
                <span className="nav-count">{props.activeIssueCount}</span>
              </>
            )}
          </button>
        ))}
      </nav>

      <div className="sidebar-foot">
        <p className="privacy-note">
          <span className="privacy-dot" aria-hidden="true" />
          Private by design
          <br />
          <small>Your tree stays on this computer</small>
        </p>
        <button type="button" className="all-trees" onClick={props.onCloseTree}>
          <PanelLeftClose size={16} aria-hidden="true" />
          <span>All trees</span>
        </button>
      </div>
    </aside>
  );
}
