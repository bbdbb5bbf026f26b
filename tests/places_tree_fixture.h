#pragma once
// A small tree beside a fixture gazetteer, reached through the command layer as the page reaches it.

#include <string>

#include "commands/dispatch.h"
#include "issues_fixture.h"
#include "places_fixture.h"

namespace places_tree_fixture {

using commands::Json;

struct PlacesTree : issues_fixture::Tree {
  places_fixture::FixtureGazetteer gaz;
  commands::Dispatcher dispatcher{commands::Services{ts.store, gaz.gazetteer, {}}};

  Result<Json> call(const std::string& name, Json args) { return commands::call_and_wait(dispatcher, name, args); }

  // A decision as the resolver sends it, with every required key.
  static Json decision(const std::string& fact_id, const std::string& status, Json latitude = nullptr,
                       Json longitude = nullptr, Json gazetteer_id = nullptr) {
    return Json{{"factId", fact_id},
                {"status", status},
                {"gazetteerId", gazetteer_id},
                {"label", ""},
                {"locality", ""},
                {"county", ""},
                {"region", ""},
                {"country", ""},
                {"countryCode", ""},
                {"latitude", latitude},
                {"longitude", longitude},
                {"source", "manual"},
                {"confidence", "medium"},
                {"rationale", ""}};
  }

  Result<Json> decide(const Json& input) {
    return call("save_place_resolution", {{"treeId", tree_id}, {"input", input}});
  }
};

}  // namespace places_tree_fixture
