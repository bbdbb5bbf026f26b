/*
 * Asks the local model to interpret one listed review issue, and keeps its answer per issue key,
 * fingerprint and model. The public coroutine first runs prepare on the model threads. prepare
 * finds the issue and returns a stored answer when one parses; otherwise it reads the target fact
 * afresh. Only then is the prompt built from the issue, its evidence, the target and any merge
 * candidate, and sent with a JSON schema. The reply is read strictly and bounded in length.
 * proposal_for then reduces it to what the issue permits, and the result is serialised and stored
 * on the model threads before it is returned with cached false.
 */
#include "ai/issue_suggestions.h"

#include <string_view>

#include "ai/model_threads.h"
#include "ai/ollama.h"
#include "ai/prompt.h"
#include "base/json_fields.h"
#include "db/people.h"
#include "issues/list_issues.h"
#include "issues/review_marks.h"
#include "net/await.h"

namespace ai {

namespace {

using base::json::Node;
using namespace base::json::fields;

constexpr std::string_view kSystemPrompt =
    "You are a cautious genealogy reviewer. Deterministic relationship and date validation controls eligibility; "
    "you only interpret the supplied evidence. A possible issue is not proof, and you must not express an "
    "unvalidated confidence percentage. Return JSON only.";

// Five placeholders, filled in order by user_prompt: the issue title, its evidence joined with ";
// ", the existing explanation, the target sentence and the merge sentence.
constexpr std::string_view kUserPrompt =
    "Assess this genealogy review item using only its supplied evidence. Do not invent sources or facts. In the "
    "explanation, explicitly distinguish supporting evidence, contradictions, and unknowns; evidence "
    "classifications are not calibrated probabilities. For duplicate records, different parents are a "
    "significant contradiction but can reflect adoption, step-parenting, incorrect names, or incomplete records, "
    "so explain that limitation. Never propose a merge when the deterministic review says it is ineligible. For "
    "historical dates, preserve the original text and do not recommend removing a valid dual-year, approximate, "
    "before/after, range, estimated, or incomplete date merely because it is uncertain. You may propose "
    "remove_fact or update_fact ONLY when a target fact is explicitly supplied and the evidence supports the "
    "change. You may propose merge_people only for the supplied eligible pair. Otherwise return no_safe_change. "
    "For update_fact, repeat every desired field; leave unchanged fields equal to their current value. Issue: {}. "
    "Evidence: {}. Existing explanation: {}. {} {}";

// The structured content the model is asked for; every field is text.
struct ModelSuggestion {
  std::string explanation;
  std::string limitations;
  // May hold any of the four schema values; proposal_for turns no_safe_change, an empty value and
  // any unknown value into no proposal.
  std::string operation;
  std::string date_text;
  std::string place;
  std::string detail;
  // Only compared with the merge candidate's duplicate id; any other value, empty included, keeps
  // the candidate's own survivor.
  std::string survivor_id;
};

// Answers empty when the content is not JSON, a field has the wrong type or a required field is
// missing. The reason is dropped, and the caller reports one fixed message instead.
std::optional<ModelSuggestion> read_model_suggestion(std::string_view content) {
  auto root = base::json::parse(content);
  if (!root) return std::nullopt;
  ModelSuggestion s;
  // Only explanation and limitations are required here; a missing operation stays empty and so
  // yields no proposal.
  auto problem = base::json::read_struct(
      *root, "struct ModelSuggestion",
      {text("explanation", true, s.explanation), text("limitations", true, s.limitations),
       text("operation", false, s.operation), text("dateText", false, s.date_text), text("place", false, s.place),
       text("detail", false, s.detail), text("survivorId", false, s.survivor_id)});
  if (problem) return std::nullopt;
  return s;
}

nlohmann::json string_schema() { return {{"type", "string"}}; }

// The schema passed as the chat's format: exactly the three required keys plus the optional fact
// fields, no other keys, and operation limited to four values.
nlohmann::json suggestion_schema() {
  nlohmann::json operation = string_schema();
  operation["enum"] = {"remove_fact", "update_fact", "merge_people", "no_safe_change"};
  return {
      {"type", "object"},
      {"properties",
       {{"explanation", string_schema()},
        {"limitations", string_schema()},
        {"operation", operation},
        {"dateText", string_schema()},
        {"place", string_schema()},
        {"detail", string_schema()},
        {"survivorId", string_schema()}}},
      {"required", {"explanation", "limitations", "operation"}},
      {"additionalProperties", false},
  };
}

}  // namespace

Result<std::optional<db::Fact>> issue_target_fact(const Store& store, const std::string& tree_id,
                                                  const issues::Issue& issue) {
  // An issue without a proposed fact or without people answers no target before the tree is even
  // opened.
  if (!issue.proposed_fact_id || issue.person_ids.empty()) return std::optional<db::Fact>();
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  // A person removed since the issues were listed leaves nothing to repair; any other failure to
  // read is an error, never taken for "no target".
  auto present = db::query_int(*conn, "SELECT EXISTS(SELECT 1 FROM people WHERE id=?1)", issue.person_ids.front());
  if (!present) return fail(present.error());
  if (*present == 0) return std::optional<db::Fact>();
  auto person = db::get_person_from(*conn, issue.person_ids.front());
  if (!person) return fail(person.error());
  // Linear search by fact id over the freshly read person; a fact deleted since the issue was
  // listed gives no target rather than an error.
  for (const db::Fact& fact : person->facts) {
    if (fact.id == *issue.proposed_fact_id) return std::optional<db::Fact>(fact);
  }
  return std::optional<db::Fact>();
}

namespace {

// An empty vector gives an empty string; for example, {"a","b","c"} with "; " gives "a; b; c".
std::string join(const std::vector<std::string>& lines, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += separator;
    out += lines[i];
  }
  return out;
}

// The target sentence gives the fact's current values so an update can repeat the unchanged
// fields; the merge sentence names the same pair that proposal_for will accept.
std::string user_prompt(const issues::Issue& issue, const std::optional<db::Fact>& target) {
  std::string target_text =
      target ? ai_prompt::fill("Target fact ID: {}. Current value \u2014 kind: {}, date: {}, place: {}, detail: {}.",
                               {target->id, target->kind, target->date_text, target->place, target->detail})
             : std::string("There is no safe editable target for this issue.");
  std::string merge_text =
      issue.merge_candidate
          ? ai_prompt::fill(
                "A deterministic duplicate-merge candidate is available. Candidate person IDs: keep {} "
                "or {}. You may recommend merge_people only for this exact pair; the user will choose "
                "the survivor before confirmation.",
                {issue.merge_candidate->survivor_id, issue.merge_candidate->duplicate_id})
          : std::string("No duplicate merge is eligible.");
  return ai_prompt::fill(kUserPrompt,
                         {issue.title, join(issue.evidence, "; "), issue.explanation, target_text, merge_text});
}

// What the model may propose is bounded by what the deterministic review allows: a fact repair only
// on the issue's own target fact, a merge only of the issue's own pair, and never a merge plan.
std::optional<issues::ResolutionInput> proposal_for(const issues::Issue& issue, const std::optional<db::Fact>& target,
                                                    const ModelSuggestion& reply) {
  // The operation is copied before the branches, but an unknown value still falls through to no
  // proposal at the end.
  issues::ResolutionInput out;
  out.operation = reply.operation;
  if (reply.operation == "remove_fact") {
    if (!target) return std::nullopt;
    // The fact id comes from the issue, never from the reply, so the model cannot retarget a
    // repair. A present target implies proposed_fact_id is set, because issue_target_fact answers
    // none otherwise.
    out.fact_id = *issue.proposed_fact_id;
    return out;
  }
  if (reply.operation == "update_fact") {
    // Limits are date text at most 299 bytes, place at most 499 and detail at most 1999. A
    // 300-byte date drops only the proposal; the explanation and limitations are still returned
    // and stored.
    if (!target || reply.date_text.size() > 299 || reply.place.size() > 499 || reply.detail.size() > 1999) {
      return std::nullopt;
    }
    out.fact_id = *issue.proposed_fact_id;
    // Empty reply fields are copied as empty, because the prompt asks the model to repeat every
    // field it wants kept.
    out.date_text = reply.date_text;
    out.place = reply.place;
    out.detail = reply.detail;
    return out;
  }
  if (reply.operation == "merge_people") {
    if (!issue.merge_candidate) return std::nullopt;
    const auto& pair = *issue.merge_candidate;
    // Only a reply naming the duplicate swaps the pair. With survivor A and duplicate B,
    // survivorId B gives survivor B and duplicate A, while A, empty or C gives survivor A and
    // duplicate B. Both ids always come from the candidate.
    bool swapped = reply.survivor_id == pair.duplicate_id;
    out.survivor_id = swapped ? pair.duplicate_id : pair.survivor_id;
    out.duplicate_id = swapped ? pair.survivor_id : pair.duplicate_id;
    return out;
  }
  return std::nullopt;
}

}  // namespace

