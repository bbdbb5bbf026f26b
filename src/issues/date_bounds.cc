/*
 * Wraps `base::read_date`, passing on its label and year bounds as a DateBounds, or none when it
 * reads nothing.
 */
#include "issues/date_bounds.h"

#include "base/dates.h"

namespace issues {

std::optional<DateBounds> bounds(std::string_view text) {
  auto reading = base::read_date(text);
  if (!reading) return std::nullopt;
  // The label is moved out, since the reading is a local that is dropped here.
  return DateBounds{std::move(reading->label), reading->lower, reading->upper};
}

}  // namespace issues
