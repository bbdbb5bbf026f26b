// The research workspace: describe an ancestor, pick the record services, compare the leads that
// come back and add a person-profile lead to the tree as an unverified person.
import {
  ArrowRight,
  ArrowUpRight,
  BookOpen,
  Archive,
  CircleAlert,
  Clock,
  LoaderCircle,
  Plus,
  Search,
  ShieldCheck,
} from "lucide-react";
import { Button, Input } from "../components/ui";
import type { FrameForViews } from "../frame/FrameForViews";
import { outcomeEvents, researchOutcomeEvent } from "../lib/analytics";
import { api } from "../lib/api";
import { formatDate } from "../lib/format";
import { usePageMemory } from "../lib/pageMemory";
import "./research.css";
import {
  birthYearProblem,
  buildQuery,
  canPromote,
  evidenceClassText,
  manualSearchLink,
  manualSearchProviderIds,
  promoteConfirmText,
  providerName,
  recordKindText,
  searchableProviderIds,
  searchDisabled,
  toggleProvider,
  type ResearchForm,
  type ResultItem,
  type SearchResult,
} from "./researchLogic";

/** What Research reads of the frame. */
export type ResearchFrame = Pick<
  FrameForViews,
  | "treeId"
  | "currentTreeId"
  | "setView"
  | "setSelectedPersonId"
  | "providerList"
  | "treeSaving"
  | "selectedProviders"
  | "setSelectedProviders"
  | "researchResult"
  | "setResearchResult"
  | "runChange"
  | "showError"
  | "showToast"
  | "track"
>;

