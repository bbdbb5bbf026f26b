// The tree views' commands on the two generated trees (broad and one-name study) of 100,000 people,
// or of --people N (500,000 and 1,000,000 are the largest a user brings in; the one-name study's
// issue list grows with the square of its name groups, so mind the memory there),
// called through the same dispatcher the window uses: backend time (median of the runs), answer
// size and the program's peak memory while the command ran.
//
//   large_trees_bench [--people N] [--runs K] [--shape broad|one-name|both] [--only a,b,...]
//   large_trees_bench --write-data DIR [--people N] [--shape ...]
//   large_trees_bench --use-data DIR [--runs K] [--shape ...] [--only ...] [--dump DIR]
//
// --write-data writes the trees into DIR laid out as the program's own data folder, so that running
// the program with XDG_DATA_HOME=DIR lists them; nothing is timed then. --use-data times the trees
// an earlier --write-data left there, so that two builds can be timed on the very same trees.
// --key KEY also times approve_issue on the issue with that key: a duplicate has no automatic
// change, so the call only finds the issue and is refused, writing nothing.
// --dump writes each command's last answer to DIR/<shape>-<command>.json, so that the answers of two
// builds can be compared byte for byte.
// --first-run also times list_people, load_tree_core and list_place_review_items written with a stream that takes runs
// of the usual size, as the window takes them: when the first run came, when the call was done, and how many runs were
// handed on. The stream reads each run once, as a reader must.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <string>
#include <vector>

#include "commands/dispatch.h"
#include "db/people.h"
#include "db/tree_route.h"
#include "issues/issue_window.h"
#include "places/map_compact.h"
#include "places/review.h"
#include "places/review_counts.h"
#include "large_tree_gen.h"

namespace fs = std::filesystem;
using commands::Answer;
using commands::Json;

namespace {

struct Options {
  int people = 100'000;
  int runs = 3;
  std::vector<large_tree::Shape> shapes{large_tree::Shape::broad, large_tree::Shape::one_name};
  std::vector<std::string> only;
  std::string write_data;
  std::string use_data;
  std::string dump;
  std::string key;
  bool first_run = false;
  bool set_home = false;
};

[[noreturn]] void usage(const char* why) {
  std::cerr << why
            << "\nusage: large_trees_bench [--people N] [--runs K] [--shape broad|one-name|both] "
               "[--only cmd,...] [--first-run] [--write-data DIR | --use-data DIR [--set-home]]\n";
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(("missing value of " + arg).c_str());
      return argv[++i];
    };
    if (arg == "--people") {
      o.people = std::stoi(value());
    } else if (arg == "--runs") {
      o.runs = std::max(1, std::stoi(value()));
    } else if (arg == "--shape") {
      std::string s = value();
      if (s == "broad")
        o.shapes = {large_tree::Shape::broad};
      else if (s == "one-name")
        o.shapes = {large_tree::Shape::one_name};
      else if (s != "both")
        usage("unknown shape");
    } else if (arg == "--only") {
      std::string list = value();
      for (size_t start = 0; start <= list.size();) {
        size_t comma = std::min(list.find(',', start), list.size());
        if (comma > start) o.only.push_back(list.substr(start, comma - start));
        start = comma + 1;
      }
    } else if (arg == "--write-data") {
      o.write_data = value();
    } else if (arg == "--use-data") {
      o.use_data = value();
    } else if (arg == "--key") {
      o.key = value();
    } else if (arg == "--set-home") {
      o.set_home = true;
    } else if (arg == "--first-run") {
      o.first_run = true;
    } else if (arg == "--dump") {
      o.dump = value();
    } else {
      usage(("unknown option " + arg).c_str());
    }
  }
  return o;
}

// Peak resident memory since the last reset, in MB; the reset makes each command's figure its own.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }
double peak_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

// CPU time of the whole process, user and system: on a shared machine it shows the work done better
// than the wall clock, since the dispatcher's other threads sit idle meanwhile.
double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(usage.ru_utime) + s(usage.ru_stime);
}

