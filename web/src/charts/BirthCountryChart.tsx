// Donut charts of where a person's direct descendants and ancestors were born. Each chart asks
// the place map only for its own people's births and ignores answers to inputs it no longer has.
import { LoaderCircle } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { api } from "../lib/api";
import type { Relationship } from "../lib/types";
import { ancestorGenerations, descendantGenerations } from "../lib/kinship";
import { birthCountrySlices, emptyPlaceMap, percentOf, sliceColour, type BirthCountrySummary } from "./birthCountry";
import "./charts.css";

export interface BirthCountryChartProps {
  treeId: string;
  personIds: string[];
  treeDataVersion: number;
  relationshipLabel: "descendant" | "ancestor";
  splitUnitedKingdom?: boolean;
}

interface ChartAnswer {
  inputs: string;
  summary?: BirthCountrySummary;
  error?: string;
}

const emptyAnswer: ChartAnswer = { inputs: "", summary: birthCountrySlices([], emptyPlaceMap) };

export function BirthCountryChart({
  treeId,
  personIds,
  treeDataVersion,
  relationshipLabel: label,
  splitUnitedKingdom = false,
}: BirthCountryChartProps) {
  // The answer is kept with the inputs it was asked for: until the answer for the current inputs
  // is in, the chart says it is loading (also on the first paint, before any request has gone out).
  const inputs = `${treeId}\u0000${treeDataVersion}\u0000${splitUnitedKingdom}\u0000${personIds.join("\u0000")}`;
  const [answer, setAnswer] = useState<ChartAnswer | null>(null);

  useEffect(() => {
    if (personIds.length === 0) return;
    let cancelled = false;
    api.getPlaceMap(treeId, { eventKinds: ["birth"], personIds }).then(
      (reply) => {
        if (cancelled) return;
        const summary = birthCountrySlices(personIds, reply ?? emptyPlaceMap, { splitUnitedKingdom });
        setAnswer({ inputs, summary });
      },
      (failure: unknown) => {
        if (cancelled) return;
        setAnswer({ inputs, error: failure instanceof Error ? failure.message : "Birth countries could not be loaded." });
      },
    );
    return () => {
      cancelled = true;
    };
  }, [treeId, personIds, splitUnitedKingdom, treeDataVersion, inputs]);

  const current = personIds.length === 0 ? emptyAnswer : answer?.inputs === inputs ? answer : null;
  if (!current) {
    return (
      <p className="descendant-country-loading">
        <LoaderCircle className="spin shrink-0" size={15} aria-hidden="true" />
        Loading {label} birth countries…
      </p>
    );
  }
  if (current.error) return <p className="descendant-country-message">{current.error}</p>;
  const summary = current.summary;
  if (!summary || summary.total === 0) {
    return <p className="descendant-country-message">No direct {label} are linked to this person yet.</p>;
  }

  let offset = 0;
  const rings = summary.slices.map((slice, position) => {
    const ring = (
      <circle
        key={slice.key}
        className="country-donut-slice"
        cx={60}
        cy={60}
        r={42}
        fill="none"
        strokeWidth={15}
        strokeLinecap="butt"
        pathLength={1}
        stroke={sliceColour(slice, position)}
        strokeDasharray={`${slice.fraction} ${1 - slice.fraction}`}
        strokeDashoffset={-offset}
        transform="rotate(-90 60 60)"
      >
        <title>{`${slice.label}: ${slice.count} ${label}${slice.count === 1 ? "" : "s"} (${percentOf(slice.fraction)}%)`}</title>
      </circle>
    );
    offset += slice.fraction;
    return ring;
  });

  return (
    <div className="descendant-country-chart">
      <div className="country-donut">
        <svg role="img" viewBox="0 0 120 120" aria-label={`Birth countries for ${summary.total} direct ${label}`}>
          <circle className="country-donut-track" cx={60} cy={60} r={42} fill="none" strokeWidth={15} />
          {rings}
        </svg>
        <div className="country-donut-centre">
          <p>
            <strong>{summary.mapped}</strong> of {summary.total}
            <br />
            mapped
          </p>
        </div>
      </div>
      <ul className="country-chart-legend">
        {summary.slices.map((slice, position) => (
          <li key={slice.key}>
            <i style={{ background: sliceColour(slice, position) }} />
            <span className="country-chart-label">{slice.label}</span>
            <span className="country-chart-count">
              {slice.count} · {percentOf(slice.fraction)}%
            </span>
          </li>
        ))}
      </ul>
    </div>
  );
}

export interface RelativeCountryChartProps {
  treeId: string;
  rootId: string;
  relationships: Relationship[];
  treeDataVersion: number;
}

export function DescendantCountryChart({ treeId, rootId, relationships, treeDataVersion }: RelativeCountryChartProps) {
  const personIds = useMemo(() => [...descendantGenerations(rootId, relationships).keys()], [rootId, relationships]);
  return (
    <BirthCountryChart treeId={treeId} personIds={personIds} treeDataVersion={treeDataVersion} relationshipLabel="descendant" />
  );
}

export function AncestorCountryChart({ treeId, rootId, relationships, treeDataVersion }: RelativeCountryChartProps) {
  const personIds = useMemo(() => [...ancestorGenerations(rootId, relationships).keys()], [rootId, relationships]);
  return (
    <BirthCountryChart
      treeId={treeId}
      personIds={personIds}
      treeDataVersion={treeDataVersion}
      relationshipLabel="ancestor"
      splitUnitedKingdom
    />
  );
}
