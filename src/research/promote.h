#pragma once
// Promotion of a research hit: a person-profile hit that the user chose becomes a new unverified
// person of the tree, with a source citing the hit and, when the hit has a date or a place, a birth
// fact linked to that source. The hit comes back from the page, so it is checked again first.

#include <string>
#include <string_view>

#include "base/result.h"
#include "db/store.h"
#include "research/services.h"

namespace research {

// Checks the hit and answers nothing or the refusal: "Unsupported source" (not one of the four
// searchable providers), "This is a record lead, not a person profile", "Invalid evidence link" (not
// an absolute URL with a host), "Evidence link does not match its source" (not https, or a host
// outside the provider's domain).
Status check_promotable(const research::ResultItem& hit);

// Writes the person, source and optional birth fact in one transaction with one change entry
// "Promoted research candidate", and answers the new person's id. The hit's texts are first
// shortened to what a tree keeps (research::fit_hit_texts) and its title cleaned as a name is. Fails with a refusal of
// check_promotable, the store's text or the database's text; nothing is written then.
Result<std::string> promote_candidate(const Store& store, std::string_view tree_id, const research::ResultItem& hit);

}  // namespace research