struct Timed {
  double seconds = 0;
  double cpu = 0;
  size_t bytes = 0;
  std::string error;
};

Timed call(commands::Dispatcher& dispatcher, const std::string& name, const Json& args,
           const std::string& dump_to = {}) {
  std::promise<Result<Answer>> done;
  auto answer = done.get_future();
  auto start = std::chrono::steady_clock::now();
  const double cpu_start = cpu_seconds();
  // "command@label" times the command under another line's name (another window of one list).
  const std::string command = name.substr(0, name.find('@'));
  if (!dispatcher.dispatch_command(command, args, [&done](Result<Answer> r) { done.set_value(std::move(r)); })) {
    return Timed{0, 0, 0, "no such command"};
  }
  auto result = answer.get();
  Timed out;
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  out.cpu = cpu_seconds() - cpu_start;
  if (result)
    out.bytes = result->json.size();
  else
    out.error = result.error();
  if (result && !dump_to.empty()) std::ofstream(dump_to, std::ios::binary) << result->json;
  return out;
}

// A stream that notes when its first run came and reads every run once.
class TimingStream : public base::ListStream {
 public:
  explicit TimingStream(std::chrono::steady_clock::time_point start) : start_(start) {}
  void items(std::string_view, std::string&& run) override {
    if (!runs_++) first_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    for (char c : run) sum_ += static_cast<unsigned char>(c);
    bytes_ += run.size();
  }
  double first() const { return first_; }
  size_t runs() const { return runs_; }
  size_t bytes() const { return bytes_; }
  size_t sum() const { return sum_; }

 private:
  std::chrono::steady_clock::time_point start_;
  double first_ = 0;
  size_t runs_ = 0;
  size_t bytes_ = 0;
  size_t sum_ = 0;
};

// The two streamed listings, called directly with a TimingStream.
void time_first_runs(const Store& store, const Gazetteer& gazetteer, const std::string& shape, const std::string& tree,
                     const Options& options) {
  for (const std::string name : {"list_people", "load_tree_core", "list_place_review_items"}) {
    if (!options.only.empty() && std::ranges::find(options.only, name) == options.only.end()) continue;
    std::vector<double> firsts, totals;
    size_t runs = 0, streamed = 0, left = 0;
    double peak = 0;
    for (int run = 0; run < options.runs; ++run) {
      reset_peak();
      auto start = std::chrono::steady_clock::now();
      TimingStream stream(start);
      auto write = [&]() -> Result<size_t> {
        if (name == "list_people") {
          auto text = db::list_people_json(store, tree, std::nullopt, &stream);
          if (!text) return fail(text.error());
          return text->text.size();
        }
        if (name == "load_tree_core") {
          auto text = db::load_tree_core_json(store, tree, &stream);
          if (!text) return fail(text.error());
          return text->text.size();
        }
        auto items = places::review_items(store, gazetteer, tree, places::PlaceReviewFilter{}, &stream);
        if (!items) return fail(items.error());
        std::string rest;
        for (const auto& item : *items) places::write_json(rest, item);
        return rest.size();
      };
      auto answer = write();
      totals.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      peak = std::max(peak, peak_mb());
      if (!answer) {
        std::printf("%-10s %-30s failed: %s\n", shape.c_str(), name.c_str(), answer.error().c_str());
        return;
      }
      firsts.push_back(stream.runs() ? stream.first() : totals.back());
      runs = stream.runs();
      streamed = stream.bytes();
      left = *answer;
    }
    std::sort(firsts.begin(), firsts.end());
    std::sort(totals.begin(), totals.end());
    std::printf(
        "%-10s %-30s first run %.3f s (min %.3f), done %.3f s (min %.3f), %zu runs, %.1f MB handed on, "
        "%.1f MB left, peak %.0f MB\n",
        shape.c_str(), (name + " streamed").c_str(), firsts[firsts.size() / 2], firsts.front(),
        totals[totals.size() / 2], totals.front(), runs, static_cast<double>(streamed) / 1e6,
        static_cast<double>(left) / 1e6, peak);
    std::fflush(stdout);
  }
}

