/*
 * Holds the compiled-in provider catalogue as one constant array and serves it three ways.
 * providers() copies it out in its fixed order, and manual_search_for names the page's manual
 * search for two ids. to_json turns each entry into the page's object, asking manual_search_for
 * for the last key. Nothing here reads status or touches the network.
 */
#include "research/providers.h"

#include <array>
#include <string>

namespace research {
namespace {

// The declared size must equal the number of entries: std::array fills missing trailing entries
// with empty views, and an extra entry fails to compile. Fields go in Provider's order: id, name,
// region, status, access, coverage, documentation. Each id must stay unique, and promote.cc and
// search.cc compare their own copies of wikitree, wikidata, chronicling_america and europeana
// against these exact ids.
constexpr std::array<Provider, 21> kProviders = {{
    {"familysearch", "FamilySearch", "Global", "approval_required", "Approval and content restrictions",
     "Trees and approved resources; historical records not generally searchable by API",
     "https://www.familysearch.org/developers/"},
    {"ancestry", "Ancestry", "Global", "import_only", "User-exported GEDCOM only", "Imported tree facts",
     "https://support.ancestry.com/"},
    {"myheritage", "MyHeritage", "Global", "planned", "Partnership required", "Trees and historical collections",
     "https://www.myheritage.com/"},
    {"antenati", "Portale Antenati", "Italy", "link_only", "Machine access unverified",
     "Civil and military registers, often not person-indexed", "https://antenati.cultura.gov.it/"},
    {"nara", "US National Archives", "United States", "restricted", "API key; no API-result storage",
     "Catalog descriptions and some digital objects", "https://www.archives.gov/research/catalog/help/api"},
    {"tna_uk", "UK National Archives", "United Kingdom", "restricted", "IP approval; no API-result storage",
     "Catalog descriptions, not full text",
     "https://www.nationalarchives.gov.uk/help/"
     "discovery-for-developers-about-the-application-programming-interface-api/"
     "discovery-api-terms-of-use/"},
    {"findagrave", "Find a Grave", "Global", "link_only", "Public memorial search; content is user-contributed",
     "Burial memorials, cemetery locations, and memorial photos", "https://www.findagrave.com/"},
    {"geneanet", "Geneanet", "Europe and global", "planned", "Partnership or permitted access",
     "Trees and parish material", "https://www.geneanet.org/"},
    {"familysearch_catalog", "FamilySearch Catalog", "Global", "approval_required", "FamilySearch ecosystem",
     "Research guides and collection discovery", "https://www.familysearch.org/search/catalog"},
    {"europeana", "Europeana", "Europe", "key_required", "User-supplied API key; metadata reusable, object rights vary",
     "Cultural heritage metadata, newspapers, manuscripts", "https://pro.europeana.eu/page/apis"},
    {"chronicling_america", "Chronicling America", "United States", "enabled", "Public loc.gov API",
     "Historic US newspapers", "https://www.loc.gov/apis/additional-apis/chronicling-america-api/"},
    {"irishgenealogy", "IrishGenealogy.ie", "Ireland", "planned", "Machine access unverified",
     "Civil and church records", "https://www.irishgenealogy.ie/"},
    {"archion", "Archion", "Germany", "planned", "Subscription or license", "Church registers",
     "https://www.archion.de/"},
    {"archives_ontario", "Archives of Ontario", "Ontario", "planned", "Catalog evaluation", "Provincial archives",
     "https://www.archives.gov.on.ca/"},
    {"lac_canada", "Library and Archives Canada", "Canada", "planned", "Catalog evaluation",
     "Census, immigration, military", "https://library-archives.canada.ca/"},
    {"nationaal_archief", "Nationaal Archief", "Netherlands", "planned", "API evaluation",
     "National archival collections", "https://www.nationaalarchief.nl/"},
    {"riksarkivet", "Swedish National Archives", "Sweden", "planned", "Dataset evaluation",
     "Church and population registers", "https://sok.riksarkivet.se/"},
    {"naa_australia", "National Archives of Australia", "Australia", "planned", "Catalog evaluation",
     "Immigration, military, naturalization", "https://www.naa.gov.au/"},
    {"familysearch_wiki", "FamilySearch Research Wiki", "Global", "link_only",
     "Free research guidance; not a person-record search", "Locality guides, record types, and research strategies",
     "https://www.familysearch.org/en/wiki/Main_Page"},
    {"wikitree", "WikiTree", "Global", "enabled", "Public profile API", "Contributed family-tree profiles",
     "https://github.com/wikitree/wikitree-api"},
    {"wikidata", "Wikidata", "Global", "enabled", "Public search API", "Mostly notable people, limited genealogy",
     "https://www.wikidata.org/wiki/Wikidata:Data_access"},
}};

}  // namespace

// Returns a fresh vector on each call. The views inside still point at the constant literal text,
// which lives for the whole program.
std::vector<Provider> providers() { return {kProviders.begin(), kProviders.end()}; }

// Only these two ids have a manual search. For example "findagrave" gives "person", while
// "FindAGrave" or "antenati" give none, since the comparison is exact.
std::optional<std::string_view> manual_search_for(std::string_view id) {
  if (id == "familysearch_wiki") return "researchGuide";
  if (id == "findagrave") return "person";
  return std::nullopt;
}

// Starts from an empty object, so any earlier content of j is dropped. ordered_json keeps keys in
// the order they are set here, which is the order the page receives. Each view is copied into a
// std::string, and manualSearch is always present, as JSON null when manual_search_for gives none.
void to_json(nlohmann::ordered_json& j, const Provider& provider) {
  j = nlohmann::ordered_json::object();
  j["id"] = std::string(provider.id);
  j["name"] = std::string(provider.name);
  j["region"] = std::string(provider.region);
  j["status"] = std::string(provider.status);
  j["access"] = std::string(provider.access);
  j["coverage"] = std::string(provider.coverage);
  j["documentation"] = std::string(provider.documentation);
  if (auto kind = manual_search_for(provider.id)) {
    j["manualSearch"] = std::string(*kind);
  } else {
    j["manualSearch"] = nullptr;
  }
}

}  // namespace research
