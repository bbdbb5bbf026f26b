// The place review's queue: the facts whose place waits for a decision, read from one snapshot of
// the tree, kept small between calls, put in order once and written a window at a time; and the
// whole queue written at once, handed on in runs.
#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <memory_resource>
#include <unordered_set>

#include "base/list_runs.h"
#include "places/fact_statuses.h"
#include "places/lookups.h"
#include "places/review.h"
#include "places/review_people.h"
#include "places/tree_lands.h"

namespace places {
namespace {

// A fact id written as the tree writes new ones (a UUID in lowercase hex with its four hyphens) is
// kept as its 16 bytes; their order is the order of the texts, the hyphens standing where they stand
// in every such id.
constexpr size_t kUuidText = 36;
using PackedId = std::array<unsigned char, 16>;
bool hyphen_at(size_t at) { return at == 8 || at == 13 || at == 18 || at == 23; }

std::optional<PackedId> packed_id(std::string_view id) {
  if (id.size() != kUuidText) return std::nullopt;
  PackedId out{};
  size_t nibble = 0;
  for (size_t at = 0; at < kUuidText; ++at) {
    const char c = id[at];
    if (hyphen_at(at)) {
      if (c != '-') return std::nullopt;
      continue;
    }
    unsigned value = 0;
    if (c >= '0' && c <= '9') {
      value = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      value = static_cast<unsigned>(c - 'a' + 10);
    } else {
      return std::nullopt;
    }
    out[nibble / 2] = static_cast<unsigned char>(out[nibble / 2] | (nibble % 2 ? value : value << 4));
    ++nibble;
  }
  return out;
}

// One fact that goes into the queue, kept small: a large tree's queue holds most of its facts, and
// is kept between calls. The fact id and the date text lie side by side in the queue's arena; the
// person's id, the place text and the reason follow from the person's and the text's numbers; the
// kind and the status are numbered among the few the queue meets.
struct Listed {
  static constexpr uint32_t kPacked = UINT32_MAX;  // `id_size` of an id kept as its 16 bytes

  const char* texts = nullptr;  // the fact id, then the date text
  uint32_t person = 0;
  uint32_t place_text = 0;  // the number of its list in the call's CandidateMatcher
  uint32_t id_size = 0;
  uint32_t date_size = 0;
  uint32_t kind = 0;
  uint32_t status = 0;

  bool packed() const { return id_size == kPacked; }
  size_t id_bytes() const { return packed() ? sizeof(PackedId) : id_size; }
  std::string_view date_text() const { return {texts + id_bytes(), date_size}; }
  // The fact id; a packed one is written out into `buffer`.
  std::string_view fact_id(std::array<char, kUuidText>& buffer) const {
    if (!packed()) return {texts, id_size};
    static constexpr char kHex[] = "0123456789abcdef";
    size_t nibble = 0;
    for (size_t at = 0; at < kUuidText; ++at) {
      if (hyphen_at(at)) {
        buffer[at] = '-';
        continue;
      }
      const auto byte = static_cast<unsigned char>(texts[nibble / 2]);
      buffer[at] = kHex[nibble % 2 ? byte & 0xF : byte >> 4];
      ++nibble;
    }
    return {buffer.data(), buffer.size()};
  }
  // Whether the fact's id is `id`, packed as `packed` when it can be.
  bool has_id(std::string_view id, const std::optional<PackedId>& packed_form) const {
    if (!packed()) return std::string_view(texts, id_size) == id;
    return packed_form && std::memcmp(texts, packed_form->data(), sizeof(PackedId)) == 0;
  }
};
static_assert(sizeof(Listed) == 32);

// Runs `work` on a thread of its own when one can be had, else when its answer is asked for.
template <class Work>
auto aside(Work&& work) {
  return std::async(std::launch::async | std::launch::deferred, std::forward<Work>(work));
}

}  // namespace

// The queue of one tree and filter, read and put in order once: its items are written from here,
// all at once or a window at a time.
struct ReviewQueue::Parts {
  explicit Parts(db::Connection c, const Gazetteer& g, std::shared_ptr<const TreeLands> lands)
      : conn(std::move(c)), gazetteer(g), matcher(gazetteer, CandidateCache::shared(), std::move(lands)) {}
  db::Connection conn;
  // The queue's own handle on the gazetteer file: it outlives the call that read it.
  const Gazetteer gazetteer;
  std::optional<FactStatuses> decisions;
  std::optional<TreePeople> people;
  CandidateMatcher matcher;
  std::pmr::monotonic_buffer_resource kept{size_t{1} << 20};
  const std::string pending = "pending";
  std::vector<Listed> listed;
  base::TextNumbers kinds;                   // the facts' kinds, by `Listed::kind`
  std::vector<const std::string*> statuses;  // the facts' statuses, by `Listed::status`
  std::vector<std::string> event_types;
  std::vector<std::string> countries;
  PlaceReviewFilter filter;
  std::vector<uint32_t> rank;  // the people's name ranks, by position
  // Statuses met after the read, for the facts whose decision changed.
  std::deque<std::string> later_statuses;

