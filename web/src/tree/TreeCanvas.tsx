// The family-tree canvas: one focused family group on a stage the user pans and zooms. All
// geometry comes from ./layout; this component holds the view's state, asks only for portraits,
// and re-renders the cards only when the layout, sizes or portraits change, never while panning.
import { memo, useCallback, useEffect, useMemo, useRef, useState, type FocusEvent, type PointerEvent } from "react";
import type { Person, Relationship } from "../lib/types";
import { joinClasses } from "../lib/format";
import { shownName } from "../lib/clipText";
import { describeRoute, relationshipRoute, type RouteStep } from "../lib/kinship";
import { PeopleLookup, RelationshipLookup } from "./familyLookup";
import { focusedStageBox } from "./focusedStageBox";
import { useFinderResults } from "./useFinderResults";
import {
  branchStart,
  branchStep,
  buttonZoomStep,
  childIdsOf,
  connectorPath,
  defaultCardSize,
  edgeKindClass,
  familyLayout,
  hiddenParentCount,
  lifespanLabel,
  meanPoint,
  moreOffered,
  panToCentre,
  panToReveal,
  parentIdsOf,
  partnerIdsOf,
  prepareCards,
  revealZoomFloor,
  siblingCountText,
  stageBoxInView,
  steppedZoom,
  visibleRelationships,
  wheelZoomStep,
  zoomStart,
  type BranchLimits,
  type Point,
} from "./layout";
import { TreeNodeImage } from "./TreeNodeImage";
import { useCardSizes } from "./useCardSizes";
import { usePortraits } from "./usePortraits";
import "./tree.css";

/** Room left around a card that keyboard focus brings into view. */
const focusRevealMargin = 24;

export type { Portrait } from "../lib/types";

export interface TreeCanvasProps {
  treeId: string;
  people: Person[];
  relationships: Relationship[];
  homePersonId: string | null;
  selectedPersonId: string | null;
  onSelect(personId: string): void;
  onOpenPerson(personId: string): void;
  /**
   * For a tree read a family at a time: `people` and `relationships` hold the family of the focus and
   * of the people whose parents are shown, read by `prepareFamily` before each move, which runs
   * `apply` once they are in; the tree's first person, the route from the Home person (null while it
   * is being read: the route's marks and words come when it does) and the finder's search come from
   * the backend.
   */
  firstPersonId?: string | null;
  prepareFamily?(focusId: string, expandedIds: readonly string[], apply: () => void): void;
  route?: RouteStep[] | null;
  findPeople?(query: string): Promise<Person[]>;
}

interface DragStart {
  x: number;
  y: number;
  pan: Point;
}

const startLimits: BranchLimits = { siblings: branchStart, children: branchStart };
const noDragSelector = ".tree-node, .tree-branch-actions, .tree-canvas-controls, .tree-quick-card";

function firstFocusOf(props: TreeCanvasProps): string | null {
  const first = props.firstPersonId !== undefined ? props.firstPersonId : props.people[0]?.id;
  return props.homePersonId || props.selectedPersonId || first || null;
}

