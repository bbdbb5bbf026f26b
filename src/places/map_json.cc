// The map's answer as JSON: through the JSON library, and as text written directly for large trees.
#include <exception>

#include "base/text.h"
#include "places/map.h"
#include "places/map_compact.h"
#include "places/map_gathered.h"

namespace places {

// Writes the keys in the same order as `AnswerWriter::write_bucket`, so the library's text and the
// direct text agree; a missing region code becomes JSON null.
void to_json(nlohmann::ordered_json& out, const PlaceBucket& bucket) {
  out = nlohmann::ordered_json{
      {"id", bucket.id},
      {"name", bucket.name},
      {"level", bucket.level},
      {"countryCode", bucket.country_code},
      {"regionCode", bucket.region_code ? nlohmann::ordered_json(*bucket.region_code) : nlohmann::ordered_json()},
      {"longitude", bucket.longitude},
      {"latitude", bucket.latitude},
      {"peopleCount", bucket.people_count},
      {"personIds", bucket.person_ids},
      {"eventKinds", bucket.event_kinds},
  };
}

void to_json(nlohmann::ordered_json& out, const UnresolvedPlace& place) {
  out = nlohmann::ordered_json{
      {"place", place.place}, {"peopleCount", place.people_count}, {"personIds", place.person_ids}};
}

// The whole map as the library writes it; `map_text` falls back to this only when some text is not
// valid UTF-8.
void to_json(nlohmann::ordered_json& out, const PlaceMap& map) {
  out = nlohmann::ordered_json{
      {"places", map.places},
      {"countries", map.countries},
      {"unresolved", map.unresolved},
      {"mappedPeopleCount", map.mapped_people_count},
      {"totalPeopleCount", map.total_people_count},
  };
}

namespace {

// The answer's text, written as the JSON library writes a PlaceMap. The library refuses text that is
// not UTF-8, so such an answer is left to it, to fail as it always has.
class AnswerWriter {
 public:
  // The answer built so far; it is written in full even after `valid` turns false, and is then
  // thrown away.
  std::string out;
  bool valid = true;

  // Once one text has failed the UTF-8 check, later texts are no longer checked, because one
  // failure already sends the whole answer to the library.
  void text(std::string_view value) {
    if (valid && !base::is_valid_utf8(value)) valid = false;
    db::write_json(out, value);
  }
  // Takes a pointer to one of this writer's member functions, so the same loop writes texts and
  // buckets; an empty vector gives "[]".
  template <class T, class Write>
  void list(const std::vector<T>& values, Write write) {
    out.push_back('[');
    for (size_t i = 0; i < values.size(); ++i) {
      if (i) out.push_back(',');
      (this->*write)(values[i]);
    }
    out.push_back(']');
  }
  void texts(const std::vector<std::string>& values) { list(values, &AnswerWriter::text); }
  void number(uint64_t value) { out += std::to_string(value); }
  // Writes doubles through the library so their digits match what `dump` writes for the same map;
  // integers print the same either way.
  void number(double value) { out += nlohmann::ordered_json(value).dump(); }

