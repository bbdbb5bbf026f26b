#pragma once
// For tests only: replaces the desktop's link opener so that no browser is ever started. The
// program's commands never reach these.

#include "research/external_links.h"

namespace external_links_testing {

// Every open_external call hands its link to `opener` until cleared.
void override_opener(LinkOpener opener);

void clear_opener();

}  // namespace external_links_testing