// ordered_json fixes the key order as explanation, limitations, proposal, cached; an absent
// proposal is written as JSON null.
void to_json(nlohmann::ordered_json& j, const IssueSuggestion& suggestion) {
  j = nlohmann::ordered_json::object();
  j["explanation"] = suggestion.explanation;
  j["limitations"] = suggestion.limitations;
  j["proposal"] = suggestion.proposal ? nlohmann::ordered_json(*suggestion.proposal) : nlohmann::ordered_json(nullptr);
  j["cached"] = suggestion.cached;
}

// Reads the text that get_or_create_issue_suggestion_async stores. That text always carries cached
// false, so the required flag is present.
Result<IssueSuggestion> parse_issue_suggestion(std::string_view stored) {
  return base::json::read_text<IssueSuggestion>(stored, [](const Node& root) -> base::json::Read<IssueSuggestion> {
    IssueSuggestion s;
    auto problem = base::json::read_struct(
        root, "struct IssueSuggestion",
        {text("explanation", true, s.explanation), text("limitations", true, s.limitations),
         optional_record("proposal", s.proposal, issues::read_resolution), flag("cached", true, s.cached)});
    if (problem) return std::unexpected(std::move(*problem));
    return s;
  });
}

namespace {

// What the tree says before the model is asked: the issue, its stored answer for this model (if any
// still matches), and the fact it proposes to repair.
struct Prepared {
  issues::Issue issue;
  // Set only when a stored answer parsed; the target is then left empty and not used.
  std::optional<IssueSuggestion> stored;
  std::optional<db::Fact> target;
};

// Runs on the model threads and reads the tree synchronously. It fails with the finder's or the
// store's text, or with "Issue is no longer present".
Result<Prepared> prepare(const Store& store, const std::string& tree_id, std::string_view key,
                         const std::string& model) {
  auto found = issues::find_listed_issue(store, tree_id, key);
  if (!found) return fail(found.error());
  // The finder succeeds with an empty answer when the key no longer lists, which is reported as
  // its own failure.
  if (!*found) return fail("Issue is no longer present");
  Prepared out{std::move(**found), std::nullopt, std::nullopt};

  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  // A model turn may take half a minute, so a stored answer is served before anything else.
  auto stored = issues::cached_issue_suggestion(*conn, out.issue.key, out.issue.fingerprint, model);
  if (!stored) return fail(stored.error());
  if (*stored) {
    // A stored text that no longer parses is not an error; the code falls through and asks the
    // model afresh.
    if (auto previous = parse_issue_suggestion(**stored)) {
      previous->cached = true;
      out.stored = std::move(*previous);
      return out;
    }
  }
  // A target that could not be read must not become a stored answer without one.
  auto target = issue_target_fact(store, tree_id, out.issue);
  if (!target) return fail(target.error());
  out.target = std::move(*target);
  return out;
}

}  // namespace