  // The fact's kept form, its texts copied into the queue's arena.
  Listed keep(uint32_t person, uint32_t place_text, std::string_view fact_id, std::string_view kind,
              std::string_view date_text, const std::string& status) {
    const auto packed = packed_id(fact_id);
    Listed fact{.person = person,
                .place_text = place_text,
                .id_size = packed ? Listed::kPacked : static_cast<uint32_t>(fact_id.size()),
                .date_size = static_cast<uint32_t>(date_text.size()),
                .kind = kinds.number(kind),
                .status = status_number(status)};
    const size_t id_bytes = fact.id_bytes();
    if (const size_t size = id_bytes + date_text.size(); size > 0) {
      auto* copy = static_cast<char*>(kept.allocate(size, 1));
      std::memcpy(copy, packed ? static_cast<const void*>(packed->data()) : fact_id.data(), id_bytes);
      std::memcpy(copy + id_bytes, date_text.data(), date_text.size());
      fact.texts = copy;
    }
    return fact;
  }

  // The number of a status kept where it stays (the decisions', `pending` or `later_statuses`).
  uint32_t status_number(const std::string& status) {
    for (uint32_t i = 0; i < statuses.size(); ++i) {
      if (statuses[i] == &status) return i;
    }
    statuses.push_back(&status);
    return static_cast<uint32_t>(statuses.size() - 1);
  }

  // The queue's order: by the person's name, the date text and the fact id, each compared byte by
  // byte as SQLite's BINARY collation does.
  bool before(const Listed& a, const Listed& b) const {
    if (rank[a.person] != rank[b.person]) return rank[a.person] < rank[b.person];
    if (int c = a.date_text().compare(b.date_text()); c != 0) return c < 0;
    if (a.packed() && b.packed()) return std::memcmp(a.texts, b.texts, sizeof(PackedId)) < 0;
    std::array<char, kUuidText> a_id, b_id;
    return a.fact_id(a_id) < b.fact_id(b_id);
  }
};

ReviewQueue::ReviewQueue() = default;
ReviewQueue::~ReviewQueue() = default;

size_t ReviewQueue::size() const { return parts_->listed.size(); }
const std::vector<std::string>& ReviewQueue::event_types() const { return parts_->event_types; }
const std::vector<std::string>& ReviewQueue::countries() const { return parts_->countries; }

Result<std::unique_ptr<ReviewQueue>> ReviewQueue::read(db::Connection conn, const Gazetteer& gazetteer,
                                                       const PlaceReviewFilter& filter,
                                                       std::shared_ptr<const TreeLands> lands) {
  auto queue = std::unique_ptr<ReviewQueue>(new ReviewQueue());
  queue->parts_ = std::make_unique<Parts>(std::move(conn), gazetteer, std::move(lands));
  Parts& q = *queue->parts_;
  q.filter = filter;
  const db::Connection& c = q.conn;
  // The queue reads the tree in several statements; one read transaction keeps them to one snapshot,
  // so that a decision saved meanwhile is either wholly in the answer or not at all.
  if (auto st = c.exec("BEGIN"); !st) return fail(st.error());
  struct Ender {
    const db::Connection& conn;
    ~Ender() { (void)conn.exec("COMMIT"); }
  } ender{c};
  auto decisions = FactStatuses::read(c);
  if (!decisions) return fail(decisions.error());
  q.decisions.emplace(std::move(*decisions));
  auto read_people = TreePeople::read(c);
  if (!read_people) return fail(read_people.error());
  q.people.emplace(std::move(*read_people));
  TreePeople& people = *q.people;
  auto ranks = aside([&people] { return name_ranks(people, people.size()); });
  // The place texts are matched on threads of their own while the facts are read.
  CandidateMatcher& matcher = q.matcher;

  // The facts are read in table order and put in the queue's order here: by the person's name, the
  // date text and the fact id, each compared byte by byte as SQLite's BINARY collation does. Sorted
  // by SQLite, through a join on every fact, the same order took several times as long.
  // The blank places are left out below: SQL's trim() would copy every place to find the few blank ones.
  auto stmt = c.prepare("SELECT id,person_id,kind,date_text,place FROM facts");
  if (!stmt) return fail(stmt.error());
  std::vector<Listed>& listed = q.listed;
  auto facts = db::row_count(c, "facts");
  if (!facts) return fail(facts.error());
  listed.reserve(*facts);
  // A person's facts mostly follow one another.
  std::optional<uint32_t> last_person;
  while (true) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    const std::string_view raw_place = stmt->text_view(4);
    if (is_blank_place(raw_place)) continue;
    const std::string_view kind = stmt->text_view(2);
    if (!filter.event_type.empty() && kind != filter.event_type) continue;
    // A fact of no person is not the tree's (the join of the queue's statement drops it).
    const std::string_view person_id = stmt->text_view(1);
    if (!last_person || people.id(*last_person) != person_id) last_person = people.find(person_id);
    if (!last_person) continue;
    const std::string_view fact_id = stmt->text_view(0);

    const std::string* decided = q.decisions->empty() ? nullptr : q.decisions->find(fact_id);
    const std::string& status = decided ? *decided : q.pending;
    if (!status_listed(filter, status)) continue;

    const uint32_t place_text = matcher.add(raw_place);
    listed.push_back(q.keep(*last_person, place_text, fact_id, kind, stmt->text_view(3), status));
  }
  if (auto st = matcher.finish(); !st) return fail(st.error());

