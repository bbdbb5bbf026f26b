#pragma once
// The fixed catalogue of genealogy record providers: who each one is, what it covers, how far the
// program may use it and where its public documentation lives. It is compiled in, never stored or
// fetched; its documentation links are also the exact half of the outside-link allow-list.

#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace research {

struct Provider {
  std::string_view id;  // lower case with underscores; unique in the catalogue
  std::string_view name;
  std::string_view region;
  std::string_view status;  // enabled, key_required, link_only, approval_required, import_only,
                            // restricted or planned; shown to the user, never consulted here
  std::string_view access;
  std::string_view coverage;
  std::string_view documentation;  // absolute https URL
  bool operator==(const Provider&) const = default;
};

// The 21 providers in their fixed order. Cannot fail.
std::vector<Provider> providers();

// The kind of manual search the page offers for a provider id, by exact comparison:
// "researchGuide" for familysearch_wiki, "person" for findagrave, none for anything else.
std::optional<std::string_view> manual_search_for(std::string_view id);

// {id, name, region, status, access, coverage, documentation, manualSearch (string or null)}.
void to_json(nlohmann::ordered_json& j, const Provider& provider);

}  // namespace research