// The first and last person of the tree core's order: where the canvas starts, and one far from it.
std::pair<std::string, std::string> canvas_people(const Store& store, const std::string& tree) {
  auto conn = store.tree(tree);
  if (!conn) return {};
  auto first = conn->prepare("SELECT id FROM people ORDER BY name LIMIT 1");
  auto last = conn->prepare("SELECT id FROM people ORDER BY name DESC LIMIT 1");
  if (!first || !last || !first->step().value_or(false) || !last->step().value_or(false)) return {};
  return {first->text(0), last->text(0)};
}

std::vector<std::pair<std::string, Json>> command_calls(const Store& store, const std::string& tree,
                                                        const std::string& key) {
  auto [first, last] = canvas_people(store, tree);
  std::vector<std::pair<std::string, Json>> calls = {
      {"list_people", {{"treeId", tree}, {"search", nullptr}}},
      {"load_tree_core", {{"treeId", tree}}},
      // What the canvas of a large tree reads instead of the core: the outline, a family, the finder
      // (a common text, and one found nowhere, which reads every name) and a route across the tree.
      {"get_tree_outline", {{"treeId", tree}, {"personId", nullptr}}},
      {"load_tree_family", {{"treeId", tree}, {"personIds", Json::array({first})}}},
      {"find_tree_people", {{"treeId", tree}, {"query", "an"}}},
      {"find_tree_people_nowhere", {{"treeId", tree}, {"query", "qqqqxz"}}},
      // The route's first call reads the tree's links whole and keeps them ("@cold" lets go of them
      // before each run); the next calls walk what was kept, as the canvas's later moves do.
      {"get_tree_route@cold", {{"treeId", tree}, {"fromId", first}, {"toId", last}}},
      {"get_tree_route", {{"treeId", tree}, {"fromId", first}, {"toId", last}}},
      {"get_tree_route@back", {{"treeId", tree}, {"fromId", last}, {"toId", first}}},
      {"list_issues", {{"treeId", tree}}},
      // The counts are read afresh each run, then answered from what was kept, as after a decision.
      {"get_place_resolution_summary", {{"treeId", tree}}},
      {"get_place_resolution_summary@kept", {{"treeId", tree}}},
      {"list_place_review_items", {{"treeId", tree}, {"filter", Json::object()}}},
      {"get_place_map", {{"treeId", tree}, {"filter", {{"eventKinds", Json::array()}}}}},
      // What the map view reads instead: the compact map ("@cold" lets go of the map kept before each
      // run), and then the people of its top place, read from the kept map.
      {"get_place_map_compact@cold", {{"treeId", tree}, {"filter", {{"eventKinds", Json::array()}}}}},
      {"get_place_map_people", {{"treeId", tree}, {"filter", {{"eventKinds", Json::array()}}}, {"placeId", "@top"}}},
      // The resolver's first items, found without reading the queue; its first window reads the
      // queue; a window far down then reads what was kept.
      {"list_place_review_first", {{"treeId", tree}, {"filter", Json::object()}, {"count", 100}}},
      // Cleanup's suggestions, worked out whole each time (nothing kept).
      {"list_cleanup_suggestions", {{"treeId", tree}, {"locale", "en-US"}}},
      {"list_place_review_window", {{"treeId", tree}, {"filter", Json::object()}, {"start", 0}, {"count", 100}}},
      {"list_place_review_window@far",
       {{"treeId", tree}, {"filter", Json::object()}, {"start", 700000}, {"count", 100}}},
      // Review's first window works out the issue list and keeps it; a filtered window and another
      // sort then read what was kept.
      {"list_issue_window",
       {{"treeId", tree},
        {"query", {{"category", "all"}, {"showClosed", false}, {"sort", "severity"}, {"locale", "en-US"}}},
        {"start", 0},
        {"count", 200},
        {"key", nullptr}}},
      // The first window again with nothing kept ("@cold"), as after a start or a change; and a window far
      // down the kept list, whose pairs are written from the rows around them, read again.
      {"list_issue_window@cold",
       {{"treeId", tree},
        {"query", {{"category", "all"}, {"showClosed", false}, {"sort", "severity"}, {"locale", "en-US"}}},
        {"start", 0},
        {"count", 200},
        {"key", nullptr}}},
      {"list_issue_window@far",
       {{"treeId", tree},
        {"query", {{"category", "all"}, {"showClosed", false}, {"sort", "severity"}, {"locale", "en-US"}}},
        {"start", 100000},
        {"count", 200},
        {"key", nullptr}}},
      {"list_issue_window@filter",
       {{"treeId", tree},
        {"query", {{"category", "relationships"}, {"showClosed", false}, {"sort", "effort"}, {"locale", "en-US"}}},
        {"start", 0},
        {"count", 200},
        {"key", nullptr}}},
  };
  if (!key.empty()) calls.push_back({"approve_issue", {{"treeId", tree}, {"key", key}, {"expectedRevision", 0}}});
  return calls;
}

}  // namespace