export const TreeCanvas = memo(function TreeCanvas(props: TreeCanvasProps) {
  const { treeId, people, relationships, homePersonId, onSelect, onOpenPerson, prepareFamily, route: routeRead } = props;

  const [startedFor, setStartedFor] = useState<string | null>(null);
  const [focusId, setFocusId] = useState<string | null>(null);
  const [expandedIds, setExpandedIds] = useState<string[]>([]);
  const [branchLimits, setBranchLimits] = useState<BranchLimits>(startLimits);
  const [zoom, setZoom] = useState(zoomStart);
  const [panOffset, setPanOffset] = useState<Point>({ x: 0, y: 0 });
  const [finderQuery, setFinderQuery] = useState("");
  const [quickPersonId, setQuickPersonId] = useState<string | null>(null);
  const [revealPersonId, setRevealPersonId] = useState<string | null>(null);
  const [dragStart, setDragStart] = useState<DragStart | null>(null);

  const viewportRef = useRef<HTMLDivElement | null>(null);
  const cardElements = useRef(new Map<string, HTMLElement>());
  // A person chosen from the keyboard whose card takes the keyboard focus once drawn: the control
  // that chose them (a card's focus button, a finder result) is gone after the refocus.
  const focusCardOf = useRef<string | null>(null);

  // A new tree (or the first render) starts from the first focus; otherwise an empty focus
  // takes the first focus as soon as there is one. Adjusting state while rendering keeps the
  // first paint from showing the previous tree's family.
  const firstFocus = firstFocusOf(props);
  if (firstFocus && startedFor !== treeId) {
    setStartedFor(treeId);
    setFocusId(firstFocus);
    setExpandedIds([]);
    setBranchLimits(startLimits);
    setQuickPersonId(null);
    setRevealPersonId(null);
    setZoom(zoomStart);
  } else if (firstFocus && !focusId) {
    setFocusId(firstFocus);
  }

  // Looked up in passes over the lists until the canvas has asked enough to index them whole.
  const peopleById = useMemo(() => new PeopleLookup(people), [people]);
  const index = useMemo(() => new RelationshipLookup(relationships), [relationships]);
  const layout = useMemo(() => {
    const placed = familyLayout(focusId, expandedIds, branchLimits, index, peopleById);
    prepareCards(placed.visibleIds, index, peopleById);
    return placed;
  }, [focusId, expandedIds, branchLimits, index, peopleById]);
  const visiblePeople = useMemo(
    () => layout.visibleIds.map((id) => peopleById.get(id)).filter((p): p is Person => !!p),
    [layout, peopleById],
  );
  const shownRelationships = useMemo(() => visibleRelationships(relationships, layout.positions), [relationships, layout]);
  const homePerson = homePersonId ? (peopleById.get(homePersonId) ?? null) : null;
  const routePending = routeRead === null;
  const route = useMemo(
    // The route may cross the whole tree: it alone asks for the whole index.
    () =>
      routeRead !== undefined
        ? (routeRead ?? [])
        : homePersonId && focusId && homePersonId !== focusId
          ? relationshipRoute(homePersonId, focusId, relationships, index.whole())
          : [],
    [routeRead, homePersonId, focusId, relationships, index],
  );
  const routeIds = useMemo(() => new Set(route.map((step) => step.relationship.id)), [route]);

  // Latest values for the animation-frame callbacks.
  const layoutRef = useRef(layout);
  layoutRef.current = layout;
  const zoomRef = useRef(zoom);
  zoomRef.current = zoom;

  const centerOn = useCallback((personId: string | null, z?: number) => {
    const viewport = viewportRef.current;
    const point = personId ? layoutRef.current.positions.get(personId) : undefined;
    if (!point || !viewport) return;
    const nextZoom = z ?? zoomRef.current;
    setZoom(nextZoom);
    setPanOffset(panToCentre(point, nextZoom, { width: viewport.clientWidth, height: viewport.clientHeight }));
  }, []);

  const focusRef = useRef(focusId);
  focusRef.current = focusId;
  useEffect(() => {
    if (!focusId) return;
    const frame = requestAnimationFrame(() => centerOn(focusRef.current));
    return () => cancelAnimationFrame(frame);
  }, [focusId, centerOn]);

  // Bring freshly revealed parents into view once the layout places one of them.
  useEffect(() => {
    if (!revealPersonId) return;
    const placed = parentIdsOf(revealPersonId, index, peopleById)
      .map((id) => layout.positions.get(id))
      .filter((p): p is Point => !!p);
    if (placed.length === 0) return;
    const frame = requestAnimationFrame(() => {
      const viewport = viewportRef.current;
      setRevealPersonId(null);
      if (!viewport) return;
      const z = Math.max(zoomRef.current, revealZoomFloor);
      setZoom(z);
      setPanOffset(panToCentre(meanPoint(placed), z, { width: viewport.clientWidth, height: viewport.clientHeight }));
    });
    return () => cancelAnimationFrame(frame);
  }, [revealPersonId, layout, index, peopleById]);

  const portraitsById = usePortraits(treeId, layout.visibleIds, people);
  const cardSizes = useCardSizes(cardElements, layout, people);
  const sizeOf = useCallback((id: string) => cardSizes.get(id) ?? defaultCardSize, [cardSizes]);

  const refocus = useCallback(
    (personId: string) => {
      const move = () => {
        setFocusId(personId);
        setExpandedIds([]);
        setBranchLimits(startLimits);
        setRevealPersonId(null);
        setQuickPersonId(null);
        onSelect(personId);
      };
      if (prepareFamily) prepareFamily(personId, [], move);
      else move();
    },
    [onSelect, prepareFamily],
  );

  const zoomBy = useCallback(
    (step: number) => {
      const focus = focusRef.current;
      if (!focus || !layoutRef.current.positions.has(focus)) return;
      centerOn(focus, steppedZoom(zoomRef.current, step));
    },
    [centerOn],
  );

  // The wheel listener must be active (not passive) to keep the page from scrolling.
  useEffect(() => {
    const viewport = viewportRef.current;
    if (!viewport) return;
    const onWheel = (event: WheelEvent) => {
      event.preventDefault();
      zoomBy(event.deltaY > 0 ? -wheelZoomStep : wheelZoomStep);
    };
    viewport.addEventListener("wheel", onWheel, { passive: false });
    return () => viewport.removeEventListener("wheel", onWheel);
  }, [zoomBy]);

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    if ((event.target as Element).closest?.(noDragSelector)) return;
    event.currentTarget.setPointerCapture?.(event.pointerId);
    setDragStart({ x: event.clientX, y: event.clientY, pan: panOffset });
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    if (!dragStart) return;
    setPanOffset({ x: dragStart.pan.x + event.clientX - dragStart.x, y: dragStart.pan.y + event.clientY - dragStart.y });
  };
  const endDrag = () => setDragStart(null);

  // Keyboard focus on a card outside the view moves the canvas's own pan, never the viewport's
  // scroll position: a scrolled viewport carries its controls and overview away and puts every
  // later centring off by the scrolled distance. The card's place is reckoned from the pan and zoom
  // the stage is gliding to, not from where the glide has drawn it so far, so focus that moves on
  // while the stage still glides (a held or quickly repeated Tab) never adds a move already made.
  const revealFocused = (event: FocusEvent<HTMLDivElement>) => {
    const target = event.target as HTMLElement;
    const card = target.closest?.<HTMLElement>(".tree-node");
    const viewport = viewportRef.current;
    if (!card || !viewport) return;
    const onStage = focusedStageBox(card, target);
    const view = { left: 0, top: 0, right: viewport.clientWidth, bottom: viewport.clientHeight };
    setPanOffset((pan) => {
      const delta = panToReveal(stageBoxInView(onStage, pan, zoomRef.current), view, focusRevealMargin);
      return delta.x === 0 && delta.y === 0 ? pan : { x: pan.x + delta.x, y: pan.y + delta.y };
    });
  };
  // The browser scrolls the viewport to a focused card that it draws outside; the pan above has
  // already brought the card in, so the scroll is only undone.
  const undoViewportScroll = () => {
    const viewport = viewportRef.current;
    if (!viewport || (viewport.scrollLeft === 0 && viewport.scrollTop === 0)) return;
    viewport.scrollLeft = 0;
    viewport.scrollTop = 0;
  };

  const connectors = useMemo(
    () =>
      shownRelationships.map((r) => {
        const from = layout.positions.get(r.fromId)!;
        const to = layout.positions.get(r.toId)!;
        return (
          <path
            key={r.id}
            className={joinClasses("tree-edge", edgeKindClass(r.kind), routeIds.has(r.id) && "route")}
            d={connectorPath(r.kind, from, sizeOf(r.fromId), to, sizeOf(r.toId))}
          />
        );
      }),
    [shownRelationships, layout, routeIds, sizeOf],
  );

  const homeShownId = homePerson?.id ?? null;
  const cards = useMemo(
    () =>
      visiblePeople.map((person) => {
        const position = layout.positions.get(person.id)!;
        const size = sizeOf(person.id);
        const lifespan = lifespanLabel(person);
        const name = shownName(person.name);
        const isHome = person.id === homeShownId;
        const isFocus = person.id === focusId;
        const revealed = expandedIds.includes(person.id);
        const hidden = hiddenParentCount(person.id, layout.positions, index, peopleById);
        return (
          <article
            key={person.id}
            ref={(element) => {
              if (element) cardElements.current.set(person.id, element);
              else cardElements.current.delete(person.id);
            }}
            className={joinClasses("tree-node", isHome && "home", isFocus && "focused")}
            data-person-id={person.id}
            aria-label={`${name}. ${lifespan}`}
            style={{ left: position.x - size.width / 2, top: position.y - size.height / 2 }}
          >
            <button type="button" className="tree-node-main" onClick={() => setQuickPersonId(person.id)}>
              <TreeNodeImage person={person} portrait={portraitsById.get(person.id)} />
              <span className="tree-node-details">
                {isHome && <span className="tree-home-badge">Home</span>}
                <strong className="tree-node-name">{name}</strong>
                <span className="tree-node-lifespan">{lifespan}</span>
              </span>
            </button>
            {!isFocus && (
              <button
                type="button"
                className="tree-node-focus"
                aria-label={`View ${name}'s family`}
                title={`View ${name}'s family`}
                onClick={(event) => {
                  // A click without a pointer (detail 0) came from the keyboard.
                  if (event.detail === 0) focusCardOf.current = person.id;
                  refocus(person.id);
                }}
              >
                ◎
              </button>
            )}
            {revealed ? (
              <button
                type="button"
                className="tree-node-expand"
                aria-label={`Hide ${name}'s parents`}
                title="Hide parents"
                onClick={() => setExpandedIds((ids) => ids.filter((id) => id !== person.id))}
              >
                ↓
              </button>
            ) : hidden > 0 ? (
              <button
                type="button"
                className="tree-node-expand"
                aria-label={`Show ${hidden} parent${hidden === 1 ? "" : "s"} for ${name}`}
                title="Show parents"
                onClick={() => {
                  const reveal = () => {
                    setExpandedIds((ids) => [...ids.filter((id) => id !== person.id), person.id]);
                    setRevealPersonId(person.id);
                  };
                  if (prepareFamily && focusId) prepareFamily(focusId, [...expandedIds, person.id], reveal);
                  else reveal();
                }}
              >
                ↑
              </button>
            ) : null}
          </article>
        );
      }),
    [visiblePeople, layout, sizeOf, homeShownId, focusId, expandedIds, index, peopleById, portraitsById, refocus, prepareFamily],
  );

  useEffect(() => {
    const id = focusCardOf.current;
    // A family still being read has not drawn the card yet.
    const card = id ? cardElements.current.get(id) : undefined;
    if (!card) return;
    focusCardOf.current = null;
    card.querySelector<HTMLElement>(".tree-node-main")?.focus();
  }, [cards]);

  const minimap = useMemo(
    () => (
      <svg className="tree-minimap" role="img" aria-label="Visible tree overview" viewBox="-1100 -900 2200 1800">
        {shownRelationships.map((r) => {
          const a = layout.positions.get(r.fromId)!;
          const b = layout.positions.get(r.toId)!;
          return <line key={r.id} x1={a.x} y1={a.y} x2={b.x} y2={b.y} />;
        })}
        {layout.visibleIds.map((id) => {
          const p = layout.positions.get(id)!;
          const home = id === homeShownId;
          return <circle key={id} cx={p.x} cy={p.y} r={home ? 24 : 16} className={home ? "home-dot" : undefined} />;
        })}
      </svg>
    ),
    [shownRelationships, layout, homeShownId],
  );

  const results = useFinderResults(finderQuery, people, props.findPeople);
  const quickPerson = quickPersonId ? peopleById.get(quickPersonId) : undefined;
  const namesOf = (ids: string[]) => ids.map((id) => shownName(peopleById.get(id)?.name ?? "")).join(" · ");
  const moreSiblings = moreOffered(layout.siblingsRemaining);
  const moreChildren = moreOffered(layout.childrenRemaining);

  return (
    <div className="tree-workspace">
      <div className="tree-context-bar">
        <div className="tree-context-main">
          {homePerson ? (
            <>
              <span className="home-pin">HOME</span>
              <strong className="tree-context-name">{shownName(homePerson.name)}</strong>
              <span className="relationship-copy" aria-busy={routePending || undefined}>
                {routePending ? "" : describeRoute(shownName(homePerson.name), route)}
              </span>
            </>
          ) : (
            <span className="relationship-copy">Choose a Home person in Settings to anchor this tree.</span>
          )}
          {focusId && <span className="tree-sibling-count">{siblingCountText(layout.siblingCount)}</span>}
        </div>
        <div className="tree-context-actions">
          <label className="tree-finder">
            <span className="sr-only">Find a person in the tree</span>
            <input
              type="text"
              value={finderQuery}
              placeholder="Find a person"
              onChange={(event) => setFinderQuery(event.target.value)}
            />
          </label>
          {results.length > 0 && (
            <div className="tree-finder-results">
              {results.map((person) => (
                <button
                  type="button"
                  key={person.id}
                  onClick={(event) => {
                    if (event.detail === 0) focusCardOf.current = person.id;
                    setFinderQuery("");
                    refocus(person.id);
                  }}
                >
                  {shownName(person.name)}
                </button>
              ))}
            </div>
          )}
          {homePerson && (
            <button type="button" className="tree-action" onClick={() => refocus(homePerson.id)}>
              Return Home
            </button>
          )}
        </div>
      </div>
      <div
        ref={viewportRef}
        className="tree-viewport"
        role="application"
        aria-label="Interactive family tree. Drag the empty canvas to pan and use the zoom controls to change scale."
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={endDrag}
        onPointerCancel={endDrag}
        onFocus={revealFocused}
        onScroll={undoViewportScroll}
      >
        <div
          className={joinClasses("tree-stage", dragStart && "is-dragging")}
          style={{ transform: `translate(${panOffset.x}px, ${panOffset.y}px) scale(${zoom})` }}
        >
          <svg
            className="tree-graph-lines"
            aria-hidden="true"
            width={4400}
            height={3600}
            viewBox="-2200 -1800 4400 3600"
            style={{ left: -2200, top: -1800 }}
          >
            {connectors}
          </svg>
          {cards}
        </div>
        {(moreSiblings > 0 || moreChildren > 0) && (
          <div className="tree-branch-actions">
            {moreSiblings > 0 && (
              <button type="button" onClick={() => setBranchLimits((l) => ({ ...l, siblings: l.siblings + branchStep }))}>
                Show {moreSiblings} more siblings
              </button>
            )}
            {moreChildren > 0 && (
              <button type="button" onClick={() => setBranchLimits((l) => ({ ...l, children: l.children + branchStep }))}>
                Show {moreChildren} more children
              </button>
            )}
          </div>
        )}
        <div className="tree-canvas-controls">
          <button type="button" aria-label="Zoom in" onClick={() => zoomBy(buttonZoomStep)}>
            +
          </button>
          <button type="button" aria-label="Zoom out" onClick={() => zoomBy(-buttonZoomStep)}>
            −
          </button>
          <button type="button" aria-label="Center focused person" onClick={() => centerOn(focusRef.current, 1)}>
            ◎
          </button>
        </div>
        {minimap}
        {quickPerson && (
          <div className="tree-quick-card" role="dialog" aria-label={`${shownName(quickPerson.name)} quick details`}>
            <button type="button" className="quick-close" aria-label="Close details" onClick={() => setQuickPersonId(null)}>
              ×
            </button>
            {portraitsById.get(quickPerson.id) && (
              <img
                className="quick-photo"
                src={portraitsById.get(quickPerson.id)!.dataUrl}
                alt=""
                onError={(e) => (e.currentTarget.hidden = true)}
              />
            )}
            <p className="quick-kicker">Quick view</p>
            <h2 className="quick-name">{shownName(quickPerson.name)}</h2>
            <p className="quick-lifespan">{lifespanLabel(quickPerson)}</p>
            <div className="quick-relatives">
              {[
                ["Parents: ", parentIdsOf(quickPerson.id, index, peopleById).slice(0, 2)],
                ["Partner: ", partnerIdsOf(quickPerson.id, index, peopleById).slice(0, 2)],
                ["Children: ", childIdsOf(quickPerson.id, index, peopleById).slice(0, 4)],
              ].map(([label, ids]) =>
                ids.length > 0 ? (
                  <p key={label as string}>
                    {label as string}
                    {namesOf(ids as string[])}
                  </p>
                ) : null,
              )}
            </div>
            <button type="button" className="quick-open" onClick={() => onOpenPerson(quickPerson.id)}>
              Open profile
            </button>
          </div>
        )}
      </div>
    </div>
  );
});