  void bucket(const PlaceBucket& b) { write_bucket(b, true); }
  // With `with_ids` false, "personIds" is left out and the other keys keep their order; this is
  // the compact form.
  void write_bucket(const PlaceBucket& b, bool with_ids) {
    out += "{\"id\":";
    text(b.id);
    out += ",\"name\":";
    text(b.name);
    out += ",\"level\":";
    text(b.level);
    out += ",\"countryCode\":";
    text(b.country_code);
    out += ",\"regionCode\":";
    if (b.region_code) {
      text(*b.region_code);
    } else {
      out += "null";
    }
    out += ",\"longitude\":";
    number(b.longitude);
    out += ",\"latitude\":";
    number(b.latitude);
    out += ",\"peopleCount\":";
    number(b.people_count);
    if (with_ids) {
      out += ",\"personIds\":";
      texts(b.person_ids);
    }
    out += ",\"eventKinds\":";
    texts(b.event_kinds);
    out.push_back('}');
  }
  void buckets(const std::vector<PlaceBucket>& values) { list(values, &AnswerWriter::bucket); }
  // Both forms of the map end with its two counts.
  void people_counts(uint64_t mapped, uint64_t total) {
    out += ",\"mappedPeopleCount\":";
    number(mapped);
    out += ",\"totalPeopleCount\":";
    number(total);
    // Closes the outer object, so this call must be the last write of an answer.
    out.push_back('}');
  }
};

}  // namespace

// The direct text and the library's dump have the same keys in the same order; the dump is used
// only when a text fails the UTF-8 check, and a library exception becomes a "JSON error: "
// message.
Result<db::JsonText> map_text(const PlaceMap& map) {
  AnswerWriter w;
  w.out += "{\"places\":";
  w.buckets(map.places);
  w.out += ",\"countries\":";
  w.buckets(map.countries);
  // Unresolved entries are written inline because the writer has no member for them.
  w.out += ",\"unresolved\":[";
  for (size_t i = 0; i < map.unresolved.size(); ++i) {
    const UnresolvedPlace& u = map.unresolved[i];
    if (i) w.out.push_back(',');
    w.out += "{\"place\":";
    w.text(u.place);
    w.out += ",\"peopleCount\":";
    w.number(u.people_count);
    w.out += ",\"personIds\":";
    w.texts(u.person_ids);
    w.out.push_back('}');
  }
  w.out.push_back(']');
  w.people_counts(map.mapped_people_count, map.total_people_count);
  if (w.valid) return db::JsonText{std::move(w.out)};
  try {
    return db::JsonText{nlohmann::ordered_json(map).dump()};
  } catch (const std::exception& e) {
    return fail(std::string("JSON error: ") + e.what());
  }
}

// The compact answer has no "personIds" anywhere. Each count comes from the length of the entry's
// number list, and "factKinds" sits between "unresolved" and the two counts.
Result<db::JsonText> map_compact_text(const map_detail::Gathered& map) {
  AnswerWriter w;
  auto buckets = [&](const std::vector<map_detail::GatheredBucket>& list) {
    w.out.push_back('[');
    for (size_t i = 0; i < list.size(); ++i) {
      if (i) w.out.push_back(',');
      w.write_bucket(list[i].bucket, false);
    }
    w.out.push_back(']');
  };
  w.out += "{\"places\":";
  buckets(map.places);
  w.out += ",\"countries\":";
  buckets(map.countries);
  w.out += ",\"unresolved\":[";
  for (size_t i = 0; i < map.unresolved.size(); ++i) {
    if (i) w.out.push_back(',');
    w.out += "{\"place\":";
    w.text(map.unresolved[i].place);
    w.out += ",\"peopleCount\":";
    // An unresolved text whose list holds three numbers, for example, writes "peopleCount":3.
    w.number(static_cast<uint64_t>(map.unresolved[i].people.size()));
    w.out.push_back('}');
  }
  w.out += "],\"factKinds\":";
  w.texts(map.fact_kinds);
  w.people_counts(map.mapped_people_count, map.total_people_count);
  if (w.valid) return db::JsonText{std::move(w.out)};
  // The library's text and its sentence for the text it refuses.
  try {
    // Converts each bucket with `to_json` and then erases "personIds". Because `ordered_json`
    // keeps insertion order, the remaining keys come out in the order `write_bucket(..., false)`
    // uses.
    auto list = [](const std::vector<map_detail::GatheredBucket>& entries) {
      auto out = nlohmann::ordered_json::array();
      for (const auto& entry : entries) {
        nlohmann::ordered_json b = entry.bucket;
        b.erase("personIds");
        out.push_back(std::move(b));
      }
      return out;
    };
    auto unresolved = nlohmann::ordered_json::array();
    for (const auto& entry : map.unresolved) {
      unresolved.push_back({{"place", entry.place}, {"peopleCount", static_cast<uint64_t>(entry.people.size())}});
    }
    return db::JsonText{nlohmann::ordered_json{{"places", list(map.places)},
                                               {"countries", list(map.countries)},
                                               {"unresolved", std::move(unresolved)},
                                               {"factKinds", map.fact_kinds},
                                               {"mappedPeopleCount", map.mapped_people_count},
                                               {"totalPeopleCount", map.total_people_count}}
                            .dump()};
  } catch (const std::exception& e) {
    return fail(std::string("JSON error: ") + e.what());
  }
}

// An empty list gives {"personIds":[]}. Invalid UTF-8 falls back to the library, as the other
// writers do.
Result<db::JsonText> map_people_text(const std::vector<std::string>& person_ids) {
  AnswerWriter w;
  w.out += "{\"personIds\":";
  w.texts(person_ids);
  w.out.push_back('}');
  if (w.valid) return db::JsonText{std::move(w.out)};
  try {
    return db::JsonText{nlohmann::ordered_json{{"personIds", person_ids}}.dump()};
  } catch (const std::exception& e) {
    return fail(std::string("JSON error: ") + e.what());
  }
}

// Builds the full map, with every entry's ids, before writing any text; a failure from `map` is
// passed on unchanged.
Result<db::JsonText> map_answer(const Store& store, const Gazetteer& gazetteer, std::string_view tree_id,
                                const PlaceMapFilter& filter) {
  auto found = map(store, gazetteer, tree_id, filter);
  if (!found) return fail(found.error());
  return map_text(*found);
}

}  // namespace places