// The strings are taken by value so they live in the coroutine frame; store and outside are held
// by reference and must outlive the whole turn.
asio::awaitable<Result<IssueSuggestion>> get_or_create_issue_suggestion_async(const Store& store,
                                                                              const net::Outside& outside,
                                                                              std::string tree_id, std::string key,
                                                                              std::string model) {
  // The lambda copies tree_id, key and model, so the work posted to the pool does not read the
  // caller's variables; store is captured by reference.
  auto preparing = ai::on_model_threads([&store, tree_id, key, model] { return prepare(store, tree_id, key, model); });
  auto prepared = co_await std::move(preparing);
  if (!prepared) co_return fail(prepared.error());
  // A stored answer returns with cached true; nothing is asked of the model and nothing is saved.
  if (prepared->stored) co_return std::move(*prepared->stored);
  // These references point into prepared, which stays in the coroutine frame until it ends.
  const issues::Issue& issue = prepared->issue;
  const std::optional<db::Fact>& target = prepared->target;

  auto turn = ollama_chat_content_async(
      outside.model_server,
      OllamaChat{model, suggestion_schema(), std::string(kSystemPrompt), user_prompt(issue, target)},
      "Model returned no suggestion");
  auto content = co_await std::move(turn);
  if (!content) co_return fail(content.error());
  auto reply = read_model_suggestion(*content);
  if (!reply) co_return fail("Model returned invalid structured output");
  // An empty explanation, an explanation over 2000 bytes or limitations over 1000 bytes refuse the
  // whole answer; empty limitations are accepted.
  if (reply->explanation.empty() || reply->explanation.size() > 2000 || reply->limitations.size() > 1000) {
    co_return fail("Model suggestion was invalid");
  }

  IssueSuggestion suggestion{reply->explanation, reply->limitations, proposal_for(issue, target, *reply), false};
  std::string text;
  try {
    // With its default strict handler, dump throws on invalid UTF-8 in the model's text, so such
    // an answer becomes a failure and is never stored.
    text = nlohmann::ordered_json(suggestion).dump();
  } catch (const nlohmann::json::exception& e) {
    co_return fail(e.what());
  }
  auto saving = ai::on_model_threads(
      [&store, tree_id, key = issue.key, fingerprint = issue.fingerprint, model, text = std::move(text)]() -> Status {
        auto conn = store.tree(tree_id);
        if (!conn) return fail(conn.error());
        return issues::cache_issue_suggestion(*conn, key, fingerprint, model, text);
      });
  auto saved = co_await std::move(saving);
  // A failed save fails the request even though a suggestion was already computed.
  if (!saved) co_return fail(saved.error());
  co_return suggestion;
}

Result<IssueSuggestion> get_or_create_issue_suggestion(const Store& store, const net::Outside& outside,
                                                       const std::string& tree_id, const std::string& key,
                                                       const std::string& model) {
  // Blocks the calling thread until the coroutine completes.
  return net::wait_for(get_or_create_issue_suggestion_async(store, outside, tree_id, key, model));
}

}  // namespace ai