  // The filters that look at a text's candidates.
  if (looks_at_candidates(filter)) {
    std::erase_if(listed,
                  [&](const Listed& fact) { return !candidates_pass(filter, matcher.list(fact.place_text)->items); });
  }

  // The sort goes on aside while this thread reads the relationships for the family context.
  auto sorted = aside([&] {
    q.rank = ranks.get();
    // Room was made for every fact of the tree; the queue is kept, so it lets go of the rest.
    listed.shrink_to_fit();
    std::ranges::sort(listed, [&q](const Listed& a, const Listed& b) { return q.before(a, b); });
  });
  auto relationships = listed.empty() ? Status{} : people.read_relationships_once();
  sorted.get();
  if (!relationships) return fail(relationships.error());
  return queue;
}

void ReviewQueue::gather_options() {
  Parts& q = *parts_;
  q.event_types.clear();
  q.countries.clear();
  // Each in the order the queue first meets it; the kinds and texts are compared by their numbers.
  std::vector<bool> kind_seen(q.kinds.size(), false);
  std::vector<bool> text_seen;
  std::unordered_set<std::string_view> countries;
  for (const Listed& fact : q.listed) {
    if (!kind_seen[fact.kind]) {
      kind_seen[fact.kind] = true;
      q.event_types.emplace_back(q.kinds.text(fact.kind));
    }
    if (fact.place_text >= text_seen.size()) text_seen.resize(fact.place_text + 1, false);
    if (text_seen[fact.place_text]) continue;
    text_seen[fact.place_text] = true;
    for (const PlaceCandidate& candidate : q.matcher.list(fact.place_text)->items) {
      if (!candidate.country_code.empty() && countries.insert(candidate.country_code).second) {
        q.countries.push_back(candidate.country_code);
      }
    }
  }
}