export function ResearchView({ frame }: { frame: ResearchFrame }) {
  const [name, setName] = usePageMemory("research.name", "");
  const [birthYear, setBirthYear] = usePageMemory("research.birthYear", "");
  const [place, setPlace] = usePageMemory("research.place", "");
  const [relatives, setRelatives] = usePageMemory("research.relatives", "");
  const [includeLivingLeads, setIncludeLivingLeads] = usePageMemory("research.livingLeads", false);
  // Held in page memory only: never written to browser storage, gone when the page closes.
  const [europeanaKey, setEuropeanaKey] = usePageMemory("research.europeanaKey", "");
  const [busy, setBusy] = usePageMemory("research.busy", false);

  const providers = frame.providerList;
  const selected = frame.selectedProviders;
  const form: ResearchForm = {
    name,
    birthYear,
    place,
    relatives,
    includeLivingLeads,
    selectedProviders: selected,
    europeanaKey,
  };
  const result = frame.researchResult;

  const runResearchSearch = async () => {
    const treeId = frame.treeId;
    if (!treeId) return;
    // The backend would refuse such a year with its own argument-reading text; say it plainly instead.
    const yearProblem = birthYearProblem(birthYear);
    if (yearProblem) {
      frame.showError(yearProblem);
      return;
    }
    setBusy(true);
    frame.showError("");
    frame.setResearchResult(null);
    try {
      const answer = await api.researchSearch(treeId, buildQuery(form));
      frame.setResearchResult(answer);
      frame.track(researchOutcomeEvent(answer.results.length, answer.providerErrors.length, answer.searchedSources.length));
    } catch (error) {
      frame.track({ name: "research_search_completed", status: "failure" });
      frame.showError(error);
    } finally {
      setBusy(false);
    }
  };

  const openLink = (url: string) => {
    api.openExternal(url).catch(frame.showError);
  };

  const openManualSearch = (providerId: string) => {
    api
      .openExternal(manualSearchLink(providerId, name, birthYear, place))
      .then(() => frame.showToast("Opened official source search", null, null))
      .catch(frame.showError);
  };

  const promoteResult = (hit: ResultItem) => {
    const treeId = frame.treeId;
    if (!treeId) return;
    if (!window.confirm(promoteConfirmText(hit))) return;
    void frame.runChange(() => api.promoteCandidate(treeId, hit), "Candidate added as unverified", {
      treeId,
      analytics: outcomeEvents("source_added"),
      onCommit: (personId) => {
        if (frame.currentTreeId() !== treeId) return;
        frame.setSelectedPersonId(personId);
        frame.setView("people");
      },
    });
  };

  const searchable = providers.filter((provider) => searchableProviderIds.includes(provider.id));
  const manual = providers.filter((provider) => manualSearchProviderIds.includes(provider.id));

  return (
    <div className="research-view">
      <div className="page-head">
        <p className="eyebrow">FOLLOW THE RECORD</p>
        <h1 className="page-heading">Research</h1>
        <p className="lead">Compare public leads. A matching name is a starting point, not proof.</p>
      </div>
      <div className="research-grid">
        <section className="research-form" aria-label="Search form">
          <h2 className="research-form-heading">Who are you looking for?</h2>
          <label className="research-field">
            <span>Ancestor's name</span>
            <Input value={name} placeholder="e.g. Margaret Ellen Byrne" onChange={(e) => setName(e.target.value)} />
          </label>
          <div className="research-pair">
            <label className="research-field">
              <span>Approx. birth year</span>
              <Input type="number" value={birthYear} placeholder="1880" onChange={(e) => setBirthYear(e.target.value)} />
            </label>
            <label className="research-field">
              <span>Place</span>
              <Input value={place} placeholder="Town, region, country" onChange={(e) => setPlace(e.target.value)} />
            </label>
          </div>
          <label className="research-field">
            <span>Known relatives</span>
            <Input
              value={relatives}
              placeholder="Names of parents, spouse, or children"
              onChange={(e) => setRelatives(e.target.value)}
            />
          </label>
          <label className="research-check">
            <input type="checkbox" checked={includeLivingLeads} onChange={(e) => setIncludeLivingLeads(e.target.checked)} />{" "}
            Include tentative public-profile leads for living people
          </label>
          <p className="research-label">SEARCH SOURCES</p>
          <div className="research-sources">
            {searchable.map((provider) => (
              <label key={provider.id} className="research-source">
                <input
                  type="checkbox"
                  checked={selected.includes(provider.id)}
                  onChange={(e) => frame.setSelectedProviders((list) => toggleProvider(list, provider.id, e.target.checked))}
                />
                <span>
                  <strong>{String(provider.name ?? provider.id)}</strong>
                  <span className="research-meta">{`${String(provider.region ?? "")} · ${String(provider.coverage ?? "")}`}</span>
                </span>
              </label>
            ))}
          </div>
          {selected.includes("europeana") && (
            <label className="research-field">
              <span>Europeana API key (this session only)</span>
              <Input type="password" autoComplete="off" value={europeanaKey} onChange={(e) => setEuropeanaKey(e.target.value)} />
            </label>
          )}
          <Button
            className="w-full"
            disabled={searchDisabled(form, busy, frame.treeSaving)}
            onClick={() => void runResearchSearch()}
          >
            {busy ? <LoaderCircle size={16} className="spin" aria-hidden="true" /> : <Search size={16} aria-hidden="true" />}{" "}
            Search public sources
          </Button>
          <p className="research-note">
            <ShieldCheck size={14} className="shrink-0" aria-hidden="true" /> Search sends only these query details to the
            selected sources.
          </p>
          <p className="research-label">MANUAL SOURCE SEARCHES</p>
          <p className="research-note">
            Open one official source at a time. Wendrake does not read or save results from these sites.
          </p>
          <ul className="research-manual">
            {manual.map((provider) => (
              <li key={provider.id}>
                <span>
                  <strong>{String(provider.name ?? provider.id)}</strong>
                  <span className="research-meta">
                    {provider.id === "familysearch_wiki"
                      ? "Uses your place to find research guidance."
                      : "Uses the details shown above in the official search."}
                  </span>
                </span>
                <Button
                  size="sm"
                  variant="outline"
                  disabled={provider.id === "familysearch_wiki" && place.trim() === ""}
                  onClick={() => openManualSearch(provider.id)}
                >
                  Open
                  <ArrowUpRight size={14} aria-hidden="true" />
                </Button>
              </li>
            ))}
          </ul>
        </section>
        <section className="research-results" aria-label="Research leads">
          {result ? (
            <ResultsPanel result={result} providers={providers} onOpen={openLink} onPromote={promoteResult} />
          ) : (
            <div className="research-empty">
              <BookOpen size={28} aria-hidden="true" />
              <p className="eyebrow">A RESEARCH WORKSPACE</p>
              <h2 className="section-heading">Start with a question.</h2>
              <p className="lead">
                Search public profiles and archival collections. Compare each lead with what you already know before adding it to
                your tree.
              </p>
              <ol className="research-steps">
                <li>{"01\u00a0 Search"}</li>
                <ArrowRight size={14} aria-hidden="true" />
                <li>{"02\u00a0 Compare"}</li>
                <ArrowRight size={14} aria-hidden="true" />
                <li>{"03\u00a0 Decide"}</li>
              </ol>
            </div>
          )}
        </section>
      </div>
    </div>
  );
}

