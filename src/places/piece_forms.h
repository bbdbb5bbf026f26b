#pragma once
// The written forms of a place text's pieces, and the words that name no place of their own: what
// the matching reads before it looks anything up.

#include <string>
#include <string_view>
#include <vector>

namespace places {

// The text as it was meant to be read: character references of a file that escaped its text for a
// web page decoded, however often it was escaped ("&amp;lt;, Olsbole, Sweden&amp;gt;" is
// "<, Olsbole, Sweden>"), and a place written with its full form in brackets after it
// ("г. Иркутск (Иркутск, Иркутская область, Россия)") read as that full form, without the last
// piece of a form the field cut off before its closing bracket, and a division written after its
// place in the genitive or shortened ("г. Мозырь Гомельской области", "Добрянского р-на") set apart
// in its own name ("г. Мозырь, Гомельская область").
std::string readable_text(std::string_view text);

// Pieces that are only a joining word ("Parish, of, Kent") name no place of their own.
bool joining_word(std::string_view piece);

// A piece that only says the place is not known ("Unknown", "Inconnu", the field a program fills
// where the user gave nothing): it names nothing, and leaves nothing of the text unread.
bool unknown_word(std::string_view piece);

// Words of a building, a plot or a division written around a town's name ("Putnam Cemetery", "Tuna
// socken", "Adams Co"): what is left may name the town.
bool building_word(std::string_view word);

// A street's word, in the languages records write addresses in ("Alley", "Calle", "utca").
bool street_word(std::string_view word);

// Digits and spaces only (a number, a postal code), or nothing.
bool digits_only(std::string_view text);

// The words of a normalized text, split at its spaces.
// The words of a piece as written, between spaces and tabs.
std::vector<std::string_view> words_as_written(std::string_view piece);
std::vector<std::string> words_of(std::string_view normalized);

// A church of central, eastern or southern Europe written with its saint (a normalized piece):
// "chiesa di San Clemente", "crkva sv. Petra", "kostel sv. Jindřicha", "parafia św. Jakuba". The
// saint's name in it is no town's. (An English "St Andrews Church" may be the town's church.)
bool dedicated_church(std::string_view normalized);

// What `piece_forms` writes before the forms of a place named in brackets after the piece before it
// ("Oostwold (Leek)", "Cool (Rotterdam)"): a piece of its own, that says where that name lies.
inline constexpr char kBracketMark = '(';

// A piece (as `piece_forms` encodes it) that names nothing by itself and leaves nothing unread: a
// joining word, a word for "unknown", a number, a building's word alone.
bool trivial_piece(std::string_view encoded);

}  // namespace places