Status ReviewQueue::follow_decision(const db::Connection& conn, std::string_view fact_id) {
  Parts& q = *parts_;
  const auto packed = packed_id(fact_id);
  if (auto at = std::ranges::find_if(q.listed, [&](const Listed& fact) { return fact.has_id(fact_id, packed); });
      at != q.listed.end()) {
    q.listed.erase(at);
  }
  auto stored = stored_resolution(conn, fact_id);
  if (!stored) return fail(stored.error());
  const std::string status = *stored ? (*stored)->status : q.pending;
  if (!status_listed(q.filter, status)) return {};
  auto stmt = conn.prepare("SELECT person_id,kind,date_text,place FROM facts WHERE id=?1");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, fact_id);
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return {};
  // The same tests as the read's, one fact at a time.
  const std::string_view raw_place = stmt->text_view(3);
  if (is_blank_place(raw_place)) return {};
  const std::string_view kind = stmt->text_view(1);
  if (!q.filter.event_type.empty() && kind != q.filter.event_type) return {};
  const auto person = q.people->find(stmt->text_view(0));
  if (!person) return {};
  const auto place_text = q.matcher.find(raw_place);
  if (!place_text) return fail("The place was never matched for this queue");
  if (looks_at_candidates(q.filter) && !candidates_pass(q.filter, q.matcher.list(*place_text)->items)) return {};
  const std::string* kept_status = &q.pending;
  if (status != q.pending) {
    auto known = std::ranges::find(q.later_statuses, status);
    kept_status = known != q.later_statuses.end() ? &*known : &q.later_statuses.emplace_back(status);
  }
  const Listed fact = q.keep(*person, *place_text, fact_id, kind, stmt->text_view(2), *kept_status);
  q.listed.insert(
      std::ranges::upper_bound(q.listed, fact, [&q](const Listed& a, const Listed& b) { return q.before(a, b); }),
      fact);
  return {};
}

Status ReviewQueue::write(size_t start, size_t count, const std::function<Status(PlaceReviewItem&)>& each) {
  Parts& q = *parts_;
  const size_t end = std::min(q.listed.size(), start + std::min(count, q.listed.size()));
  std::optional<uint32_t> last_person;
  std::string family;
  std::array<char, kUuidText> id_text;
  PlaceReviewItem item;
  for (size_t i = start; i < end; ++i) {
    const Listed& fact = q.listed[i];
    if (fact.person != last_person) {
      auto context = q.people->family_context(fact.person);
      if (!context) return fail(context.error());
      family = std::move(*context);
      last_person = fact.person;
    }
    const std::shared_ptr<const CandidateList>& candidates = q.matcher.list(fact.place_text);
    item.fact_id = fact.fact_id(id_text);
    item.person_id = q.people->id(fact.person);
    item.person_name = q.people->name(fact.person);
    item.event_type = q.kinds.text(fact.kind);
    item.event_date = fact.date_text();
    item.raw_place = q.matcher.text(fact.place_text);
    item.family_context = family;
    item.reason = reason_for(candidates->items.size());
    item.status = *q.statuses[fact.status];
    item.candidates = candidates;
    if (auto st = each(item); !st) return st;
  }
  return {};
}

Result<std::vector<PlaceReviewItem>> review_items(const Store& store, const Gazetteer& gazetteer,
                                                  std::string_view tree_id, const PlaceReviewFilter& filter,
                                                  base::ListStream* stream) {
  auto lands = tree_lands(store, gazetteer, tree_id);
  if (!lands) return fail(lands.error());
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  auto queue = ReviewQueue::read(std::move(*conn), gazetteer, filter, std::move(*lands));
  if (!queue) return fail(queue.error());

  // Given a stream, the items are written on a thread of their own while this one hands their runs
  // on, and only the items of the run still open at the end are kept.
  return base::write_handing_on(stream, [&](base::ListStream* to) -> Result<std::vector<PlaceReviewItem>> {
    const size_t run_size = to ? std::max<size_t>(to->run_size(), 1) : 0;
    auto fresh_run = [&] {
      std::string run;
      // Most runs end before twice the size: room for that saves copies.
      run.reserve(std::min<size_t>(run_size * 2, size_t{64} << 20) + 4096);
      return run;
    };
    std::string run = to ? fresh_run() : std::string();
    std::vector<PlaceReviewItem> items;
    items.reserve(to ? 0 : (*queue)->size());
    bool first_run = true;
    auto written = (*queue)->write(0, (*queue)->size(), [&](PlaceReviewItem& item) -> Status {
      items.push_back(item);
      if (!to) return {};
      if (!run.empty()) run.push_back(',');
      const size_t item_start = run.size();
      write_json(run, item);
      if (!base::ends_run(run, item_start, run_size, first_run)) return {};
      to->items("", std::move(run));
      first_run = false;
      run = fresh_run();
      items.clear();
      return {};
    });
    if (!written) return fail(written.error());
    return items;
  });
}

}  // namespace places