function ResultsPanel({
  result,
  providers,
  onOpen,
  onPromote,
}: {
  result: SearchResult;
  providers: { id: string; name?: string }[];
  onOpen(url: string): void;
  onPromote(hit: ResultItem): void;
}) {
  return (
    <div className="research-leads">
      <div className="research-leads-head">
        <div>
          <p className="eyebrow">RESEARCH LEADS</p>
          <h2 className="section-heading">{`${result.results.length} results`}</h2>
        </div>
        <span className="research-meta">{`${result.searchedSources.length} sources searched`}</span>
      </div>
      {result.providerErrors.map((line, index) => (
        <p key={index} className="research-warning" role="status">
          <CircleAlert size={16} className="shrink-0" aria-hidden="true" /> {line}
        </p>
      ))}
      {result.results.length === 0 ? (
        <div className="research-empty">
          <Search size={24} aria-hidden="true" />
          <h3>No matching leads found</h3>
          <p className="research-meta">Try a name variant, broader date, or another source. Coverage varies by region.</p>
        </div>
      ) : (
        <ul className="research-cards">
          {result.results.map((hit, index) => (
            <li key={`${hit.sourceId}:${hit.id}:${index}`} className="research-card">
              <span className="research-pill">
                {providerName(providers, hit.sourceId)} · {recordKindText(hit.recordType)}
              </span>
              <h3>{hit.title}</h3>
              <p>{hit.description}</p>
              {hit.livingLead && (
                <p className="research-living">
                  Possible living person · identity and relationship unconfirmed. No contact details are collected.
                </p>
              )}
              {(hit.matchingEvidence.length > 0 || hit.conflictingEvidence.length > 0 || hit.unknownEvidence.length > 0) && (
                <div className="research-comparison">
                  <strong>Comparison</strong>
                  <ul>
                    {hit.matchingEvidence.map((note, i) => (
                      <li key={`m${i}`} className="note-match">{`✓ ${note}`}</li>
                    ))}
                    {hit.conflictingEvidence.map((note, i) => (
                      <li key={`c${i}`} className="note-conflict">{`! ${note}`}</li>
                    ))}
                    {hit.unknownEvidence.map((note, i) => (
                      <li key={`u${i}`} className="note-unknown">{`? ${note}`}</li>
                    ))}
                  </ul>
                </div>
              )}
              <div className="research-facts">
                {hit.date !== "" && (
                  <span>
                    <Clock size={14} className="shrink-0" aria-hidden="true" /> {hit.date}
                  </span>
                )}
                {hit.place !== "" && (
                  <span>
                    <Archive size={14} className="shrink-0" aria-hidden="true" /> {hit.place}
                  </span>
                )}
              </div>
              <div className="research-actions">
                <Button size="sm" variant="ghost" onClick={() => onOpen(hit.url)}>
                  Open original
                  <ArrowUpRight size={14} aria-hidden="true" />
                </Button>
                {canPromote(hit) && (
                  <Button size="sm" variant="outline" onClick={() => onPromote(hit)}>
                    <Plus size={14} aria-hidden="true" />
                    Add as unverified
                  </Button>
                )}
              </div>
              <p className="research-citation">
                {`${hit.sourceCitation} · Accessed ${formatDate(hit.accessedAt)} · ${evidenceClassText(hit.evidenceClass)}`}
              </p>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