int main(int argc, char** argv) {
  Options options = parse(argc, argv);
  auto gazetteer = Gazetteer::from_app();
  if (!gazetteer) std::cerr << "note: " << gazetteer.error() << " (made-up place texts, no place matches)\n";
  const auto places = options.use_data.empty() ? large_tree::place_texts(gazetteer ? &*gazetteer : nullptr, 1500, 7)
                                               : std::vector<std::string>{};

  fs::path data_dir;
  const bool temporary = options.write_data.empty() && options.use_data.empty();
  if (temporary) {
    data_dir = fs::temp_directory_path() / ("wendrake-large-bench-" + base::id());
  } else {
    data_dir =
        fs::path(options.use_data.empty() ? options.write_data : options.use_data) / std::string(db::kBundleIdentifier);
  }
  auto store = Store::create(data_dir);
  if (!store) {
    std::cerr << store.error() << "\n";
    return 1;
  }

  std::vector<std::pair<large_tree::Shape, large_tree::TreeFacts>> trees;
  if (!options.use_data.empty()) {
    auto catalog = store->catalog();
    if (!catalog) {
      std::cerr << catalog.error() << "\n";
      return 1;
    }
    auto stmt = catalog->prepare("SELECT id,name FROM trees ORDER BY name");
    while (stmt) {
      auto row = stmt->step();
      if (!row || !*row) break;
      const std::string name = stmt->text(1);
      auto shape = name.starts_with("Broad") ? large_tree::Shape::broad : large_tree::Shape::one_name;
      if (std::ranges::find(options.shapes, shape) == options.shapes.end()) continue;
      std::printf("%s tree %s (%s)\n", large_tree::shape_name(shape), stmt->text(0).c_str(), name.c_str());
      trees.emplace_back(shape, large_tree::TreeFacts{stmt->text(0), 0, 0, 0});
    }
  }
  for (auto shape : options.use_data.empty() ? options.shapes : std::vector<large_tree::Shape>{}) {
    auto start = std::chrono::steady_clock::now();
    std::string name = std::string(shape == large_tree::Shape::broad ? "Broad tree " : "One-name study ") +
                       std::to_string(options.people);
    auto built = large_tree::build_tree(*store, name, shape, options.people, places,
                                        shape == large_tree::Shape::broad ? 11 : 23);
    if (!built) {
      std::cerr << built.error() << "\n";
      return 1;
    }
    std::printf("%s tree %s: %d people, %zu distinct names, %zu distinct place texts, built in %.1f s\n",
                large_tree::shape_name(shape), built->tree_id.c_str(), built->people, built->distinct_names,
                built->distinct_places,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    trees.emplace_back(shape, std::move(*built));
  }
  if (!options.write_data.empty()) {
    std::printf("wrote %s; run the program with XDG_DATA_HOME=%s\n", data_dir.c_str(), options.write_data.c_str());
    return 0;
  }

  {
    commands::Dispatcher dispatcher(commands::Services{*store, gazetteer ? *gazetteer : Gazetteer{}, nullptr});
    std::printf("%-10s %-30s %10s %10s %10s %12s %10s\n", "tree", "command", "median s", "min s", "cpu s", "answer MB",
                "peak MB");
    for (const auto& [shape, tree] : trees) {
      if (options.set_home) {
        // The generated trees have none: the first person of the core's order becomes the Home person
        // (the data folder keeps it for the window); the route from them to the last person crosses
        // much of the tree, as the route timed above does.
        auto [first, last] = canvas_people(*store, tree.tree_id);
        auto set = call(dispatcher, "set_home_person", {{"treeId", tree.tree_id}, {"personId", first}});
        std::printf("%-10s Home person %s%s%s; far from them: %s\n", large_tree::shape_name(shape), first.c_str(),
                    set.error.empty() ? "" : ": ", set.error.c_str(), last.c_str());
        continue;
      }
      for (auto [name, args] : command_calls(*store, tree.tree_id, options.key)) {
        if (!options.only.empty() && std::ranges::find(options.only, name) == options.only.end()) continue;
        if (args.contains("placeId") && args["placeId"] == "@top") {
          // The map's top place, found through the compact map, which is kept for the timed calls.
          auto map = commands::call_and_wait(dispatcher, "get_place_map_compact",
                                             {{"treeId", args["treeId"]}, {"filter", args["filter"]}});
          if (!map || map->at("places").empty()) {
            std::printf("%-10s %-30s no top place\n", large_tree::shape_name(shape), name.c_str());
            continue;
          }
          args["placeId"] = map->at("places").at(0).at("id");
        }
        std::vector<double> times;
        std::vector<double> cpu;
        Timed last;
        double peak = 0;
        for (int run = 0; run < options.runs; ++run) {
          reset_peak();
          if (name == "get_tree_route@cold") db::kept_route_links().forget_all();
          if (name == "get_place_resolution_summary") places::kept_review_summaries().forget_all();
          if (name == "get_place_map_compact@cold") places::kept_maps().forget_all();
          if (name == "list_issue_window@cold") issues::kept_issue_windows().forget_all();
          const bool dump = !options.dump.empty() && run + 1 == options.runs;
          // A label past the command's name ("find_tree_people_nowhere") names a second call of it.
          const std::string command = name.starts_with("find_tree_people") ? "find_tree_people" : name;
          last = call(dispatcher, command, args,
                      dump ? options.dump + "/" + large_tree::shape_name(shape) + "-" + name + ".json" : std::string());
          peak = std::max(peak, peak_mb());
          // The refusal of a change that only looked its issue up is timed like an answer.
          if (!last.error.empty() && name != "approve_issue") break;
          times.push_back(last.seconds);
          cpu.push_back(last.cpu);
        }
        if (!last.error.empty() && times.empty()) {
          std::printf("%-10s %-30s failed: %s\n", large_tree::shape_name(shape), name.c_str(), last.error.c_str());
          continue;
        }
        std::sort(times.begin(), times.end());
        std::sort(cpu.begin(), cpu.end());
        std::printf("%-10s %-30s %10.3f %10.3f %10.3f %12.1f %10.0f\n", large_tree::shape_name(shape), name.c_str(),
                    times[times.size() / 2], times.front(), cpu[cpu.size() / 2], static_cast<double>(last.bytes) / 1e6,
                    peak);
        std::fflush(stdout);
      }
      if (options.first_run)
        time_first_runs(*store, gazetteer ? *gazetteer : Gazetteer{}, large_tree::shape_name(shape), tree.tree_id,
                        options);
    }
  }
  if (temporary) {
    std::error_code ec;
    fs::remove_all(data_dir, ec);
  }
  return 0;
}
