#include "db/tree_route.h"

#include <malloc.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <optional>
#include <unordered_map>

#include "db/file_watch.h"
#include "db/records.h"

namespace db {
namespace {

constexpr uint32_t kNone = UINT32_MAX;

// Every id at an end of a link is a node, numbered in the ids' byte order, so that the order of
// nodes is the order of ids; each node lists its hops (a link seen from that end, a link to oneself
// once) sorted as the route takes them: by kind, then by the other end, then in table order.
struct LinkGraph {
  std::string ids;                 // the nodes' ids, one after another
  std::vector<uint32_t> id_start;  // where node i's id starts in `ids`; one more at the end
  std::vector<uint32_t> first;     // node i's hops are first[i] .. first[i+1]-1
  std::vector<uint32_t> hop_to;    // the node a hop reaches
  std::vector<uint32_t> hop_link;  // the link a hop crosses
  std::vector<int64_t> link_row;   // each link's row in the table

  size_t size() const { return first.empty() ? 0 : first.size() - 1; }

  std::string_view id(uint32_t node) const {
    return std::string_view(ids).substr(id_start[node], id_start[node + 1] - id_start[node]);
  }

  // The node of `id`, or size() when no link names it.
  uint32_t find(std::string_view wanted) const {
    uint32_t low = 0, high = static_cast<uint32_t>(size());
    while (low < high) {
      uint32_t mid = low + (high - low) / 2;
      if (id(mid) < wanted) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    return low < size() && id(low) == wanted ? low : static_cast<uint32_t>(size());
  }

  // The node a hop leaves.
  uint32_t owner(uint32_t hop) const {
    return static_cast<uint32_t>(std::upper_bound(first.begin(), first.end(), hop) - first.begin() - 1);
  }
};

Result<LinkGraph> read_links(const Connection& conn) {
  auto stmt = conn.prepare("SELECT rowid,from_id,to_id,kind FROM relationships ORDER BY rowid");
  if (!stmt) return fail(stmt.error());
  LinkGraph graph;
  // Numbered first in the order met, renumbered by bytes once all are read.
  std::unordered_map<std::string, uint32_t> met;
  std::map<std::string, uint32_t, std::less<>> kinds;
  struct Ends {
    uint32_t from, to, kind;
  };
  std::vector<Ends> ends;
  auto number = [&](std::string_view id) {
    auto [at, added] = met.try_emplace(std::string(id), static_cast<uint32_t>(met.size()));
    return at->second;
  };
  auto read = for_each_row(*stmt, [&](const Statement& row) {
    uint32_t from = number(row.text_view(1));
    uint32_t to = number(row.text_view(2));
    std::string_view kind = row.text_view(3);
    auto at = kinds.find(kind);
    if (at == kinds.end()) at = kinds.emplace(std::string(kind), static_cast<uint32_t>(kinds.size())).first;
    ends.push_back({from, to, at->second});
    graph.link_row.push_back(row.int64(0));
  });
  if (!read) return fail(read.error());
  stmt->reset();

  const size_t n = met.size();
  std::vector<const std::string*> id_of(n);
  for (const auto& [id, at] : met) id_of[at] = &id;
  std::vector<uint32_t> by_bytes(n);
  std::iota(by_bytes.begin(), by_bytes.end(), 0);
  std::sort(by_bytes.begin(), by_bytes.end(), [&](uint32_t a, uint32_t b) { return *id_of[a] < *id_of[b]; });
  std::vector<uint32_t> node_of(n);
  graph.id_start.reserve(n + 1);
  for (uint32_t node = 0; node < n; ++node) {
    node_of[by_bytes[node]] = node;
    graph.id_start.push_back(static_cast<uint32_t>(graph.ids.size()));
    graph.ids += *id_of[by_bytes[node]];
  }
  graph.id_start.push_back(static_cast<uint32_t>(graph.ids.size()));
  graph.ids.shrink_to_fit();
  by_bytes = {};
  id_of = {};
  met = {};

  // Kinds rank in byte order, as the map holds them.
  std::vector<uint32_t> kind_rank(kinds.size());
  uint32_t rank = 0;
  for (const auto& [kind, code] : kinds) kind_rank[code] = rank++;

  graph.first.assign(n + 1, 0);
  for (auto& link : ends) {
    link.from = node_of[link.from];
    link.to = node_of[link.to];
    link.kind = kind_rank[link.kind];
    ++graph.first[link.from + 1];
    if (link.to != link.from) ++graph.first[link.to + 1];
  }
  node_of = {};
  for (size_t i = 0; i < n; ++i) graph.first[i + 1] += graph.first[i];
  graph.hop_to.resize(graph.first[n]);
  graph.hop_link.resize(graph.first[n]);
  {
    std::vector<uint32_t> filled(graph.first.begin(), graph.first.end() - 1);
    for (uint32_t k = 0; k < ends.size(); ++k) {
      const auto& link = ends[k];
      graph.hop_to[filled[link.from]] = link.to;
      graph.hop_link[filled[link.from]++] = k;
      if (link.to == link.from) continue;
      graph.hop_to[filled[link.to]] = link.from;
      graph.hop_link[filled[link.to]++] = k;
    }
  }
  // Links are numbered in table order, so the link's number breaks the last ties.
  std::vector<std::pair<uint32_t, uint32_t>> hops;
  for (size_t node = 0; node < n; ++node) {
    uint32_t begin = graph.first[node], end = graph.first[node + 1];
    hops.clear();
    for (uint32_t h = begin; h < end; ++h) hops.emplace_back(graph.hop_to[h], graph.hop_link[h]);
    std::sort(hops.begin(), hops.end(), [&](const auto& a, const auto& b) {
      uint32_t ka = ends[a.second].kind, kb = ends[b.second].kind;
      if (ka != kb) return ka < kb;
      if (a.first != b.first) return a.first < b.first;
      return a.second < b.second;
    });
    for (uint32_t h = begin; h < end; ++h) {
      graph.hop_to[h] = hops[h - begin].first;
      graph.hop_link[h] = hops[h - begin].second;
    }
  }
  return graph;
}

// The hops of the shortest route, first met breadth first in each node's order of hops.
std::vector<uint32_t> walk(const LinkGraph& graph, uint32_t start, uint32_t target) {
  std::vector<uint32_t> came_by(graph.size(), kNone);
  std::vector<bool> met(graph.size(), false);
  std::vector<uint32_t> queue{start};
  met[start] = true;
  for (size_t head = 0; head < queue.size(); ++head) {
    uint32_t node = queue[head];
    for (uint32_t h = graph.first[node]; h < graph.first[node + 1]; ++h) {
      uint32_t next = graph.hop_to[h];
      if (met[next]) continue;
      met[next] = true;
      came_by[next] = h;
      if (next != target) {
        queue.push_back(next);
        continue;
      }
      std::vector<uint32_t> hops;
      for (uint32_t at = target; at != start; at = graph.owner(came_by[at])) hops.push_back(came_by[at]);
      std::reverse(hops.begin(), hops.end());
      return hops;
    }
  }
  return {};
}

struct Kept {
  Connection conn;  // never writes: any commit to the tree moves its data version
  int64_t version = 0;
  LinkGraph graph;
};

using KeptLinks = KeptLists<Kept>;

KeptLinks& kept_lists() {
  static KeptLinks lists;
  return lists;
}

// Ends the read of the kept connection however the route ends (a connection let go of ends its own).
struct ReadGuard {
  KeptLinks::Hold& hold;
  ~ReadGuard() {
    if (Kept* kept = hold.get(); kept && !sqlite3_get_autocommit(kept->conn.get())) (void)kept->conn.exec("COMMIT");
  }
};

}  // namespace

std::string core_relationship_text(const Statement& s, int first) {
  std::string out;
  auto put = [&](std::string_view before, int column) {
    out += before;
    write_json(out, s.text_view(column));
  };
  put("{\"id\":", first);
  put(",\"fromId\":", first + 1);
  put(",\"toId\":", first + 2);
  put(",\"kind\":", first + 3);
  put(",\"provenance\":", first + 4);
  out += ",\"sourceId\":";
  if (s.is_null(first + 5)) {
    out += "null";
  } else {
    write_json(out, s.text_view(first + 5));
  }
  out.push_back('}');
  return out;
}

namespace {

// The route over the kept links; when they are missing or out of date, read again if `read`, else
// nullopt.
Result<std::optional<std::vector<RouteHop>>> route_over_links(const Store& store, std::string_view tree_id,
                                                              std::string_view from_id, std::string_view to_id,
                                                              bool read) {
  auto dir = store.tree_dir(tree_id);
  if (!dir) return fail(dir.error());
  const std::string path = (*dir / "tree.sqlite").string();
  const auto file = file_identity(path);

  // A check alone makes no room for a tree nothing is kept of.
  std::optional<KeptLinks::Hold> held = read ? std::optional(kept_lists().hold(path)) : kept_lists().hold_kept(path);
  if (!held) return std::nullopt;
  KeptLinks::Hold& hold = *held;
  Kept* kept = hold.kept(file);
  if (!kept) {
    hold.drop();
    if (!read) return std::nullopt;
    auto conn = store.tree(tree_id);
    if (!conn) return fail(conn.error());
    // Nothing tells a later state of a file that cannot be looked at from this one: the links then
    // serve this call only.
    kept = &hold.keep(Kept{.conn = std::move(*conn), .version = -1, .graph = {}}, file);
  }
  const Connection& conn = kept->conn;
  // One read from the version to the last relationship written: the links walked and the texts of
  // the ones on the route are of one state of the tree.
  if (auto st = conn.exec("BEGIN"); !st) {
    hold.drop();
    return fail(st.error());
  }
  ReadGuard guard{hold};
  auto version = data_version(conn);
  if (!version) {
    hold.drop();
    return fail(version.error());
  }
  if (*version != kept->version) {
    if (!read) return std::nullopt;
    kept->graph = {};
    auto graph = read_links(conn);
    if (!graph) {
      hold.drop();
      return fail(graph.error());
    }
    hold.count_read();
    kept->graph = std::move(*graph);
    kept->version = *version;
    // Reading them took several times what is kept (every id as a string in a hash table): that is
    // given back to the system rather than held by the allocator for the program's life.
    malloc_trim(0);
  }
  const LinkGraph& graph = kept->graph;
  std::vector<RouteHop> route;
  uint32_t start = graph.find(from_id), target = graph.find(to_id);
  if (start < graph.size() && target < graph.size() && start != target) {
    auto text = conn.prepare("SELECT id,from_id,to_id,kind,provenance,source_id FROM relationships WHERE rowid=?1");
    if (!text) return fail(text.error());
    for (uint32_t hop : walk(graph, start, target)) {
      text->reset();
      text->bind(1, graph.link_row[graph.hop_link[hop]]);
      auto row = text->step();
      if (!row) return fail(row.error());
      if (!*row) return fail("Relationship not found");
      route.push_back({std::string(graph.id(graph.owner(hop))), std::string(graph.id(graph.hop_to[hop])),
                       core_relationship_text(*text, 0)});
    }
  }
  return route;
}

}  // namespace

Result<std::vector<RouteHop>> route_over_kept_links(const Store& store, std::string_view tree_id,
                                                    std::string_view from_id, std::string_view to_id) {
  auto route = route_over_links(store, tree_id, from_id, to_id, true);
  if (!route) return fail(route.error());
  return std::move(**route);
}

Result<std::optional<std::vector<RouteHop>>> route_over_current_links(const Store& store, std::string_view tree_id,
                                                                      std::string_view from_id,
                                                                      std::string_view to_id) {
  return route_over_links(store, tree_id, from_id, to_id, false);
}

KeptTrees& kept_route_links() { return kept_lists(); }

}  // namespace db
