// The shipped gazetteer file against place texts as family historians write them: each must land
// on the right place, or on nothing when the text does not settle one.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "places/gazetteer.h"
#include "places/matching.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSourceDir = fs::path(WENDRAKE_FIXTURES_DIR).parent_path().parent_path();

Gazetteer shipped() {
  auto found = Gazetteer::from_resource_dir(fs::path(WENDRAKE_BUILD_DIR), kSourceDir);
  EXPECT_TRUE(found) << (found ? "" : found.error());
  return found ? *found : Gazetteer{};
}

struct Expected {
  const char* text;
  const char* level;  // "" when the text must resolve to nothing
  const char* name;
  const char* country;
};

TEST(PlacesShipped, RealPlaceTextsResolve) {
  Gazetteer g = shipped();
  const Expected cases[] = {
      {"London, England", "locality", "London", "GB"},
      {"London, Middlesex, England", "locality", "London", "GB"},
      {"Cork, Ireland", "locality", "Cork", "IE"},
      {"County Cork, Ireland", "county", "County Cork", "IE"},
      {"Bavaria, Germany", "region", "Bavaria", "DE"},
      {"Bayern, Deutschland", "region", "Bavaria", "DE"},
      {"Ohio, USA", "region", "Ohio", "US"},
      // A city that shares its name with its own region or province gives it to the region,
      // unless it is a world city: "Montreal, Quebec" must not also name Québec city.
      {"Québec, Canada", "region", "Quebec", "CA"},
      {"Quebec, Canada", "region", "Quebec", "CA"},
      {"Montreal, Quebec", "locality", "Montréal", "CA"},
      {"Oslo, Norway", "locality", "Oslo", "NO"},
      {"Berlin, Germany", "locality", "Berlin", "DE"},
      // A county named like the town in it gives the name to the town.
      {"Perth, Scotland", "locality", "Perth", "GB"},
      // A region far smaller than its namesake abroad gives way.
      {"Victoria, Australia", "region", "Victoria", "AU"},
      {"England", "region", "England", "GB"},
      {"USA", "country", "United States", "US"},
      {"U.S.A.", "country", "United States", "US"},
      {"Scotland", "region", "Scotland", "GB"},
      {"Wales", "region", "Wales", "GB"},
      {"Northern Ireland", "region", "Northern Ireland", "GB"},
      {"Ireland", "country", "Ireland", "IE"},
      {"Great Britain", "country", "United Kingdom", "GB"},
      {"Holland", "country", "Netherlands", "NL"},
      {"Norway", "country", "Norway", "NO"},
      {"Mexico", "country", "Mexico", "MX"},
      {"Georgia", "region", "Georgia", "US"},
      {"Tbilisi, Georgia", "locality", "Tbilisi", "GE"},
      {"Paris, France", "locality", "Paris", "FR"},
      {"Munich, Bavaria, Germany", "locality", "Munich", "DE"},
      {"Dublin, Ireland", "locality", "Dublin", "IE"},
      {"Edinburgh, Scotland", "locality", "Edinburgh", "GB"},
      {"Glasgow, Lanarkshire, Scotland", "locality", "Glasgow", "GB"},
      {"Cardiff, Wales", "locality", "Cardiff", "GB"},
      {"Belfast, Northern Ireland", "locality", "Belfast", "GB"},
      {"York, England", "locality", "York", "GB"},
      {"Devon, England", "county", "Devon", "GB"},
      {"Cornwall, England", "county", "Cornwall", "GB"},
      {"Lancashire, England", "county", "Lancashire", "GB"},
      {"Amsterdam, Holland", "locality", "Amsterdam", "NL"},
      {"Stockholm, Sweden", "locality", "Stockholm", "SE"},
      {"Zürich, Switzerland", "locality", "Zürich", "CH"},
      {"Zurich, Switzerland", "locality", "Zürich", "CH"},
      // A division's former name gives way to the town of its own country that bears it.
      {"Stavanger, Rogaland, Norway", "locality", "Stavanger", "NO"},
      {"Texas", "region", "Texas", "US"},
      {"Ontario, Canada", "region", "Ontario", "CA"},
      {"Toronto, Ontario, Canada", "locality", "Toronto", "CA"},
      {"Sydney, New South Wales, Australia", "locality", "Sydney", "AU"},
      {"Wellington, New Zealand", "locality", "Wellington", "NZ"},
      {"Chicago, Cook County, Illinois", "locality", "Chicago", "US"},
      {"Pittsburgh, Pennsylvania, USA", "locality", "Pittsburgh", "US"},
      {"Manchester, England", "locality", "Manchester", "GB"},
      {"Limerick, Ireland", "county", "Limerick City and County Council", "IE"},
      {"Kiev", "locality", "Kyiv", "UA"},
      {"Alsace, France", "region", "Grand Est", "FR"},
      {"Salt Lake City, Utah", "locality", "Salt Lake City", "US"},
      {"Los Angeles, CA", "locality", "Los Angeles", "US"},
      {"Kraków, Poland", "locality", "Kraków", "PL"},
      {"Ceylon", "country", "Sri Lanka", "LK"},
      // A historic land that lies within one country is that country, never a village abroad.
      {"Bohemia", "country", "Czechia", "CZ"},
      {"Prague, Bohemia", "locality", "Prague", "CZ"},
      // A region narrows to the towns inside it.
      {"Springfield, Illinois", "locality", "Springfield", "US"},
      {"Atlanta, Georgia", "locality", "Atlanta", "US"},
      {"Springfield, IL", "locality", "Springfield", "US"},
      {"Philadelphia, Pennsylvania, USA", "locality", "Philadelphia", "US"},
      // Several places fit: no single answer.
      {"Springfield", "", "", ""},
      {"Springfield, USA", "", "", ""},
      // A town abroad named like an English county is not in England.
      {"Norfolk, England", "county", "Norfolk", "GB"},
      {"Berkshire, England", "county", "Berkshire", "GB"},
      {"Cumberland, England", "county", "Cumberland", "GB"},
      {"Yorkshire, England", "county", "Yorkshire", "GB"},
      // A state's name alone is the state, not a county of that name elsewhere in the country.
      {"Ohio", "region", "Ohio", "US"},
      {"Texas, USA", "region", "Texas", "US"},
      // A land of older maps that lies in several countries today.
      // Prussia lay in four present countries: no one of them is the answer.
      {"Prussia", "", "", ""},
      {"Stettin, Pommern, Prussia", "locality", "Szczecin", "PL"},
      {"Unknown", "", "", ""},
  };
  for (const auto& c : cases) {
    auto resolved = places::resolve(g, c.text);
    ASSERT_TRUE(resolved) << c.text << ": " << resolved.error();
    if (!*c.level) {
      EXPECT_FALSE(*resolved) << c.text << " resolved to " << (*resolved ? (*resolved)->label : "");
      continue;
    }
    ASSERT_TRUE(*resolved) << c.text << " resolved to nothing";
    const auto& place = **resolved;
    EXPECT_EQ(place.level, c.level) << c.text << " -> " << place.label;
    EXPECT_EQ(place.name, c.name) << c.text << " -> " << place.label;
    EXPECT_EQ(place.country_code, c.country) << c.text << " -> " << place.label;
  }
}

// Texts as records from anywhere write them, each with the one place it must give (or none), and
// whether that answer may be called exact: an answer that left a piece of its text unread or chose
// among namesakes that nothing in the text told apart never is.
TEST(PlacesShipped, TextsFromAnywhereLandOnTheirPlace) {
  Gazetteer g = shipped();
  struct Case {
    const char* text;
    const char* level;  // "" when no single place may be given
    const char* name;
    const char* country;
    bool exact;
  };
  const Case cases[] = {
      // A code after a place not understood is the state or province, not a small country.
      {"Unknownville, PA", "region", "Pennsylvania", "US", false},
      {"Oakwood Cemetery, IN", "region", "Indiana", "US", false},
      {"Randolph County, VA", "region", "Virginia", "US", false},
      {"Florianópolis, SC", "locality", "Florianópolis", "BR", true},
      {"Berlin, DE", "locality", "Berlin", "DE", true},
      {"Dover, DE", "locality", "Dover", "US", true},
      {"Los Angeles, California, EUA", "locality", "Los Angeles", "US", true},
      // The province in square brackets, and the country after it, as one program writes them
      // ("Town (Municipality) [Province] Country"): never a namesake in Java or France.
      {"Laren [Gelderland]", "locality", "Laren", "NL", true},
      {"Meteren [Gelderland]", "locality", "Meteren", "NL", true},
      {"Made [Noord-Brabant]", "locality", "Made", "NL", true},
      {"Edewecht (Landkreis Ammerland) [Niedersachsen] Duitsland", "locality", "Edewecht", "DE", true},
      {"Halluin [Nord (59)] France", "locality", "Halluin", "FR", true},
      // The municipality, county or town in brackets says which namesake is meant, and where the
      // gazetteer lacks the place, the place in brackets holds it: never a namesake elsewhere.
      {"Ankum (Dalfsen) [Overijssel]", "locality", "Dalfsen", "NL", false},
      {"Oostwold (Leek) [Groningen]", "locality", "Leek", "NL", false},
      {"Emmen ( Dalfsen)", "locality", "Dalfsen", "NL", false},
      {"Cool (Rotterdam)", "locality", "Rotterdam", "NL", false},
      {"Hendersonville (Sumner County) [Tennesee] USA", "locality", "Hendersonville", "US", false},
      {"Arum (Wonseradeel) [Fryslân]", "locality", "Arum", "NL", true},
      // A town within the historic county it was written in.
      {"Birmingham, Warwickshire", "locality", "Birmingham", "GB", true},
      {"Sheffield, Yorkshire", "locality", "Sheffield", "GB", true},
      {"Plymouth, Devon", "locality", "Plymouth", "GB", true},
      {"Wigan, Lancashire", "locality", "Wigan", "GB", true},
      // Historic and colonial lands.
      {"Georgetown, British Guiana", "locality", "Georgetown", "GY", true},
      {"Enmore, British Guiana", "country", "Guyana", "GY", false},
      {"Port-of-Spain, Trinidad, W.I.", "locality", "Port of Spain", "TT", true},
      {"Trinidad, W.I.", "country", "Trinidad and Tobago", "TT", true},
      // An island named for its country, not a village of that name across the ocean.
      {"Antigua", "country", "Antigua and Barbuda", "AG", false},
      {"St Maarten", "country", "Sint Maarten (Dutch part)", "SX", true},
      {"St John's, Antigua", "locality", "Saint John’s", "AG", true},
      {"Smyrna, Ottoman Empire", "locality", "İzmir", "TR", true},
      {"Sarata, Bessarabia", "locality", "Sarata", "UA", true},
      {"Lodz, Russisch Polen", "locality", "Łódź", "PL", true},
      {"Semarang, Nederlands-Indië", "locality", "Semarang", "ID", true},
      // A former name that towns elsewhere still bear counts where the text names the land.
      {"Batavia, Nederland Oost-Indië", "locality", "Jakarta", "ID", true},
      {"Batavia, Indonesia", "locality", "Jakarta", "ID", true},
      // Old Dutch spellings of Indonesian towns, read as Indonesia spells them now where the text
      // names the Dutch East Indies or Indonesia; the best known also on their own.
      {"Soerabaja, Nederlands-Indië", "locality", "Surabaya", "ID", true},
      {"Modjokerto, Nederlands-Indië", "locality", "Mojokerto", "ID", true},
      {"Tjimahi, Nederlands-Indië", "locality", "Cimahi", "ID", false},
      {"Garoet [West Java], Java, Indonesie", "locality", "Garut", "ID", true},
      {"Bandoeng", "locality", "Bandung", "ID", true},
      {"Djokjakarta", "locality", "Yogyakarta", "ID", true},
      {"Buitenzorg", "locality", "Bogor", "ID", true},
      // The islands of the (Danish, now US) Virgin Islands, and the British ones.
      {"St. Thomas, Virgin Islands", "region", "Saint Thomas Island", "VI", true},
      {"St. Thomas, Dansk Vestindien", "region", "Saint Thomas Island", "VI", true},
      {"St. Jan, Danish West Indies", "region", "Saint John Island", "VI", true},
      {"Tortola, Virgin Islands", "country", "British Virgin Islands", "VG", true},
      // A land before the home country a program writes last: the land's country, not the home one.
      {"St. Thomas, Virgin Islands, USA", "region", "Saint Thomas Island", "VI", true},
      // A country's name before "Republic" where its adjective and "Republic" name another country.
      {"Dominica Republic", "country", "Dominican Republic", "DO", false},
      // A land after a slash says where the name before it lies: never a namesake elsewhere; the land
      // itself where the name is not known there.
      {"Teplitz/Bessarabien", "historic", "Bessarabia", "MD", false},
      {"Katowice/Oberschlesien", "locality", "Katowice", "PL", false},
      {"Belfast, Ulster, Ireland", "locality", "Belfast", "GB", true},
      {"Ballymena, Co Antrim, Ireland", "locality", "Ballymena", "GB", true},
      // A region's own name, not a village named after it.
      {"Dresden, Sachsen, Deutschland", "locality", "Dresden", "DE", true},
      // Other separators and forms around the name.
      {"Eisenach ; 99817 ; Thüringen ; Deutschland", "locality", "Eisenach", "DE", true},
      {"Funchal - Madeira - Portugal", "locality", "Funchal", "PT", true},
      // A spaced slash too: the town beside it settles which of two namesakes is meant.
      {"Gjellerup / Hammerum", "locality", "Gjellerup", "DK", true},
      {"Adams Co. Ohio", "county", "Adams County", "US", true},
      {"Marion CO. W.V.", "county", "Marion County", "US", true},
      {"Adams Cty, Ohio", "county", "Adams County", "US", true},
      {"Ward 2, Philadelphia, Pennsylvania", "locality", "Philadelphia", "US", true},
      {"Tuebingen, Wuerttemberg", "locality", "Tübingen", "DE", true},
      // English and older names; a text written from the country inwards.
      {"Seville, Spain", "locality", "Sevilla", "ES", true},
      {"Christiania, Norway", "locality", "Oslo", "NO", true},
      {"Sverige, Karlstad", "locality", "Karlstad", "SE", true},
      // A near spelling is found inside the area the text names, and only there.
      {"Stony Creak, Ontario, Canada", "locality", "Stoney Creek", "CA", false},
      {"Whitstabel, Kent, England", "locality", "Whitstable", "GB", false},
      // Namesakes: nothing in the text tells them apart, so no answer is exact, and a town of about
      // the same weight abroad is offered beside the one that took the name.
      {"Paris", "locality", "Paris", "FR", false},
      {"Kent", "county", "Kent", "GB", false},
      {"Canterbury, Cathedral", "", "", "", false},
      {"Surrey", "", "", "", false},
      {"Canterbury, Kent, England", "locality", "Canterbury", "GB", true},
      // After a piece not understood, a town whose province is named after it names the province.
      {"Lancenigo, Treviso, Italy", "county", "Provincia di Treviso", "IT", false},
      {"Preganziol, Treviso, Italy", "locality", "Preganziol", "IT", true},
      // A place written by the larger one it lies by: that place where it lies there, else its holder.
      {"Kleinhofen bei Ansbach, Bayern", "locality", "Ansbach", "DE", false},
      // A town written with accents its place does not carry, found inside the region named after it.
      {"Édéa, Littoral, Cameroun", "locality", "Edéa", "CM", false},
      // Written without separators: the last word names the area, when it names one for certain;
      // a choice, or a word several counties bear, gives no answer.
      {"Longnor Staffordshire", "county", "Staffordshire", "GB", false},
      {"Libamba Makak Cameroun", "country", "Cameroon", "CM", false},
      {"Ville Lasalle", "", "", "", false},
      {"France or Virginia", "", "", "", false},
      {"Mondovi, Wisconsin USA", "locality", "Mondovi", "US", false},
      {"Wägarås, Traryd Kronobergs län", "locality", "Traryd", "SE", false},
      // A code split off stands for its land only behind a place found in it.
      {"Langø, Lindelse Nor", "", "", "", false},
      {"Stabby, Söderby-Karl (AB)", "region", "Stockholm", "SE", false},
      // A town and the municipality around it of one name are the town, however much the text says.
      {"Gararu", "locality", "Gararu", "BR", false},
      {"Gararu, Sergipe, Brasil", "locality", "Gararu", "BR", true},
      {"Montemor-O-Velho, Coimbra, Portugal", "locality", "Montemor-o-Velho", "PT", true},
      // The first letters of a country cut off at a field's end name no village abroad: the district
      // before them holds the place.
      {"п.г.т. Улькан (Улькан, Казачинско-Ленский район, Иркутская область, Ро", "county", "Kazachinsko-Lenskiy Rayon",
       "RU", false},
      // A Russian program's form: the settlement's kind before its name, the full form in brackets,
      // the region in Russian (or its adjective alone), the field cut off before the bracket closes.
      {"г. Иркутск (Иркутск, Иркутская область, Россия)", "locality", "Irkutsk", "RU", true},
      {"г. Томск (Томск, Томская, Россия)", "locality", "Tomsk", "RU", true},
      {"п.г.т. Чернышевск (Чернышевск, Чернышевский район, Забайкальский край,", "locality", "Chernyshevsk", "RU",
       true},
      {"Станция Оловянная (Оловянная, Оловянинский, Забайкальский край, Россия", "locality", "Olovyannaya", "RU",
       false},
      {"Россия, Омская область, г. Омск", "locality", "Omsk", "RU", true},
      {"м. Львів (Львів, Львівська область, Україна)", "locality", "Lviv", "UA", true},
      {"г. Мюнстер (Мюнстер, Северный Рейн-Вестфалия, Германия)", "locality", "Münster", "DE", true},
      {"ул. Горная (ул. Горная, д. 75 кв. 2, Красный Чикой, Красночикойский ра", "locality", "Krasnyy Chikoy", "RU",
       false},
      // Written from the country inwards, down to a district the gazetteer holds in Latin letters only
      // (GeoNames lists the second one twice) and a village it does not know.
      {"Россия, Алтайский край, Кытмановский район", "county", "Kytmanovskiy Rayon", "RU", true},
      {"Россия, Забайкальский край, Красночикойский район, с. Фомичево", "county", "Krasnochikoyskiy rayon", "RU",
       false},
      // Cyrillic names romanized as GeoNames spells them: BGN/PCGN of the language the letters show,
      // and Ukrainian's national system too; only ever a place of a land that writes Cyrillic.
      {"село Бердюжье", "locality", "Berdyuzh’ye", "RU", true},
      {"Кропивницький", "locality", "Kropyvnytskyi", "UA", true},
      {"Баранавічы", "locality", "Baranovichi", "BY", true},
      {"Чачак", "locality", "Čačak", "RS", true},
      {"Осетия, село Громи", "", "", "", false},
      // A Nordic parish, or its church, by the place it is named after.
      {"Jokkmokk socken, Norrbotten, Sverige", "locality", "Jokkmokk", "SE", true},
      {"Traryd sn", "locality", "Traryd", "SE", true},
      {"Floda kyrka", "locality", "Floda", "SE", true},
      // The Swedish names of Finnish towns, as Swedish records write them.
      {"Tavastehus, Finland", "locality", "Hämeenlinna", "FI", true},
      {"Uleåborg, Finland", "locality", "Oulu", "FI", true},
      // Another name of the place in brackets: its German name, which is a name of the town too.
      {"Tichau (Tychy)", "locality", "Tychy", "PL", true},
      // A large town in the language of the records, and Danish and Norwegian names with "aa" for
      // "å"; a village keeps its name from a city abroad that is also so called.
      {"Mailand, Italien", "locality", "Milan", "IT", true},
      {"Monaco di Baviera", "locality", "Munich", "DE", true},
      {"Aarhus", "locality", "Århus", "DK", true},
      {"Janov", "locality", "Janov", "CZ", true},
      // In the lands of the old empires of central and eastern Europe smaller towns too.
      {"Drohobycz", "locality", "Drohobych", "UA", true},
      {"Kolomea", "locality", "Kolomyia", "UA", true},
      // The Kingdom of Hungary and the Austrian Empire of older records, and the Hungarian counties
      // now in Slovakia: the place is looked for where they lay, not in present Hungary or Austria.
      {"Kis-Várad, Nyitra, Hungary", "historic", "Nyitra", "SK", false},
      {"Košice, Hungary", "locality", "Košice", "SK", true},
      {"Pressburg, Ungarn", "locality", "Bratislava", "SK", true},
      {"Lviv, Bezirk Lemberg, Galicia, Austria", "locality", "Lviv", "UA", true},
      {"Krakau, Galizien, Österreich", "locality", "Kraków", "PL", true},
      {"Innsbruck, Austria", "locality", "Innsbruck", "AT", true},
      {"Debrecen, Magyarország", "locality", "Debrecen", "HU", true},
      // A text that opens with a region named twice names the town of its name first; further down
      // a text the second is the next level up.
      {"New York, NY", "locality", "New York City", "US", true},
      {"New York, New York, USA", "locality", "New York City", "US", true},
      {"New York, USA", "region", "New York", "US", true},
      {"Quebec, Quebec", "locality", "Québec", "CA", true},
      // A road's name is no reading of the place it runs through.
      {"12 London Road, Brighton, Sussex", "locality", "Brighton", "GB", false},
      // A hamlet named like a street is found only where the text bears it out: alone, it is a
      // street of an address.
      {"St Pancras, Abbey Road", "", "", ""},
      {"Queen Square, New Brunswick", "locality", "Queen Square", "CA", true},
      // A Norwegian town typed with the Swedish and German letter, in the country the text names.
      {"Tönsberg, Norge", "locality", "Tønsberg", "NO", false},
      {"Bodö, Norway", "locality", "Bodø", "NO", false},
      {"Kaldor, Öyer, Norge", "county", "Øyer", "NO", false},
      // A name found only in other counties, written with its words run together or apart, is the town
      // of those letters where the later pieces lie.
      {"Starigrad, Hvar, Hrvatska", "locality", "Stari Grad", "HR", false},
      {"Towlaw, Durham, England", "locality", "Tow Law", "GB", false},
      {"Starigrad, Zadar, Hrvatska", "locality", "Starigrad", "HR", true},
      // The word for a municipality, parish, district or province written before its name.
      {"Mirzec, gm. Mirzec, pow. starachowicki", "locality", "Mirzec", "PL", true},
      {"Iłża, pow. radomski, woj. mazowieckie", "locality", "Iłża", "PL", true},
      {"Sintra, distrito de Lisboa", "locality", "Sintra", "PT", true},
      // The name after such a word needs the rest of the text: a misspelt parish is no town abroad.
      {"Glenbarr, Parish of Killean", "", "", ""},
      // Lands and former names of colonial and older maps, and a town elsewhere that still bears one.
      {"Batavia, Java", "locality", "Jakarta", "ID", true},
      {"Batoe, Sumatra, Indonesia", "country", "Indonesia", "ID", false},
      {"Kuching, Borneo", "locality", "Kuching", "MY", true},
      // The Soviet republics, and a region GeoNames knows only under its new name.
      {"Kyiv, Ukrainian SSR", "locality", "Kyiv", "UA", true},
      {"Кемеровская область, Россия", "region", "Kuzbass", "RU", true},
      // British and Irish county codes, Kenya's and Peru's among them, read by the town before them.
      {"Tonbridge, KEN", "locality", "Tonbridge", "GB", true},
      {"Nairobi, KEN", "locality", "Nairobi", "KE", true},
      {"Stromness, OKI, SCT", "locality", "Stromness", "GB", true},
      {"Perth, PER, SCT", "locality", "Perth", "GB", true},
      {"Lima, PER", "locality", "Lima", "PE", true},
      {"St. Pierre Port, Guernsey, Channel Islands", "locality", "Saint Peter Port", "GG", true},
      {"Saint Peter, Barbadoes, WI.", "region", "Saint Peter", "BB", true},
      {"Georgetown, BG", "locality", "Georgetown", "GY", true},
      {"Saigon, Indochine", "locality", "Ho Chi Minh City", "VN", true},
      {"Gallipoli, Turkey", "locality", "Gelibolu", "TR", true},
      {"Gallipoli, Puglia", "locality", "Gallipoli", "IT", true},
      // A country's code that only villages bear, and regions in their own languages.
      {"AUS", "country", "Australia", "AU", false},
      {"Oshawa Gen Hospital, CAN", "locality", "Oshawa", "CA", false},
      // A town and its state run together in the first piece, the country after them.
      {"Ballarat Vic, AUS", "locality", "Ballarat", "AU", false},
      {"Mondovi Wisconsin, USA", "locality", "Mondovi", "US", false},
      // One letter slipped in a long name, where the text names only a country of few towns.
      {"Christchurh, NZL", "locality", "Christchurch", "NZ", false},
      {"Unknownville, New Zealand", "country", "New Zealand", "NZ", false},
      {"Can, Turkey", "locality", "Çan", "TR", false},
      {"Bra, Piemonte", "locality", "Bra", "IT", true},
      {"Barcelona, Barcelona, Cataluña, España", "locality", "Barcelona", "ES", true},
      {"München, Oberbayern, Bayern, Deutschland", "locality", "Munich", "DE", true},
      // A German town found without the river it lies on.
      {"Hanau, Hessen", "locality", "Hanau am Main", "DE", true},
      {"Skopje, Macedonia", "locality", "Skopje", "MK", true},
      {"Brno, Morava", "locality", "Brno", "CZ", true},
      {"Bombay, India", "locality", "Mumbai", "IN", true},
      {"Salisbury, Rhodesia", "locality", "Harare", "ZW", true},
      {"Salisbury, Wiltshire, England", "locality", "Salisbury", "GB", true},
      {"Canton, Stark, Ohio, USA", "locality", "Canton", "US", true},
      {"Juneau, Alaska Territory", "locality", "Juneau", "US", true},
      // Sweden's and Finland's counties and provinces of before the mergers, and a county written with
      // "län" or "fylke".
      {"Lund, Malmöhus län, Sverige", "locality", "Lund", "SE", true},
      {"Grangärde, Dalarnas län, Sverige", "region", "Dalarna", "SE", false},
      {"Hedmark fylke", "region", "Innlandet", "NO", true},
      {"Paltamo, Oulun lääni, Finland", "locality", "Paltamo", "FI", true},
      {"Växjö, Småland", "locality", "Växjö", "SE", true},
      // A text escaped for a web page, once or twice: its last piece is no country code "GT".
      {"&amp;lt;, Karlstad, Sweden&amp;gt;", "locality", "Karlstad", "SE", true},
      {"&lt;Olsbole, Rengo, Sweden&gt;", "country", "Sweden", "SE", false},
      {"Saint-Jean-sur-Richelieu, Qu&#233;bec, Canada", "locality", "Saint-Jean-sur-Richelieu", "CA", true},
      // A US county written without its "County", named like a small parish abroad.
      {"Westmoreland, Pennsylvania, USA", "county", "Westmoreland County", "US", true},
      // A Russian or Ukrainian division written after its place in the genitive or shortened, a
      // governorate of the empire read as the region of its name, and a region of Soviet times.
      {"г. Мозырь Гомельской области", "locality", "Mazyr", "BY", true},
      {"Житомир Житомирської обл.", "locality", "Zhytomyr", "UA", true},
      {"Пермь Пермского края", "locality", "Perm", "RU", true},
      {"Гомельская обл.", "region", "Homyel’ Voblasc’", "BY", true},
      {"Самарская губерния", "region", "Samara Oblast", "RU", true},
      {"х. Старо-Клетский, Клетский р-н, Сталинградская обл.", "region", "Volgograd Oblast", "RU", false},
      // Written from the region inwards, without a country before it.
      {"Краснодарский Край, г. Сочи", "locality", "Sochi", "RU", true},
      // Former names of towns that begin otherwise than the present one.
      {"Stanislau", "locality", "Ivano-Frankivsk", "UA", true},
      {"Agram, Kroatien", "locality", "Zagreb", "HR", true},
      {"Teschen, Schlesien", "locality", "Cieszyn", "PL", true},
      {"Bodenbach, Bohemia", "locality", "Děčín", "CZ", true},
      // Ontario's counties as records write them, the merged and renamed ones among them.
      {"York County, Ontario, Canada", "county", "York", "CA", true},
      {"Muskoka District, Ontario, Canada", "county", "District Municipality of Muskoka", "CA", true},
      {"Prescott County, Ontario, Canada", "county", "Comtés unis de Prescott et Russell", "CA", true},
      {"Wentworth County, Ontario, Canada", "county", "Hamilton", "CA", true},
      {"Kent County, Ontario, Canada", "county", "Chatham-Kent", "CA", true},
      {"Thunder Bay, Ontario, Canada", "locality", "Thunder Bay", "CA", true},
      {"Kent County, Delaware", "county", "Kent County", "US", true},
      // A town of the first piece inside the county that a later piece names after its city.
      {"Ahaus, Münster, Nordrhein-Westfalen, Deutschland", "locality", "Ahaus", "DE", true},
      // A US county written without its "County" and named like a state, and like a town of its own.
      {"Calais, Washington, Maine, USA", "locality", "Calais", "US", true},
      // A village of an old county of the Kingdom of Hungary now in Slovakia, the county named like a
      // town of present Hungary: no place is settled.
      {"Udvard, Komárom, Hungary", "", "", ""},
      // Romanian written with the comma below, the data with the cedilla.
      {"Brașov, Romania", "locality", "Braşov", "RO", true},
      // Lands of older maps that lay in several present countries.
      {"Breslau, Deutsches Reich", "locality", "Wrocław", "PL", true},
      {"Berlin, Deutsches Reich", "locality", "Berlin", "DE", true},
      {"Bratislava, Czechoslovakia", "locality", "Bratislava", "SK", true},
      {"Zagreb, Yugoslavia", "locality", "Zagreb", "HR", true},
      // A country's name as it stood on older maps: the towns it lost are still written in it, and
      // its present towns stay its own.
      {"Königsberg, Germany", "locality", "Kaliningrad", "RU", true},
      {"Breslau, Germany", "locality", "Wrocław", "PL", true},
      {"Paris, Germany", "country", "Germany", "DE", false},
      {"Trieste, Austria", "locality", "Trieste", "IT", true},
      {"Fiume, Italy", "locality", "Rijeka", "HR", true},
      {"Split, Italy", "country", "Italy", "IT", false},
      {"Cernauti, Romania", "locality", "Chernivtsi", "UA", true},
      {"Viipuri, Suomi", "locality", "Vyborg", "RU", true},
      {"Munkacs, Czechoslovakia", "locality", "Mukachevo", "UA", true},
      {"Kumlinge, Åland, Finland", "locality", "Kumlinge", "AX", true},
      // A province of older maps named like its capital: the town written before it is of the province.
      {"Gnesen, Posen", "locality", "Gniezno", "PL", true},
      {"Posen, Preußen", "locality", "Poznań", "PL", true},
      {"Joutseno, Viipuri, Finland", "locality", "Joutseno", "FI", true},
      {"Cilli, Steiermark", "locality", "Celje", "SI", true},
      {"Graz, Steiermark", "locality", "Graz", "AT", true},
      // A German town written with its river or land shortened: the town of that river, not its
      // namesakes (Weißenburg is also Alba Iulia's German name).
      {"Neustadt a.d. Aisch", "locality", "Neustadt an der Aisch", "DE", false},
      {"Rothenburg o.d.T.", "locality", "Rothenburg ob der Tauber", "DE", false},
      {"Weißenburg i. Bay.", "locality", "Weißenburg in Bayern", "DE", false},
      {"Neumarkt i.d. OPf.", "locality", "Neumarkt in der Oberpfalz", "DE", false},
      // A county named by a word that also names a building.
      {"Hall County, Georgia", "county", "Hall County", "US", true},
      {"Hall Co, TX", "county", "Hall County", "US", true},
      // The Philippine Islands of American records, and not the Brazilian state or the Italian
      // province written alike.
      {"Manila, P.I.", "locality", "Manila", "PH", true},
      {"Cebu, P.I.", "locality", "Cebu City", "PH", true},
      {"Manila, PI", "locality", "Manila", "PH", true},
      {"Teresina, PI", "locality", "Teresina", "BR", true},
      {"Volterra, PI", "locality", "Volterra", "IT", true},
      // A country is not written before one of its own divisions: the city of its name.
      {"México, D.F.", "locality", "Mexico City", "MX", true},
      {"Tacubaya, D.F.", "region", "Mexico City", "MX", false},
      {"Norway, Vestfold, Norway", "region", "Vestfold", "NO", false},
      // Iceland's counties before 1989, as written, in the genitive and in English letters; one that a
      // single municipality now covers is that municipality.
      {"Bjarnaneshreppur, Austur–Skaftafellssýsla, Ísland", "county", "Sveitarfélagið Hornafjörður", "IS", false},
      {"Holar, Skagafjardarsysla, Iceland", "county", "Sveitarfélagið Skagafjörður", "IS", false},
      {"Mælifell, Skagafjarðar, Iceland", "county", "Sveitarfélagið Skagafjörður", "IS", false},
      {"Vallnahreppur, Eyjafjarðarsýsla, Ísland", "county", "Eyjafjarðarsýsla", "IS", false},
      // A state written with a slip after a town that lies in it; a slip near no state of the town's
      // namesakes gives nothing.
      {"LONGMONT, COLRADO", "locality", "Longmont", "US", false},
      {"Knox Co, Tenessee", "county", "Knox County", "US", false},
      {"Paris, Texs", "locality", "Paris", "US", false},
      {"Springfield, Illinios", "locality", "Springfield", "US", false},
      // The Polish and German names of Galicia's small towns; not a town's own name cut short.
      {"Szuparka, Bezirk Borszczów, Galicia, Austria", "locality", "Borshchiv", "UA", false},
      {"Zbaraż Stary, Zbaraż, Galicia, Austria", "locality", "Zbarazh", "UA", false},
      {"Keil", "", "", ""},
      // Galicia held the south of Poland only, and the voivodeships of interwar Poland are named by
      // their seats; a village the data lacks, written before Galicia, is not of the Spanish region.
      {"Stanisławów, Galicia", "locality", "Ivano-Frankivsk", "UA", true},
      {"Radekhiv, Tarnopol, Poland", "locality", "Radekhiv", "UA", true},
      {"Tarnopol", "locality", "Ternopil", "UA", true},
      {"Biała, Galicia", "historic", "Galicia", "PL", false},
      {"Santiago, Galicia", "locality", "Santiago de Compostela", "ES", false},
      // A Swedish town's parish, by its church or its saint, is the town.
      {"Västerås domkyrkoförsamling, Västmanland, Sverige", "locality", "Västerås", "SE", true},
      {"Helsingborg Maria, Malmöhus", "locality", "Helsingborg", "SE", false},
      {"Karlskrona amiralitetsförsamling, Blekinge", "locality", "Karlskrona", "SE", false},
      // Mexico's Baja California is "B.C." too, beside its own towns; and the older names of the capitals
      // of Argentina and Guatemala.
      {"Tijuana, B.C.", "locality", "Tijuana", "MX", true},
      {"Nanaimo, BC", "locality", "Nanaimo", "CA", true},
      {"Capital Federal", "region", "Buenos Aires F.D.", "AR", true},
      {"Ciudad de Guatemala, Guatemala", "locality", "Guatemala City", "GT", true},
      {"Parral, Chihuahua, Mexico", "locality", "Hidalgo del Parral", "MX", true},
      // The Western Isles lay in Ross and Cromarty and Inverness-shire.
      {"Stornoway, Ross and Cromarty", "locality", "Stornoway", "GB", true},
      // Connecticut's counties, which the data now divides into planning regions; Idaho written short.
      {"Voluntown, New London County, Connecticut, United States of America", "county", "New London County", "US",
       false},
      {"Windham County, Connecticut", "county", "Windham County", "US", true},
      {"Ada Co., Ida.", "county", "Ada County", "US", true},
      // An American address's town, state code and ZIP code in one piece.
      {"Austin TX 78701, USA", "locality", "Austin", "US", false},
      {"Flagstaff AZ 86004-7342, USA", "locality", "Flagstaff", "US", false},
      // South Carolina's districts, which became its counties in 1868.
      {"Edgefield Dist., S.C.", "county", "Edgefield County", "US", true},
      {"Kershaw Dist., SC", "county", "Kershaw County", "US", true},
      // German states written short beside their towns; elsewhere the codes stay what they were.
      {"Chemnitz, Sa.", "locality", "Chemnitz", "DE", true},
      {"Bamberg, Bay.", "locality", "Bamberg", "DE", true},
      {"Burra, SA", "locality", "Burra", "AU", true},
      {"Coburg, Sachsen-Coburg-Gotha", "locality", "Coburg", "DE", true},
      // The Caribbean's older lands and the islands' own spellings.
      {"Saba, Netherlands Antilles", "region", "Saba", "BQ", true},
      {"St. Eustatius", "region", "Sint Eustatius", "BQ", true},
      {"Cristobal, Canal Zone", "locality", "Cristóbal", "PA", true},
      {"St. George's, Bermuda", "region", "Saint Georgeʼs", "BM", true},
      // A castle or priory named after its town, beside the town's county.
      {"Dover Castle, Kent", "locality", "Dover", "GB", false},
      {"Dover Castle, Delaware", "locality", "Dover", "US", false},
      // Ukraine's own Latin spelling of its towns.
      {"Vyzhnytsia, Chernivtsi Oblast, Ukraine", "locality", "Vyzhnytsya", "UA", true},
      {"Kamianets-Podilskyi", "locality", "Kamyanets-Podilskyi", "UA", true},
      {"Tiachiv", "locality", "Tyachiv", "UA", true},
      // The Palatinate beyond the Rhine was Bavaria's.
      {"Kaiserslautern, Pfalz, Bayern", "locality", "Kaiserslautern", "DE", true},
      {"Speyer, Bayern", "locality", "Speyer", "DE", true},
      {"Landau, Bayern", "locality", "Landau an der Isar", "DE", true},
      // The Kingdom of the Two Sicilies' provinces, and Italian towns by their older names.
      {"Sala Consilina, Principato Citeriore, Regno delle Due Sicilie", "locality", "Sala Consilina", "IT", false},
      {"Teano, Terra di Lavoro", "locality", "Teano", "IT", true},
      {"Chieti, Abruzzi e Molise", "locality", "Chieti", "IT", true},
      {"Capitanata", "historic", "Capitanata", "IT", true},
      {"Castel di Sangro, Aquila", "locality", "Castel di Sangro", "IT", true},
      {"Castel di Sangro, L'Aquila, Italy", "locality", "Castel di Sangro", "IT", false},
      {"Girgenti, Sicily", "locality", "Agrigento", "IT", true},
      {"S. Angelo dei Lombardi", "locality", "Sant'Angelo dei Lombardi", "IT", true},
      // A Swedish town is itself, not the municipality around it; its parishes are named in its genitive.
      {"Uppsala, Sweden", "locality", "Uppsala", "SE", true},
      {"Örebro, Sverige", "locality", "Örebro", "SE", true},
      {"Lunds domkyrkoförs (M)", "locality", "Lund", "SE", false},
      {"Umeå landsförs", "locality", "Umeå", "SE", true},
      {"Borås stadsförsamling", "locality", "Borås", "SE", false},
      // A parish by its older name where the county bears it out; a spa town without its title; the
      // census's districts of a city.
      {"Degerfors, Västerbotten, Sweden", "locality", "Vindeln", "SE", true},
      {"Degerfors, Örebro", "locality", "Degerfors", "SE", true},
      {"Oberwiesenthal, Sachsen", "locality", "Kurort Oberwiesenthal", "DE", true},
      {"Manhattan Assembly District 4, New York, New York, USA", "locality", "Manhattan", "US", false},
      // British North America held the colonies that became the United States as well as Canada's.
      {"Charles City County, Virginia colony, British North America", "county", "Charles City County", "US", true},
      {"Toronto, British North America", "locality", "Toronto", "CA", true},
      // A district named after two towns, written after a village the data lacks.
      {"Asbach, Darmstadt-Dieburg, Hessen", "county", "Regierungsbezirk Darmstadt", "DE", false},
      // A colony written "Colonial", a county and state without commas before the country, a farm
      // written in its parish.
      {"Surry, Colonial Virginia", "locality", "Surry", "US", true},
      {"Lauderdale County AL USA", "county", "Lauderdale County", "US", true},
      {"Tomb i Råde, Østfold", "county", "Råde", "NO", false},
      {"Mo i Rana", "locality", "Mo i Rana", "NO", true},
      // Connecticut's old counties written bare after a town the data lacks; the town of the name
      // keeps it otherwise, and a street of the town keeps the town.
      {"Lyme, New London, Connecticut Colony", "county", "New London County", "US", false},
      {"New London, New London, Connecticut", "locality", "New London", "US", true},
      {"Litchfield, Connecticut", "locality", "Litchfield", "US", true},
      {"20 Harrison Place, Hartford, Conn.", "locality", "Hartford", "US", false},
      // The Electoral Palatinate, and a colony written with its crown.
      {"Kurfürstentum Pfalz, Heiliges Römisches Reich", "region", "Rheinland-Pfalz", "DE", true},
      {"Norfolk, English Virginia Colony", "locality", "Norfolk", "US", true},
      {"James City County, English colony of Virginia", "county", "James City County", "US", true},
      {"Port Royal, Caroline County, Colony and Dominion of Virginia", "county", "Caroline County", "US", false},
      {"Guilford, New Haven Colony", "locality", "Guilford", "US", true},
      {"Turks Islands", "country", "Turks and Caicos Islands", "TC", true},
      // A birth or death on an ocean is no place of the map, whatever county shares its word.
      {"Mayflower, Atlantic Ocean", "", "", "", false},
      {"the Atlantic Ocean", "", "", "", false},
      // A state is not written before a county of it: "New York, Kings" is the city and its borough.
      {"New York, Kings, New York", "locality", "New York City", "US", true},
      {"Akkerman, Bessarabia", "locality", "Bilhorod-Dnistrovskyi", "UA", true},
      // Mexican states written short; Michigan keeps "Mich." beside its own towns.
      {"Morelia, Mich.", "locality", "Morelia", "MX", true},
      {"Detroit, Mich.", "locality", "Detroit", "US", true},
      {"Campeche, Camp.", "locality", "Campeche", "MX", true},
      {"Denver, Col.", "locality", "Denver", "US", false},
      {"Kilkenny, Ire.", "locality", "Kilkenny", "IE", true},
      // Prussia's provinces and the German states written short; the village Thür keeps its name.
      {"Insterburg, Ostpr.", "locality", "Chernyakhovsk", "RU", true},
      {"Celle, Hann.", "locality", "Celle", "DE", true},
      {"Schwerin, Meckl.", "locality", "Schwerin", "DE", true},
      {"Cottbus, Brandenb.", "locality", "Cottbus", "DE", true},
      {"Mayen, Thür", "locality", "Mayen", "DE", true},
      // Records of the Spanish-speaking world write Gibraltar in Spain.
      {"Gibraltar, Spain", "country", "Gibraltar", "GI", true},
      // Ukrainian names: a raion GeoNames still calls by its town council, a place abroad that the
      // rest of the text bears out.
      {"с. Колбаєвичі, Самбірський район, Львівська область, Україна", "county", "Sambirs’ka Mis’krada", "UA", false},
      {"Ґдиня (Польща)", "locality", "Gdynia", "PL", false},
      {"Округа Колумбія, США", "region", "District of Columbia", "US", true},
      // Names that English, Dutch and Armenian records used for a while.
      {"Bytown, Upper Canada", "locality", "Ottawa", "CA", true},
      {"Three Rivers, Lower Canada", "locality", "Trois-Rivières", "CA", true},
      {"Kaapstad, Kaapkolonie", "locality", "Cape Town", "ZA", true},
      {"Erivan, Russia", "locality", "Yerevan", "AM", true},
      // The colonies of the British crown in America became two countries: the province a text
      // names says which.
      {"Roxborough, Stormont, Upper Canada, British Colonial America", "county",
       "United Counties of Stormont, Dundas and Glengarry", "CA", false},
      {"Boston, Massachusetts Bay, British Colonial America", "locality", "Boston", "US", true},
      // Long Island of New York, whose towns lie in three counties and a city, not the district of the
      // Bahamas.
      {"Youngs Mem. Cem.,Oyster Bay,Long Island,", "locality", "Oyster Bay", "US", false},
      {"Nassau, New York, Long Island", "county", "Nassau County", "US", true},
      {"Southold, Long Island, New York", "locality", "Southold", "US", true},
      {"Clarence Town, Long Island, Bahamas", "locality", "Clarence Town", "BS", true},
      // New England, the six states, not the hamlet of North Dakota that bears its name; a name the
      // gazetteer knows is not read apart ("New England" is no England).
      {"Gloucester, Essex, Massachusetts Colony, New England", "locality", "Gloucester", "US", true},
      {"New England, USA", "country", "United States", "US", false},
      {"New England, ND", "locality", "New England", "US", true},
      {"New England", "country", "United States", "US", false},
      // A last piece that names a small town elsewhere is the text's slip.
      {"Boston, Suffolk, Massachusetts, English Colony", "locality", "Boston", "US", false},
      {"Chatillon sous Bagneux,92020,Hauts de Seine,Ile-de-France,FRANCE,Concession centenaire 34CA1956 - tombe "
       "29/10/23",
       "county", "Hauts-de-Seine", "FR", false},
      // Newcastle upon Tyne as its county writes it, not the Newcastle of New Brunswick's.
      {"Newcastle, Northumberland, England", "locality", "Newcastle upon Tyne", "GB", true},
      {"Newcastle, Northumberland, New Brunswick", "locality", "Newcastle", "CA", true},
      // Belgian provinces without their word; the one named like a country only beside Belgium.
      {"Tailles, Luxembourg, Belgium", "county", "Province du Luxembourg", "BE", false},
      {"Luxembourg, 63, Luxembourg", "locality", "Luxembourg", "LU", true},
      {"Tournai, Hainaut, Wallonie, Belgique", "locality", "Tournai", "BE", true},
      // Fields written apart by spaces alone: the divisions read from the end, a county under its
      // own name, and a code only behind a place inside it.
      {"Amarillo Potter Texas USA           ", "locality", "Amarillo", "US", false},
      {"Justice Precinct 7 Red River Texas USA", "county", "Red River County", "US", false},
      {"District 11 Franklin Tennessee USA", "county", "Franklin County", "US", false},
      {"Fort Worth Texas USA", "locality", "Fort Worth", "US", false},
      {"Baton Rouge East Baton Rouge Louisiana USA", "locality", "Baton Rouge", "US", false},
      {"Provo UT USA", "locality", "Provo", "US", false},
      {"Gwennap Cornwall  England", "county", "Cornwall", "GB", false},
      {"Unknownville UT USA", "", "", ""},
      // The last two words name the division where the last alone names a country.
      {"Clovis New Mexico", "locality", "Clovis", "US", false},
      {"Georgetown British Guiana", "locality", "Georgetown", "GY", false},
      // A Swedish county without its genitive, a word of doubt, and a Finnish town's name shortened.
      {"Simrishamn, Kristianstad Lan, Sweden", "locality", "Simrishamn", "SE", true},
      {"prob. Lynn, MA", "locality", "Lynn", "US", true},
      {"H:ki", "locality", "Helsinki", "FI", false},
      {"L:ranta", "locality", "Lappeenranta", "FI", false},
      // German lands of before 1945 that also name towns elsewhere.
      {"Mannheim, Baden", "locality", "Mannheim", "DE", true},
      {"Baden, Aargau", "locality", "Baden", "CH", true},
      {"Wiesbaden, Nassau", "locality", "Wiesbaden", "DE", true},
      {"Nassau, Bahamas", "locality", "Nassau", "BS", true},
      {"Osnabrück, Hannover", "locality", "Osnabrück", "DE", true},
      {"Hanover, Plymouth, Massachusetts", "locality", "Hanover", "US", true},
      {"Sigmaringen, Hohenzollern", "locality", "Sigmaringen", "DE", true},
      {"Colmar, Elsass", "locality", "Colmar", "FR", true},
      // Towns of Austria-Hungary and the Baltic under the names German records give them; a name
      // that a German town still bears only where the land written beside it says so.
      {"Moravská Ostrava", "locality", "Ostrava", "CZ", true},
      {"Jägerndorf", "locality", "Krnov", "CZ", true},
      {"Mitau", "locality", "Jelgava", "LV", true},
      {"Ofen, Ungarn", "locality", "Budapest", "HU", true},
      {"Kronstadt, Siebenbürgen", "locality", "Braşov", "RO", true},
      {"Sternberg, Mähren", "locality", "Šternberk", "CZ", true},
      // Towns of the old empires under their names of another root, in each spelling.
      {"Swinemünde", "locality", "Świnoujście", "PL", true},
      {"Lyck", "locality", "Ełk", "PL", true},
      {"Nagyszombat, Pozsony County, Hungary", "locality", "Trnava", "SK", false},
      // The country a land of older maps lay in, as the records of its time wrote it.
      {"Stettin, Pommern, Deutschland", "locality", "Szczecin", "PL", true},
      {"Breslau, Schlesien, Deutschland", "locality", "Wrocław", "PL", true},
      {"Görlitz, Schlesien, Deutschland", "locality", "Görlitz", "DE", true},
      // A city under its own language's name that the county around it bears too: one place.
      {"Warszawa, Polska", "locality", "Warsaw", "PL", true},
      {"Warsaw, Poland", "locality", "Warsaw", "PL", true},
      {"Newport, IOW", "locality", "Newport", "GB", true},
      // A French province of before the Revolution, and a commune named by the first part of its
      // name, in the fields a French program writes with the commune's code.
      {", Nantes, 44109, Loire-Atlantique, Bretagne, FRANCE", "locality", "Nantes", "FR", true},
      {"Bretagne, France", "region", "Brittany", "FR", true},
      {"Annecy, Savoie", "locality", "Annecy", "FR", true},
      {", Châlons, 51108, Marne, Grand Est, FRANCE", "locality", "Châlons-en-Champagne", "FR", false},
      // A country written last against a town and two divisions that agree, and one written first
      // without a separator.
      {", Rouen, 76540, Seine-Maritime, Normandie, ANGLETERRE", "locality", "Rouen", "FR", false},
      {"Springfield, Kent, England", "county", "Kent", "GB", false},
      {"Россия Липецк", "locality", "Lipetsk", "RU", false},
      // Colonies and provinces of colonial America as records standardize them: never a namesake in
      // Australia or on Saint Helena.
      {"Albany, Province of New York", "locality", "Albany", "US", true},
      {"Jamestown, Virginia Colony", "region", "Virginia", "US", false},
      {"Charleston, Province of South Carolina", "locality", "Charleston", "US", true},
      {"Stafford, Colony of Virginia, British Colonial America", "locality", "Stafford", "US", true},
      {"New Amsterdam, New Netherland", "locality", "New York City", "US", true},
      {"New Amsterdam, Berbice, British Guiana", "locality", "New Amsterdam", "GY", false},
      {"Convent, St James Parish, Lou", "locality", "Convent", "US", true},
      {"Drogheda, Lou", "locality", "Drogheda", "IE", true},
      // The Russian Empire, and "Russia" as records of its time wrote it for towns now elsewhere.
      {"Vilna, Russian Empire", "locality", "Vilnius", "LT", true},
      {"Kiev, Russia", "locality", "Kyiv", "UA", true},
      {"Warsaw, Russia", "locality", "Warsaw", "PL", true},
      {"Moscow, Russia", "locality", "Moscow", "RU", true},
      {"Odessa, Texas", "locality", "Odessa", "US", true},
      {"Russia", "country", "Russia", "RU", false},
      // A Spanish province named after its capital, and a county named twice.
      {"Mérida, Badajoz", "locality", "Mérida", "ES", true},
      {"Trujillo, Cáceres, España", "locality", "Trujillo", "ES", true},
      {"Sevilla, Sevilla", "locality", "Sevilla", "ES", false},
      // Provinces written without their word, and a city without its status; a province named after
      // its town leaves the bare name to the town.
      {"Talisay, Negros Occidental, Philippines", "locality", "Talisay", "PH", true},
      {", Haarlemmermeer, , , , ", "county", "Gemeente Haarlemmermeer", "NL", true},
      {"Oudega (Smallingerland) [Friesland]", "locality", "Oudega", "NL", true},
      {"Mirzec, Starachowicki, Świętokrzyskie, Polska", "locality", "Mirzec", "PL", true},
      {"Bacoor, Cavite", "locality", "Bacoor", "PH", true},
      {"Calbayog, Philippines", "locality", "Calbayog City", "PH", true},
      // A province named like a large region abroad, beside a town of its own.
      {"Puente Genil, Córdoba", "locality", "Puente-Genil", "ES", true},
      {"Villa María, Córdoba", "locality", "Villa María", "AR", true},
      {"Córdoba, España", "locality", "Córdoba", "ES", true},
      {"Didsbury, Manchester", "locality", "Didsbury", "GB", true},
      // A shire written by its county town holds the towns that lie in it, and drops those that
      // do not; the town's name alone, or with nothing in the shire before it, is the town.
      {"Halifax, York, England", "locality", "Halifax", "GB", true},
      {"Skipton, York, England, United Kingdom", "locality", "Skipton", "GB", true},
      {"Cossington, Leicester, England", "county", "Leicestershire", "GB", false},
      {"Horley, Oxford, , England", "county", "Oxfordshire", "GB", false},
      {"York, England", "locality", "York", "GB", true},
      {"Sandal Magna, York, England", "county", "Yorkshire", "GB", false},
      {"Cadney, Lincoln, Lincolnshire, England, United Kingdom", "county", "Lincolnshire", "GB", false},
      {"St. Crux's Church, York, York, England", "locality", "York", "GB", false},
      {"131 Northampton Rd, Leicester, Leicestershire, England", "locality", "Leicester", "GB", false},
      {"Buckingham, Berkshire, Eng", "county", "Berkshire", "GB", false},
      {"Perth", "locality", "Perth", "AU", false},
      // The county of American records, written before its state, over a town of its name
      // elsewhere in the state; not over a city far larger than the county.
      {"East Caln, Chester, Pennsylvania, USA", "county", "Chester County", "US", false},
      {"Bogota, Dyer, Tennessee, USA", "county", "Dyer County", "US", false},
      {"Lake Prairie, Marion, Iowa", "county", "Marion County", "US", false},
      {"Hollywood Cem., Richmond, Virginia", "locality", "Richmond", "US", false},
      {"Chester, Delaware, Pennsylvania", "locality", "Chester", "US", false},
      // A county written without its word whose name is a state's or a land's abroad, and one
      // written without the apostrophe of its name.
      {"Centre, Pennsylvania, USA", "county", "Centre County", "US", true},
      {"Cane Hill, Washington, Arkansas", "county", "Washington County", "US", false},
      {"Boughton, Nevada, Arkansas, USA", "county", "Nevada County", "US", false},
      {", St. Marys Co., MD", "county", "Saint Mary's County", "US", true},
      {"Ohio, USA", "region", "Ohio", "US", true},
      // A town chosen over a county of its name and state that holds it not is no sure answer.
      {"Monroe, Ohio, United States", "locality", "Monroe", "US", false},
      {"Franklin, Ohio, USA", "county", "Franklin County", "US", false},
      {"Precinct 1, Parker, Texas, USA", "county", "Parker County", "US", false},
      {"Austin, Texas, USA", "locality", "Austin", "US", true},
      {"Lancaster, Pennsylvania, USA", "locality", "Lancaster", "US", true},
      // A text that ends at a county is British: the state comes after an American one.
      {"Parham, Suffolk", "county", "Suffolk", "GB", false},
      {"Hampton Court, Middlesex", "county", "Middlesex", "GB", false},
      {"Kingston Hospital, Surrey", "county", "Surrey", "GB", false},
      {"Newchurch, Kent,,,", "county", "Kent", "GB", false},
      {"Newbury, Essex, Massachussets", "", "", "", false},
      {"Middlesex", "", "", "", false},
      // A province keeps the name a city of another region bears.
      {"Kidapawan, Cotabato", "locality", "Kidapawan", "PH", true},
      {"Cattedrale, Prato", "locality", "Prato", "IT", false},
      // A town of the same county written after a village names that county, as records write a
      // province by its capital.
      {"Santiago de Compostela, , La Coruña, Galicia, Espagne", "locality", "Santiago de Compostela", "ES", true},
      {"Storo, Trento", "locality", "Storo", "IT", true},
      {"Pescasseroli, L'Aquila, Abruzzo, Italia", "locality", "Pescasseroli", "IT", true},
      // Names in a country's other languages: Belgian towns in French, Spanish ones in Catalan; one
      // that is another town's own name stays that town's.
      {"Courtrai, Belgique", "locality", "Kortrijk", "BE", true},
      {"Saint-Trond, Belgique", "locality", "Sint-Truiden", "BE", true},
      {"Eivissa", "locality", "Ibiza", "ES", true},
      {"Sint-Niklaas, Belgique", "locality", "Sint-Niklaas", "BE", true},
      {"Grenada", "country", "Grenada", "GD", false},
      // Accents written partly or otherwise than the place's own: the place, never one abroad
      // written without them.
      {"Margny-les-Compiègne", "locality", "Margny-lès-Compiègne", "FR", false},
      {"OrlÈans", "locality", "Orléans", "FR", false},
      {"Kąty", "", "", ""},
      // Spain's colonies of before 1898 written with Spain, and the territories of the United States
      // with it.
      {"Yabucoa, Puerto Rico, España", "region", "Yabucoa", "PR", true},
      {"La Habana, Cuba, España", "locality", "Havana", "CU", true},
      {"Miramar, Ponce, Puerto Rico, USA", "region", "Ponce", "PR", false},
      {"Madrid, España", "locality", "Madrid", "ES", true},
      // A country's name alone is the country, not a state abroad that bears it.
      {"Niger, , , , ", "country", "Niger", "NE", false},
      // A churchyard, church, parish or district written with its place's name.
      {"Friedhof Echsenbach", "locality", "Echsenbach", "AT", false},
      {"Geref Kerk Reddersburg", "locality", "Reddersburg", "ZA", false},
      {"Schweizer-Reneke Hervormde Kerk", "locality", "Schweizer-Reneke", "ZA", false},
      {"Koelenhof distrik Ladybrand", "locality", "Ladybrand", "ZA", false},
      {"Osiny par Mirzec", "locality", "Mirzec", "PL", false},
      // "Near" a town where nothing else settles a place: that town, never exact.
      {"near Abergavenny", "locality", "Abergavenny", "GB", false},
      {"Schloss Rahr,Near Aachen", "locality", "Aachen", "DE", false},
      {"Brzeziny gm. Halinów", "locality", "Halinów", "PL", false},
      // South Africa's provinces and republics of before 1910, written apart by spaces too, and
      // alone as the country.
      {"Middelburg, Transvaal", "locality", "Middelburg", "ZA", true},
      {"Lydenburg Tvl South Africa", "locality", "Lydenburg", "ZA", false},
      {"Boshof, O.V.S, South Africa", "locality", "Boshof", "ZA", true},
      {"Kaapkolonie", "country", "South Africa", "ZA", false},
      // "SA" is South Africa beside its towns, South Australia beside Australia's.
      {"Pretoria, SA", "locality", "Pretoria", "ZA", true},
      {"Glenelg, SA", "locality", "Glenelg", "AU", true},
      {"Wellington Suid Afrika", "locality", "Wellington", "ZA", false},
      {"Bohinjska Bistrica, Vojvodina Kranjska, Avstrijsko cesarstvo", "locality", "Bohinjska Bistrica", "SI", false},
      // Christiania in Akershus, as Norwegian records name the capital of before 1842; a census
      // transcript's "parish: farm", and a parish shortened.
      {"Oslo, Oslo, Akershus, Norway", "locality", "Oslo", "NO", true},
      {"Christiania, Akershus, Norge", "locality", "Oslo", "NO", true},
      {"Asker, Akershus, Norge", "locality", "Asker", "NO", true},
      {"Tysvær: Hervig", "locality", "Tysvær", "NO", false},
      {"Somerset: Bruton - Parish", "locality", "Bruton", "GB", true},
      {"Aaseral Prgj.", "county", "Åseral", "NO", true},
      // Great Britain and its nations in the languages of the records.
      {"Londres, Grande Bretagne", "locality", "London", "GB", true},
      {"Exeter, Devonshire, Grande Bretagne", "locality", "Exeter", "GB", true},
      {"Florida", "region", "Florida", "US", false},
      {"Monroe, Monroe County, Arkansas", "county", "Monroe County", "US", true},
      // An Italian province by its two-letter code, which beside no Italian place stays a state's.
      {"Sciacca, AG", "locality", "Sciacca", "IT", true},
      {"Napoli, NA", "locality", "Naples", "IT", true},
      {"Torino (TO)", "locality", "Turin", "IT", false},
      {"Lebanon, CT", "region", "Connecticut", "US", false},
      {"Springfield, PA", "locality", "Springfield", "US", true},
      {"Genova", "locality", "Genoa", "IT", false},
      // Interwar Poland's eastern lands.
      {"Lwów, Polska", "locality", "Lviv", "UA", true},
      {"Wilno, Polska", "locality", "Vilnius", "LT", true},
      {"POLAND / WARSZAWA", "locality", "Warsaw", "PL", true},
      // A French department by its number or a commune's code beside a French town, its name of
      // before 1968, and never a number beside a place elsewhere.
      {"Brest (29)", "locality", "Brest", "FR", true},
      {"Quimper, 29000, Finistère", "locality", "Quimper", "FR", true},
      {"Versailles, Seine-et-Oise", "locality", "Versailles", "FR", true},
      {"Nantes, Loire-Inférieure", "locality", "Nantes", "FR", true},
      {"Paris, Texas, 75460", "locality", "Paris", "US", true},
      {"Mirzec (10)Tychów", "", "", ""},
      {"Saint-Denis, La Réunion", "locality", "Saint-Denis", "RE", true},
      // Mexico's north before 1848, and a land of several countries given once.
      {"San Antonio, Texas, Mexico", "locality", "San Antonio", "US", true},
      {"Nacogdoches,,Province of Texas,Mexico", "locality", "Nacogdoches", "US", true},
      {"Monterrey, Nuevo León, México", "locality", "Monterrey", "MX", true},
      {"Yugoslavia", "historic", "Yugoslavia", "RS", false},
      // German towns with their river or land shortened, and the kind of a district before its name.
      {"Frankfurt a.M.", "locality", "Frankfurt am Main", "DE", false},
      {"Freiburg i. Br.", "locality", "Freiburg", "DE", false},
      {"Kirchhain, Kr. Marburg", "locality", "Kirchhain", "DE", true},
      {"Amerika Krs. Oppeln, Oberschlesien", "locality", "Opole", "PL", false},
      {"Badia a Ripoli, Firenze", "locality", "Florence", "IT", false},
      // The county of Tyrol of before 1919.
      {"Meran, Tirol", "locality", "Merano", "IT", true},
      {"Innsbruck, Tirol", "locality", "Innsbruck", "AT", true},
      // A city before the province named after it, and the French names of places abroad.
      {"Alexandria, Egypt", "locality", "Alexandria", "EG", true},
      {"Heicop [Utrecht]", "region", "Utrecht", "NL", false},
      {"Avignon, Vaucluse", "locality", "Avignon", "FR", true},
      {"Bastia, Haute-Corse", "locality", "Bastia", "FR", true},
      {"Londres, Angleterre", "locality", "London", "GB", true},
      {"Vienne, Autriche", "locality", "Vienna", "AT", true},
      {"Vienne, Isère", "locality", "Vienne", "FR", true},
      {"Rosans, Hautes Alpes, PACA, France", "locality", "Rosans", "FR", true},
      // A state and its country run together in the last piece, after a county named twice.
      {"Hamilton, Hamilton, Texas USA", "locality", "Hamilton", "US", false},
      {"Fairfax, Virginia USA", "county", "Fairfax County", "US", false},
      // A county and its region run together between other pieces; "Near Oslo" is no such piece.
      {"Saulxure sur moselotte, Vosges Lorraine, France", "locality", "Saulxures-sur-Moselotte", "FR", false},
      {"Asker,Near Oslo,Norway", "country", "Norway", "NO", false},
      // A village too small to be known, written with its parish: the parish's seat; never a
      // place elsewhere that has the parish's name for another of its names.
      {"Zglechów, par. Siennica", "locality", "Siennica", "PL", false},
      {"Małyszyn, par.Mirzec", "locality", "Mirzec", "PL", false},
      {"Glenbarr, Parish of Killean", "", "", "", false},
      // A date written into the piece, and a word beside a date that is no name.
      {"23.05.1740 Espoo", "locality", "Espoo", "FI", true},
      {"Karjalohja 9.7.1826", "locality", "Karjalohja", "FI", true},
      {"by 1311/12", "", "", "", false},
      // A country written short or with one slip last; a person's name there is no country.
      {"Hedrum, Vstfld, Nrwy", "country", "Norway", "NO", false},
      {"Asbjornrod, Hedrum, Vsfd., Norw.", "country", "Norway", "NO", false},
      {"Paisley, Renfrow, Scotlnd", "locality", "Paisley", "GB", false},
      {"Rochester, Plymth, Mssc", "", "", "", false},
      {"Braine-l'Alleud, , Brabant-Wallon, Belqique", "locality", "Braine-l'Alleud", "BE", false},
      {"Nummi, Sierla", "", "", "", false},
      {"Kimball St., Haverhill, MA with wife, Annie.", "", "", "", false},
      // A country's code after a well-known town elsewhere is another shortening, unless written in
      // capitals as a country's code is.
      {"Denver, Col", "locality", "Denver", "US", false},
      {"Windsor, Hartford, Cn", "locality", "Windsor", "US", false},
      {"Cali, Col", "locality", "Cali", "CO", true},
      {"London, NZL", "country", "New Zealand", "NZ", false},
      // A village with its house's number, where another piece bears the name out (alone, it may be
      // a namesake's anywhere); a street's word is no division, nor a word of the name's own after
      // it ("Dublin South" is not Cameroon's South Region but a quarter of the city).
      {"Lutín 29, Olomouc", "locality", "Lutín", "CZ", false},
      {"Václavovice č.69, Ostrava", "locality", "Václavovice", "CZ", false},
      {"Vieremä 12, Iisalmen maaseurakunta, Finland", "locality", "Vieremä", "FI", false},
      {"Lutín 29", "", "", "", false},
      {"Polanka - Václavovice 26", "", "", "", false},
      {"Lot 23", "", "", "", false},
      {"11 Brides Alley", "", "", "", false},
      {"Dublin South", "locality", "Dublin", "IE", false},
      {"Seeadler Harbor, Manus Island", "", "", "", false},
      // A Nordic municipality without its word, and a first piece that runs a town and its
      // municipality together; the words before a county are no town of the county's name.
      {"Himlingøje, Stevns, Danmark", "county", "Stevns Kommune", "DK", false},
      // A Nordic town written with the seat of its county of old.
      {"Hönjarum, Osby, Kristianstad, Sweden", "locality", "Osby", "SE", false},
      {"Osby, Kristianstad, Skåne, Sverige", "locality", "Osby", "SE", true},
      {"Torekov, Kristianstad, Sweden", "locality", "Torekov", "SE", true},
      // A land of older maps is shown in the country that holds most of it.
      {"Falkenberg, Oberschlesien", "historic", "Upper Silesia", "PL", false},
      {"СССР", "historic", "Soviet Union", "RU", false},
      {"Gleiwitz Oberschlesien", "locality", "Gliwice", "PL", false},
      {"Nevis, Br West Indies", "country", "Saint Kitts and Nevis", "KN", false},
      // A land after a slash says where the name before it lies, also where that name is unknown.
      {"Beutelsbach/Württemberg", "region", "Baden-Wurttemberg", "DE", false},
      {"Kleinbettlingen/Württemberg", "region", "Baden-Wurttemberg", "DE", false},
      // A state written after its town without a comma, whose code or name another land's division
      // bears too ("NH" is also Noord-Holland).
      {"Exeter NH", "locality", "Exeter", "US", false},
      {"Portland Maine", "locality", "Portland", "US", false},
      {"Ville Lasalle", "", "", "", false},
      // The German states before 1918 and the French provinces before 1790, by the land that holds
      // them now.
      {"Foo, Kurhessen", "region", "Hesse", "DE", false},
      {"Foo, Sachsen-Weimar", "region", "Thuringia", "DE", false},
      {"La Rochelle, Aunis, France", "locality", "La Rochelle", "FR", true},
      // A letter slipped in a division's or a large city's name beside a large country; not in a
      // village's, of which such a country has too many a letter apart.
      {"Saint Petersberg, Russia", "locality", "Saint Petersburg", "RU", false},
      {"Pennsylvannia, US", "region", "Pennsylvania", "US", false},
      {"Moscw, Russia", "country", "Russia", "RU", false},
      // A Swedish municipality written as its parish, without the genitive of its name; one named
      // like its town stays the town.
      {"Älvhöjden, Ljusnarsberg, Örebro, Sverige", "county", "Ljusnarsbergs Kommun", "SE", false},
      {"Avrad, Stora Malm, Katrineholm, Södermanland", "locality", "Katrineholm", "SE", false},
      // Mexico's states by their official names and the shortenings its records write; "Col." and
      // "Mich." stay Colorado and Michigan.
      {"Guadalajara, Jal., México", "locality", "Guadalajara", "MX", true},
      {"Veracruz de Ignacio de la Llave, México", "region", "Veracruz", "MX", true},
      {"Mexico, Distrito Federal, México", "locality", "Mexico City", "MX", true},
      {"Denver, Col.", "locality", "Denver", "US", false},
      // The colony of Natal beside one of its towns; the Brazilian city on its own.
      {"Durban, Natal", "locality", "Durban", "ZA", true},
      {"Natal", "locality", "Natal", "BR", false},
      // Lands of the early United States: the territory north-west of the Ohio, and Texas as a
      // republic.
      {"Northwest Territory", "country", "United States", "US", false},
      {"Vincennes, Knox, Northwest Territory, USA", "locality", "Vincennes", "US", true},
      {"San Antonio, Bexar, Republic of Texas", "locality", "San Antonio", "US", true},
      // Lands of older maps and colonies by their names of the time: the Russian Empire's Finland and
      // Georgia, the Danubian principalities, Asia Minor, Malaya, Van Diemen's Land.
      {"Helsinki, Finland, Russia", "locality", "Helsinki", "FI", true},
      {"Tiflis, Georgia, Russia", "locality", "Tbilisi", "GE", true},
      {"Iasi, Moldavia", "locality", "Iaşi", "RO", true},
      {"Chisinau, Moldavia", "locality", "Chisinau", "MD", true},
      {"Troy, Troad, Phrygia, Asia Minor", "country", "Turkey", "TR", false},
      {"Kuala Lumpur, Malaya", "locality", "Kuala Lumpur", "MY", true},
      {"Van Diemen's Land", "region", "Tasmania", "AU", true},
      // The word for a town or district before its name, and a Finnish parish's name in the genitive
      // before its word ("Stadt Hannover" had been Stade, a letter away from "Stadt").
      {"Stadt Hannover", "locality", "Hannover", "DE", true},
      {"Amtshauptmannschaft Zittau, Sachsen", "locality", "Zittau", "DE", false},
      {"Vehmaan pitäjä, Turun ja Porin lääni", "locality", "Vehmaa", "FI", false},
      // A church written as two words is the church of the town after it, no town of its letters
      // run together; the parish of Barbados stays itself.
      {"Christ Church, Spitalfields, London", "locality", "Spitalfields", "GB", false},
      {"Christ Church, Barbados", "region", "Christ Church", "BB", true},
      // A last code whose letters begin the name of the town's region is that region, not the
      // country of that code.
      {"Veendam, Gr.", "locality", "Veendam", "NL", false},
      {"Foo, Gr.", "country", "Greece", "GR", false},
      {"Athens, Gr.", "locality", "Athens", "GR", true},
      // Dutch provinces by the shortenings Dutch records write, Belgian ones by their Dutch names.
      {"Middelburg, Zld.", "locality", "Middelburg", "NL", true},
      {"Den Bosch, N.-Br.", "locality", "'s-Hertogenbosch", "NL", true},
      {"Bergen, Henegouwen", "locality", "Mons", "BE", true},
      {"Foo, Fr.", "country", "France", "FR", false},
      // "S.", "Sta." and "Sto." for San, Santa, Santo and São.
      {"S. Giovanni in Fiore", "locality", "San Giovanni in Fiore", "IT", true},
      {"Sto. Tomas, Batangas", "locality", "Santo Tomas", "PH", true},
      // A large city that is a division of its own, written with the region round it; not an
      // American city with a neighbouring state.
      {"Budapest, Pest, 1062, Magyarország", "locality", "Budapest", "HU", true},
      {"Berlin, Brandenburg, Germany", "locality", "Berlin", "DE", true},
      {"Philadelphia, New Jersey", "region", "New Jersey", "US", false},
      // A three-letter county code beside a place abroad is the writer's shortening, not a British
      // county; English counties by more of their shortenings.
      {"Copenhagen, Den", "locality", "Copenhagen", "DK", false},
      {"Fakse (Fackse), Preasto, Den", "", "", "", false},
      {"Llangollen, DEN", "locality", "Llangollen", "GB", true},
      {"Sudbury, Suff, Eng, St Peters", "locality", "Sudbury", "GB", false},
      {"Lincoln, Linc", "locality", "Lincoln", "GB", true},
      {"Canea, Crete", "locality", "Chaniá", "GR", true},
      // A saint's name after a town is its parish, no division named like the saint.
      {"Taunton St. Mary", "", "", "", false},
      {"Ottery St Mary", "locality", "Ottery St Mary", "GB", true},
      // A division named after its town and the word for its kind, written by the town's name.
      {"Kovrov, Vladimir", "locality", "Kovrov", "RU", true},
      {"Berdychiv, Zhytomyr", "locality", "Berdychiv", "UA", true},
      {"Colon, Matanzas", "locality", "Colón", "CU", true},
      {"Vladimir", "locality", "Vladimir", "RU", false},
      // A farm or hamlet written before its parish without a comma, or a town with a word of the
      // writer's after it; not a name of its own ("South Dalton"), nor a town beside the county.
      {"Hönjarum Osby - Skåne", "locality", "Osby", "SE", false},
      {"Bråten Askersund (T),", "locality", "Askersund", "SE", false},
      {"Glasgow Barony, Lanarkshire, Scotland", "locality", "Glasgow", "GB", false},
      {"Salem Depot, New Hampshire, USA", "locality", "Salem", "US", false},
      {"South Dalton, Yorkshire, England", "county", "Yorkshire", "GB", false},
      {"Stapleford Park, Leicestershire, England", "county", "Leicestershire", "GB", false},
      {"Leigh Staffordshire,,,", "county", "Staffordshire", "GB", false},
      {"Corona Del Mar, Orange, California, USA", "county", "Orange County", "US", false},
      {"England to NY, USA", "country", "United States", "US", false},
      // Written from the country inwards, to a town whose name a division abroad took.
      {"Canada, Ontario, Kingston", "locality", "Kingston", "CA", true},
      {"Mexico, Indiana", "locality", "Mexico", "US", true},
      // A city with the number of its district.
      {"Paris 16e", "locality", "Paris", "FR", false},
      {"Lyon 3ème arrondissement", "locality", "Lyon", "FR", false},
      {"Paris XVIe", "locality", "Paris", "FR", false},
      {"Budapest VIII. ker.", "county", "Budapest VIII.", "HU", true},
      // A large city read out of a longer piece is the city, where no namesake comes near it; the
      // first word of a name made of several is no town of its own.
      {"Berlin-Charlottenburg", "locality", "Berlin", "DE", false},
      {"Wien 3", "locality", "Vienna", "AT", false},
      {"Edinburgh Castle", "locality", "Edinburgh", "GB", false},
      {"Westminster Abbey", "", "", "", false},
      {"Thornton-in-Craven", "", "", "", false},
      {"Walton-le-Dale, Lancashire, England", "county", "Lancashire", "GB", false},
      // A Swiss canton by its code, which Belgium's and the Netherlands' codes share.
      {"Wädenswil, ZH", "locality", "Wädenswil", "CH", true},
      {"Thun BE", "locality", "Thun", "CH", false},
      {"Bern, BE", "locality", "Bern", "CH", true},
      {"Fribourg FR", "locality", "Fribourg", "CH", false},
      {"Antwerpen, BE", "locality", "Antwerp", "BE", true},
      {"Ur", "", "", "", false},
      // A name known only abroad is a slip of the pen beside a division of few towns; words spelt
      // short; the notes of a pedigree; a county code read as its region's shortening.
      {"Waverly, Nova Scotia", "locality", "Waverley", "CA", false},
      {"Roseneath, Argyll, Scotland", "locality", "Rosneath", "GB", false},
      {"King & Queen Co., Virginia", "county", "King and Queen County", "US", true},
      {"Middleboro, Mass., USA", "locality", "Middleborough", "US", true},
      {"Gt. Yarmouth, Norfolk", "locality", "Great Yarmouth", "GB", true},
      {"Hammonds Plains Anglican Cemetery, NS", "locality", "Hammonds Plains", "CA", false},
      {"Ballinasloe Urban, Galway, Ireland", "locality", "Ballinasloe", "IE", false},
      {"Sp", "", "", "", false},
      {"Spm", "", "", "", false},
      {"NY", "region", "New York", "US", false},
      {"Monticello,Charlottesville,Albemarle,Vir", "locality", "Charlottesville", "US", false},
      {"Lower Machodc, Westmoreland Co., Vi.", "county", "Westmoreland County", "US", false},
      // Charleston by its colonial name, which a town of West Virginia still bears.
      {"Charles Town, South Carolina", "locality", "Charleston", "US", true},
      {"Charles Town, West Virginia", "locality", "Charles Town", "US", true},
      // A year beside the place; a town's quarter by the compass, and a state whose name begins with
      // such a word; a Dutch word written short; a letter struck three times.
      {"Karislojo 1883", "locality", "Karjalohja", "FI", true},
      {"Pretoria North", "locality", "Pretoria", "ZA", false},
      {"Pendleton East, Anderson Co, South Carolina, USA", "locality", "Pendleton", "US", false},
      {"Balaclava South Australia", "region", "South Australia", "AU", false},
      {"Nw. Dordrecht", "locality", "Nieuw-Dordrecht", "NL", true},
      {"Scillla", "locality", "Scilla", "IT", false},
      // A last word written short with a full stop, found among the names that begin like it; not
      // after a word that says where.
      {"Gorzów Wlkp.", "locality", "Gorzów Wielkopolski", "PL", false},
      {"Ruda Śl.", "locality", "Ruda Śląska", "PL", false},
      {"Ouachita Par., LA", "county", "Ouachita Parish", "US", false},
      {"in Co. F.", "", "", "", false},
      // Austrian states and Belgian provinces as records shorten them, an Austrian district by its
      // short kind, and "St." for Sankt (not Sint: "St Pancras" is London's).
      {"St. Pölten, NÖ", "locality", "Sankt Pölten", "AT", true},
      {"Klagenfurt, Ktn.", "locality", "Klagenfurt am Wörthersee", "AT", true},
      {"Grund, Bezirk Hollabrunn, Niederösterreich", "county", "Politischer Bezirk Hollabrunn", "AT", false},
      {"Aalst, O.-Vl.", "locality", "Aalst", "BE", true},
      {"St. Gallen", "locality", "Sankt Gallen", "CH", false},
      // A Swedish county's letter as the last piece (a car's letter abroad stays the country's), the
      // short names of Scandinavian capitals, and the postal districts of Danish towns.
      {"Norrtälje, AB", "locality", "Norrtälje", "SE", false},
      {"Habo, F", "locality", "Habo", "SE", false},
      {"Paris, F", "locality", "Paris", "FR", false},
      {"Sthlm", "locality", "Stockholm", "SE", true},
      {"Aarhus C", "locality", "Århus", "DK", false},
      {"Epson, Surry C, England", "locality", "Epsom", "GB", false},
      // A part of a town in brackets after it; a town written after the country; a country's code
      // after a land of older maps without commas; London's French name; the Finnish names of the
      // towns of Karelia.
      {"Brugge (Assebroek)", "locality", "Assebroek", "BE", true},
      {"Valthermond (Odoorn)", "locality", "Valthermond", "NL", true},
      {"Barnoldswick (near Colne), Yorkshire, England", "locality", "Barnoldswick", "GB", true},
      {"Saint Maurice,62041,Pas-de-Calais,Nord-Pas-de-Calais,FRANCE,Arras", "locality", "Arras", "FR", false},
      {"Demerara British Guiana GUY", "country", "Guyana", "GY", false},
      {"Londres", "locality", "London", "GB", false},
      {"Käkisalmi", "locality", "Priozërsk", "RU", true},
      // The names of British India's towns and lands as the records of the Raj write them.
      {"Quilon, Travancore", "locality", "Kollam", "IN", true},
      {"Calicut, Malabar", "locality", "Kozhikode", "IN", true},
      // English towns by the short names their people write ("Stockton", "Newcastle", "Soton").
      {"Stockton, UK", "locality", "Stockton-on-Tees", "GB", false},
      {"All Saints Ch,Newcastle,Northumberland", "locality", "Newcastle upon Tyne", "GB", false},
      {"Soton, Hampshire", "locality", "Southampton", "GB", true},
      // The faith of a church or parish before its kind.
      {"Evang. Pfarramt Bielefeld", "locality", "Bielefeld", "DE", false},
      {"R.K. Kerk Tilburg", "locality", "Tilburg", "NL", false},
      // Flemish names in the spelling of older records, only ever a place of the Low Countries.
      {"Everghem", "locality", "Evergem", "BE", false},
      {"Thielt", "locality", "Tielt", "BE", false},
      // A code written with full stops; "Cd." for Ciudad.
      {"Limón, C.R.", "locality", "Limón", "CR", true},
      {"Cd. Juárez, Chih.", "locality", "Ciudad Juárez", "MX", true},
      // A town that the district before it does not hold is one of two readings.
      {"Praha 2, Vinohrady, Czechia", "", "", "", false},
      // The metropolitan counties of England and the British counties and regions of 1974 to 1996,
      // with their shortened forms and codes; a county within another's reach agrees with it.
      {"Biringham, West Midlands", "locality", "Birmingham", "GB", false},
      {"Foo, West Midlands", "county", "West Midlands", "GB", false},
      {"Sheffield, South Yorks", "locality", "Sheffield", "GB", true},
      {"Birmingham, WMD, ENG", "locality", "Birmingham", "GB", true},
      {"Dyfed, Wales", "county", "Dyfed", "GB", true},
      {"Cromarty, Argyllshire, Strathclyde, Scotland", "county", "Argyll", "GB", false},
      {"Kings County, Long Island, New York, USA", "county", "Kings County", "US", true},
      {"Hull, Yorkshire, England", "locality", "Kingston upon Hull", "GB", true},
      {"Hull", "", "", "", false},
      // The Danish and Norwegian counties of old, their names in the genitive before "amt".
      {"Vejrup Sogn, Ribe Amt", "county", "Ribe Amt", "DK", false},
      {"Gørding, Ribe Amt", "locality", "Gørding", "DK", true},
      {"Haug, Sand, Hedemarkens Amt, Norway", "locality", "Sand", "NO", false},
      {"Foo, Søndre Bergenhus Amt", "region", "Vestland", "NO", false},
      {"Stavanger amt", "region", "Rogaland", "NO", true},
      // A Swedish parish with its county's letter; the letter is no county beside a town abroad.
      {"Boda, Singö (AB)", "region", "Stockholm", "SE", false},
      {"Kastsprånget, Hjulsjö (T)", "region", "Örebro", "SE", false},
      {"Hjälta, Arnäs (Y)", "region", "Västernorrland", "SE", false},
      {"Askersund (T)", "locality", "Askersund", "SE", true},
      {"Mannheim (D)", "locality", "Mannheim", "DE", false},
      {"Haurida (F)", "", "", "", false},
      {"Kullen, Grangärde(W)", "region", "Dalarna", "SE", false},
      {"Sör Tulinge, Hed(U)", "region", "Västmanland", "SE", false},
      {"Lörrach (D)", "locality", "Lörrach", "DE", true},
      {"Győr (H)", "locality", "Győr", "HU", true},
      {"Ronne Bornholm, Denmark", "locality", "Rønne", "DK", false},
      {"Camp Shelby, Mississippi", "region", "Mississippi", "US", false},
      // Lithuanian counties and municipalities, their towns' names in the genitive.
      {"Raižiai, Alytaus rajono savivaldybė, Alytaus apskritis, Lithuania", "county", "Alytaus rajonas", "LT", false},
      {"Z, Tauragės apskritis, Lithuania", "region", "Tauragė County", "LT", false},
      // The Judah of the Bible, not Jeddah, which GeoNames also calls so.
      {"Judah", "historic", "Judea", "IL", false},
      {"Bethlehem, Judah", "locality", "Bethlehem", "PS", true},
      // A church written with its saint: the saint's name is no town ("sv. Petra" is St Peter's, not
      // Petra in Jordan).
      {"Lozovik, crkva sv. Petra", "", "", "", false},
      {"Roma, chiesa di San Clemente", "locality", "Rome", "IT", false},
      {"Praha, kostel sv. Jindřicha", "locality", "Prague", "CZ", false},
      {"Kielce, cmentarz Stary", "locality", "Kielce", "PL", false},
      {"Sv. Petra", "", "", "", false},
      {"Sv. Petar u Šumi", "locality", "Sveti Petar u Šumi", "HR", false},
      // A word in brackets that would be a place only abroad is no place of the text.
      {"Wien (doma)", "locality", "Vienna", "AT", false},
      {"Graz (Doma)", "locality", "Graz", "AT", false},
      // A part of a city written before it is no village abroad of that name.
      {"Tower Hill, London", "locality", "London", "GB", false},
      // An American address: the state with its postal code after it.
      {"2589 Chain Bridge Rd, Vienna, VA. 22181", "locality", "Vienna", "US", false},
      {"Exeter Hospital, Exeter,NH 03833", "locality", "Exeter", "US", false},
      {"Springfield, IL 62701-1234", "locality", "Springfield", "US", true},
      // A house's number before the name; one of two places, as an unsure writer gives them.
      {"BUITRAGOS, 9 CIEZA, MURCIA", "locality", "Cieza", "ES", false},
      {"ABARÁN O MOLINA DE SEGURA", "region", "Murcia", "ES", false},
      {"Mainz oder Ingelheim", "region", "Rheinland-Pfalz", "DE", false},
      {"France or Virginia", "", "", "", false},
      // A county written without its word, unless another division has that name.
      {"Szigetmonostor, Pest, Magyarország", "region", "Pest County", "HU", false},
      {"Zagreb,Zagreb,Croatia", "locality", "Zagreb", "HR", true},
      // A province written with the word for its kind, in English or in its own language, or by its
      // official name, around a village the gazetteer lacks.
      {"Kozlivka, Ternopil Oblast, Ukraine", "region", "Ternopil", "UA", false},
      {"Kozlivka, Lvivska oblast", "region", "Lviv", "UA", false},
      {"Kozlivka, Tulskaya oblast, Russia", "region", "Tula Oblast", "RU", false},
      {"Kisfalu, Zala megye", "region", "Zala County", "HU", false},
      {"Kisfalu, Somogy megye, Magyarország", "region", "Somogy County", "HU", false},
      {"Donje Selo, Splitsko-dalmatinska županija", "region", "Split-Dalmatia", "HR", false},
      {"Horní Ves, Jihomoravský kraj", "region", "South Moravian", "CZ", false},
      {"Vesterby, Region Midtjylland, Danmark", "region", "Central Jutland", "DK", false},
      {"Ukraine, Kharkiv Oblast, Korotich", "locality", "Korotych", "UA", true},
      {"Vyšná Ves, Prešovský kraj", "region", "Prešov Region", "SK", false},
      // Provinces under their Spanish names, and one named in two languages in either.
      {"Portugalete, Vizcaya", "locality", "Portugalete", "ES", true},
      {"Foobarena, Guipúzcoa, España", "county", "Gipuzkoa", "ES", false},
      {"Foobarena, Álava, España", "county", "Araba / Álava", "ES", false},
      // "Saint" written "St" inside a name, and "St-" at its start, as Quebec and France write them.
      {"Baie St Paul, Charlevoix, Quebec, Canada", "locality", "Baie-Saint-Paul", "CA", false},
      {"Saint-Jean-Port-Joli", "locality", "St-Jean-Port-Joli", "CA", true},
      {"Capel St Mary, Suffolk, England, United Kingdom", "locality", "Capel Saint Mary", "GB", true},
      {"Pont St Martin", "", "", "", false},
      // Dutch towns on their water written with "de" for "den", or without the water; a building or
      // street "te" (in) its town.
      {"Alphen aan de Rijn [Zuid Holland]", "locality", "Alphen aan den Rijn", "NL", true},
      {"Loenen", "", "", "", false},
      {"Alphen, Zuid-Holland, Pays-Bas", "locality", "Alphen aan den Rijn", "NL", true},
      {"Slotervaartziekenhuis te Amsterdam [Noord Holland]", "locality", "Amsterdam", "NL", false},
      {"Ziekenhuis Amstelland te Amstelveen", "locality", "Amstelveen", "NL", false},
      // A town "upon" a river written "on" it.
      {"Berwick-on-Tweed", "locality", "Berwick-Upon-Tweed", "GB", true},
      {"Stratford On Avon, Warwickshire, England", "locality", "Stratford-upon-Avon", "GB", true},
      // A name written with accents its place's other forms lack.
      {"Québec City, Quebec, Canada,  Notre Dame Church", "locality", "Québec", "CA", false},
      {"Rime, Åal, Buskerud, Norway", "locality", "Ål", "NO", false},
      // Towns of the Russian Empire written with their Russian names in English letters; a name that
      // a village elsewhere bears stays that village's.
      {"Kamenets-Podolsky, Ukraine", "locality", "Kamyanets-Podilskyi", "UA", true},
      {"Vinnitsa, Ukraine", "locality", "Vinnytsya", "UA", true},
      {"Zaporozhye, Ukraine", "locality", "Zaporizhzhya", "UA", true},
      {"Rudno", "locality", "Rudno", "PL", true},
      // Accents written as combining marks, as some programs write them.
      {"Zu\u0308rich, Schweiz", "locality", "Zürich", "CH", true},
      {"Krako\u0301w, Polska", "locality", "Kraków", "PL", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto found = places::candidates(g, c.text);
    ASSERT_TRUE(found) << found.error();
    std::string answer;
    for (const auto& candidate : *found) answer += candidate.label + " | ";
    if (!*c.level) {
      EXPECT_NE(found->size(), 1u) << answer;
      continue;
    }
    ASSERT_EQ(found->size(), 1u) << answer;
    auto place = places::resolve(g, "", found->front().id);
    ASSERT_TRUE(place && *place);
    EXPECT_EQ((*place)->level, c.level) << answer;
    EXPECT_EQ((*place)->name, c.name) << answer;
    EXPECT_EQ((*place)->country_code, c.country) << answer;
    EXPECT_EQ(found->front().confidence, c.exact ? "high" : "medium") << answer;
  }
}

// A country written as another language writes it, alone or in the fields of a program that puts
// the user's own country last in every place: the country, or the town there, not a village abroad
// whose name matches once its accents are dropped, nor the home country.
TEST(PlacesShipped, CountriesInOtherLanguagesAndTheHomeCountryLast) {
  Gazetteer g = shipped();
  const Expected cases[] = {
      // Alone: a village of that spelling (Polen, Chili, Francia) or of that spelling without its
      // accents (Libáň, Indé) gives way; a region of the name does not.
      {"Liban", "country", "Lebanon", "LB"},
      {", , , , , , Liban", "country", "Lebanon", "LB"},
      {", Polen", "country", "Poland", "PL"},
      {"Duitsland", "country", "Germany", "DE"},
      {"Tyskland", "country", "Germany", "DE"},
      {"Germania", "country", "Germany", "DE"},
      {"Alemania", "country", "Germany", "DE"},
      {"Chili", "country", "Chile", "CL"},
      {"Francia", "country", "France", "FR"},
      {"Inde", "country", "India", "IN"},
      {"Argelia", "country", "Algeria", "DZ"},
      {"Georgia", "region", "Georgia", "US"},
      // Another country before the home country: that country, or its town named there.
      {", Beyrouth, Liban, , , , France", "region", "Beirut", "LB"},
      {", Emirats-Arabes-Unis, Inconnu, , , , France", "country", "United Arab Emirates", "AE"},
      {", Egypte, , , , France", "country", "Egypt", "EG"},
      {"Alger, Algérie, France", "region", "Algiers", "DZ"},
      {"Bruxelles, Belgique, France", "locality", "Brussels", "BE"},
      {"Montréal, Québec, Canada, France", "locality", "Montréal", "CA"},
      // A town of the last country stays there, whatever country an earlier piece names; a name the
      // last country's places bear too is theirs.
      {"Paris, Île-de-France, France", "locality", "Paris", "FR"},
      {"Metz, Allemagne, France", "locality", "Metz", "FR"},
      {", Georgia, , , , USA", "region", "Georgia", "US"},
  };
  for (const auto& c : cases) {
    auto resolved = places::resolve(g, c.text);
    ASSERT_TRUE(resolved) << c.text << ": " << resolved.error();
    ASSERT_TRUE(*resolved) << c.text << " resolved to nothing";
    const auto& place = **resolved;
    EXPECT_EQ(place.level, c.level) << c.text << " -> " << place.label;
    EXPECT_EQ(place.name, c.name) << c.text << " -> " << place.label;
    EXPECT_EQ(place.country_code, c.country) << c.text << " -> " << place.label;
  }
}

TEST(PlacesShipped, AmbiguousTextsListTheRightPlaceAmongTheCandidates) {
  Gazetteer g = shipped();
  struct Case {
    const char* text;
    const char* label_part;  // in the label of the intended place
  };
  const Case cases[] = {
      {"Springfield, USA", "Sangamon County, Illinois"},
      {"Columbia, United States", "South Carolina"},
      {"Jefferson County, USA", "Jefferson County, Kentucky"},
  };
  for (const auto& c : cases) {
    auto found = places::candidates(g, c.text);
    ASSERT_TRUE(found) << found.error();
    EXPECT_GT(found->size(), 1u) << c.text;
    bool intended = false;
    for (const auto& candidate : *found) {
      EXPECT_EQ(candidate.country_code, "US") << c.text;
      EXPECT_EQ(candidate.confidence, "medium") << c.text;
      if (candidate.label.find(c.label_part) != std::string::npos) intended = true;
    }
    EXPECT_TRUE(intended) << c.text;
  }
}

// Place texts as they stand in the GEDCOM files of tests/fixtures/gedcom, and common English, Irish
// and US forms, each with the place it means. The outcome of each is fixed, and the share resolved
// to the right single place is reported.
//   R  the intended place alone;
//   W  one other place alone (never in a country the text contradicts);
//   C  the intended place among several;
//   M  the intended place not offered;
//   N  nothing offered, and the gazetteer holds no place the text names;
//   O  only other places offered, and the gazetteer holds no place the text names.
struct Row {
  const char* text;
  char outcome;
  const char* level;  // of the intended place; empty when it names nothing the gazetteer holds
  const char* name;
  const char* country;
};

const Row kRecordedTexts[] = {
    {"Clough House, High Town", 'N', "", "", ""},
    {"County Down, Ireland", 'R', "county", "Down", "IE"},
    {"Haworth, Yorks.", 'R', "locality", "Haworth", "GB"},
    {"Howarth", 'M', "locality", "Haworth", "GB"},
    {"Penzance, Cornwall", 'R', "locality", "Penzance", "GB"},
    {"Scarborough", 'C', "locality", "Scarborough", "GB"},
    {"Thornton, Nr. Bradford", 'R', "locality", "Thornton", "GB"},
    {"Connecticut, United States of America", 'R', "region", "Connecticut", "US"},
    {"Idaho Falls, Bonneville, Idaho, United States of America", 'R', "locality", "Idaho Falls", "US"},
    {"Madison, Connecticut, United States of America", 'R', "locality", "Madison", "US"},
    {"Rapid City, Pennington, South Dakota, United States of America", 'R', "locality", "Rapid City", "US"},
    {"Spring Hill Cemetery, Stamford, Fairfield, Connecticut, United States of America", 'R', "locality", "Stamford",
     "US"},
    {"Stamford, Fairfield, Connecticut, United States of America", 'R', "locality", "Stamford", "US"},
    {"Weston, Madison, Connecticut, United States of America", 'W', "region", "Connecticut", "US"},
    {"Philadelphia, Philadelphia, Pennsylvania, United States of America", 'R', "locality", "Philadelphia", "US"},
    {"Portland, Mutnomah, Oregon, United States of America", 'R', "locality", "Portland", "US"},
    {"Seattle, King, Washington, United States of America", 'R', "locality", "Seattle", "US"},
    {"Amsterdam, Noord-Holland, Netherlands", 'R', "locality", "Amsterdam", "NL"},
    {", , , , France", 'R', "country", "France", "FR"},
    {", , , , Ireland", 'R', "country", "Ireland", "IE"},
    {", , , , Vietnam", 'R', "country", "Vietnam", "VN"},
    {", , , NY, USA", 'R', "region", "New York", "US"},
    {", , , OK, USA", 'R', "region", "Oklahoma", "US"},
    {"Ann Arbor, 48109, Washtenaw County, MI, USA", 'R', "locality", "Ann Arbor", "US"},
    {"Arlington, 22209, Arlington County, VA, USA", 'R', "locality", "Arlington", "US"},
    {"Bakersfield, 93380, Kern County, CA, USA", 'R', "locality", "Bakersfield", "US"},
    {"Baltimore, , Baltimore County, MD, USA", 'R', "locality", "Baltimore", "US"},
    {"Bayonne, , Hudson County, NJ, USA", 'R', "locality", "Bayonne", "US"},
    {"Bedford, , Lawrence County, IN, USA", 'R', "locality", "Bedford", "US"},
    // The West Indies are offered as the countries they now lie in; Bequia itself is not in the file.
    {"Bequia, , , , West Indies", 'O', "", "", ""},
    {"Bloomington, , Monroe County, IN, USA", 'R', "locality", "Bloomington", "US"},
    {"Boston, , Suffolk County, MA, USA", 'R', "locality", "Boston", "US"},
    {"Bronxville, , Westchester County, NY, USA", 'R', "locality", "Bronxville", "US"},
    {"Brookline, , Norfolk County, MA, USA", 'R', "locality", "Brookline", "US"},
    {"Brooklyn, , Kings County, NY, USA", 'R', "locality", "Brooklyn", "US"},
    {"Bryn Mawr, , Montgomery County, PA, USA", 'R', "locality", "Bryn Mawr", "US"},
    {"Cambridge, , Middlesex County, MA, USA", 'R', "locality", "Cambridge", "US"},
    {"Centerville, , Barnstable County, MA, USA", 'R', "locality", "Centerville", "US"},
    {"Charlottesville, , Albemarle County, VA, USA", 'R', "locality", "Charlottesville", "US"},
    {"Chatsworth, , Derbyshire, Angleterre, England", 'R', "county", "Derbyshire", "GB"},
    {"Chelsea, , Suffolk County, MA, USA", 'R', "locality", "Chelsea", "US"},
    {"Chicago, , Cook County, IL, USA", 'R', "locality", "Chicago", "US"},
    {"Concord, , Middlesex County, MA, USA", 'R', "locality", "Concord", "US"},
    {"Cork, , Cork County, Munster Province, Ireland", 'R', "locality", "Cork", "IE"},
    {"Dallas, , Dallas County, TX, USA", 'R', "locality", "Dallas", "US"},
    {"Dorchester, , Suffolk County, MA, USA", 'R', "locality", "Dorchester", "US"},
    {"Dunganstown, , County Wexford, , Ireland", 'R', "county", "Wexford", "IE"},
    {"East Boston, , Suffolk County, MA, USA", 'R', "locality", "East Boston", "US"},
    {"East Hampton, , Long Island, NY, USA", 'R', "locality", "East Hampton", "US"},
    {"Easthampton, , Hampshire County, MA, USA", 'R', "locality", "Easthampton", "US"},
    {"Falmouth, , Barnstable County, MA, USA", 'R', "locality", "Falmouth", "US"},
    {"Gladwyne, , Unk County, PA, USA", 'R', "region", "Pennsylvania", "US"},
    {"Greenwich, , Fairfield County, CT, USA", 'R', "locality", "Greenwich", "US"},
    {"Grenoble, , , Isere, France", 'R', "locality", "Grenoble", "FR"},
    {"Heppen, , , , Belgium", 'R', "locality", "Heppen", "BE"},
    {"Hull, , Plymouth County, MA, USA", 'R', "locality", "Hull", "US"},
    {"Hyannis Port, , Barnstable County, MA, USA", 'R', "county", "Barnstable County", "US"},
    {"Hyannis, , , MA, USA", 'R', "locality", "Hyannis", "US"},
    {"Jefferson, , Jefferson County, WI, USA", 'R', "locality", "Jefferson", "US"},
    {"La Porte, , La Porte County, IN, USA", 'R', "locality", "La Porte", "US"},
    {"Liverpool, , , , England", 'R', "locality", "Liverpool", "GB"},
    {"Loch Garman, , County Wexford, Leinster, Ireland", 'R', "locality", "Wexford", "IE"},
    {"London, , , , England", 'R', "locality", "London", "GB"},
    {"Los Angeles, , Los Angeles County, CA, USA", 'R', "locality", "Los Angeles", "US"},
    {"Los Olivos, , Santa Barbara County, CA, USA", 'R', "locality", "Los Olivos", "US"},
    {"Lynn, , Essex County, MA, USA", 'R', "locality", "Lynn", "US"},
    {"Malden, , Middlesex County, MA, USA", 'R', "locality", "Malden", "US"},
    {"Martha's Vineyard, , , MA, USA", 'R', "region", "Massachusetts", "US"},
    {"McKeesport, , Allegheny County, PA, USA", 'R', "locality", "McKeesport", "US"},
    {"McLean, , Fairfax County, VA, USA", 'R', "locality", "McLean", "US"},
    {"Medford, , Middlesex County, MA, USA", 'R', "locality", "Medford", "US"},
    {"Mt. Kisco, , Westchester County, NY, USA", 'R', "locality", "Mount Kisco", "US"},
    {"Near Boston, , Suffolk County, MA, USA", 'R', "locality", "Boston", "US"},
    {"New Haven, , New Haven County, CT, USA", 'R', "locality", "New Haven", "US"},
    {"New York City, , , NY, USA", 'R', "locality", "New York City", "US"},
    {"Newport, , Newport County, RI, USA", 'R', "locality", "Newport", "US"},
    {"Newton, , Middlesex County, MA, USA", 'R', "locality", "Newton", "US"},
    {"Palm Beach, , Palm Beach County, FL, USA", 'R', "locality", "Palm Beach", "US"},
    {"Pittsburgh, , Allegheny County, PA, USA", 'R', "locality", "Pittsburgh", "US"},
    {"Pont-Saint-Esprit, , , Gard, France", 'R', "locality", "Pont-Saint-Esprit", "FR"},
    {"Revere, , Suffolk County, MA, USA", 'R', "locality", "Revere", "US"},
    {"Riverdale, , , NY, USA", 'R', "locality", "Riverdale", "US"},
    {"Saint-Bauzile, , , Ardeche, France", 'R', "county", "Ardèche", "FR"},
    {"Santa Fe, , Santa Fe County, NM, USA", 'R', "locality", "Santa Fe", "US"},
    {"Santa Monica, , Los Angeles County, CA, USA", 'R', "locality", "Santa Monica", "US"},
    {"Saratoga Springs, , Saratoga County, NY, USA", 'R', "locality", "Saratoga Springs", "US"},
    {"Saugus, , Essex County, MA, USA", 'R', "locality", "Saugus", "US"},
    {"Seoul, , , , Korea", 'R', "locality", "Seoul", "KR"},
    {"Skorpios, , , , Greece", 'R', "country", "Greece", "GR"},
    {"Southampton, , Long Island, NY, USA", 'R', "locality", "Southampton", "US"},
    {"St. Augustine, , Saint Johns County, FL, USA", 'R', "locality", "Saint Augustine", "US"},
    {"Town of Acton, , Middlesex County, MA, USA", 'R', "locality", "Acton", "US"},
    {"Waltham, , Middlesex County, MA, USA", 'R', "locality", "Waltham", "US"},
    {"Washington, , , DC, USA", 'R', "locality", "Washington", "US"},
    {"Watertown, , Middlesex County, MA, USA", 'R', "locality", "Watertown", "US"},
    {"Wellesley Hills, , Norfolk County, MA, USA", 'R', "locality", "Wellesley", "US"},
    {"West Roxbury, , Suffolk County, MA, USA", 'R', "locality", "West Roxbury", "US"},
    {"Westminster, , Carroll County, MD, USA", 'R', "locality", "Westminster", "US"},
    {"Weston, , Middlesex County, MA, USA", 'R', "locality", "Weston", "US"},
    {"Weymouth, , Norfolk County, MA, USA", 'R', "locality", "Weymouth", "US"},
    {"Winfield, , Du Page County, IL, USA", 'R', "locality", "Winfield", "US"},
    {"Winthrop, , Suffolk County, MA, USA", 'R', "locality", "Winthrop", "US"},
    {"the air, , Suffolk, Angleterre, England", 'R', "county", "Suffolk", "GB"},
    {"Westminster,Abbey,London,England", 'R', "locality", "London", "GB"},
    {"St. Denis,France", 'R', "locality", "Saint-Denis", "FR"},
    {"St. James Palace,London,England", 'R', "locality", "London", "GB"},
    {"Paris,France", 'R', "locality", "Paris", "FR"},
    {"Stockholm,Sweden", 'R', "locality", "Stockholm", "SE"},
    {"Windsor Castle,Berkshire,England", 'R', "county", "Berkshire", "GB"},
    {"London,England", 'R', "locality", "London", "GB"},
    {"Copenhagen,Denmark", 'R', "locality", "Copenhagen", "DK"},
    {"Buckingham,Palace,London,England", 'C', "locality", "London", "GB"},
    {"Athens,Greece", 'R', "locality", "Athens", "GR"},
    {"Berlin,Germany", 'R', "locality", "Berlin", "DE"},
    {"Versailles,France", 'R', "locality", "Versailles", "FR"},
    {"Westminster,Palace,London,England", 'R', "locality", "London", "GB"},
    {"Vienna,Austria", 'R', "locality", "Vienna", "AT"},
    {"Leicester House", 'N', "", "", ""},
    {"Herrenhausen", 'R', "locality", "Herrenhausen", "DE"},
    {"Woodstock", 'C', "locality", "Woodstock", "GB"},
    {"Windsor,Berkshire,England", 'R', "locality", "Windsor", "GB"},
    {"The Hague,Netherlands", 'R', "locality", "The Hague", "NL"},
    {"Tatoi,Near Athens,Greece", 'R', "country", "Greece", "GR"},
    {"Rome,,Italy", 'R', "locality", "Rome", "IT"},
    {"Richmond Palace,,England", 'R', "region", "England", "GB"},
    {"Kensington,Palace,London,England", 'R', "locality", "Kensington", "GB"},
    {"Ekaterinburg,,,Russia", 'R', "locality", "Yekaterinburg", "RU"},
    {"Buckingham House", 'N', "", "", ""},
    {"Amalienborg", 'N', "", "", ""},
    {"Tower of London,London,England", 'R', "locality", "London", "GB"},
    {"St. Germain-,en-Laye,France", 'M', "locality", "Saint-Germain-en-Laye", "FR"},
    {"Munich", 'R', "locality", "Munich", "DE"},
    {"Laeken", 'N', "", "", ""},
    {"Fontainebleau,France", 'R', "locality", "Fontainebleau", "FR"},
    {"Copenhagen", 'R', "locality", "Copenhagen", "DK"},
    {"Brussels,Belgium", 'R', "locality", "Brussels", "BE"},
    {"York Cottage,Sandringham,Norfolk,England", 'R', "county", "Norfolk", "GB"},
    {"Windsor Castle,Windsor,Berkshire,England", 'R', "locality", "Windsor", "GB"},
    {"Winchester", 'C', "locality", "Winchester", "GB"},
    {"Whitehall Palace,,England", 'R', "region", "England", "GB"},
    {"Vincennes,France", 'R', "locality", "Vincennes", "FR"},
    {"The Hague", 'R', "locality", "The Hague", "NL"},
    {"St. James Palace,,England", 'R', "region", "England", "GB"},
    {"St. George Chap.,Windsor,England", 'R', "locality", "Windsor", "GB"},
    {"St. George Chap.,Windsor,,England", 'R', "locality", "Windsor", "GB"},
    {"Madrid,Spain", 'R', "locality", "Madrid", "ES"},
    {"Kew Palace", 'N', "", "", ""},
    {"Greenwich,,England", 'R', "locality", "Greenwich", "GB"},
    {"Greenwich Palace", 'N', "", "", ""},
    {"Berlin", 'R', "locality", "Berlin", "DE"},
    {"Tatoi", 'N', "", "", ""},
    {"St. Mary's Hosp.,Paddington,London,England", 'R', "locality", "London", "GB"},
    {"Roskilde,Denmark", 'R', "locality", "Roskilde", "DK"},
    {"Private Chapel,Windsor Castle,Berkshire,England", 'R', "county", "Berkshire", "GB"},
    {"Potsdam,Germany", 'R', "locality", "Potsdam", "DE"},
    {"Paris", 'R', "locality", "Paris", "FR"},
    {"Normandy,France", 'R', "region", "Normandy", "FR"},
    {"Lausanne", 'R', "locality", "Lausanne", "CH"},
    {"Hanover", 'R', "locality", "Hannover", "DE"},
    {"Hampton Court,Palace,England", 'R', "region", "England", "GB"},
    {"Gottorp", 'N', "", "", ""},
    {"Dunfermline", 'R', "locality", "Dunfermline", "GB"},
    {"Christiansborg", 'N', "", "", ""},
    {"Chapel Royal,St. James Palace,England", 'R', "region", "England", "GB"},
    {"Celle", 'R', "locality", "Celle", "DE"},
    {"Cassel", 'R', "locality", "Kassel", "DE"},
    {"Bushy Park", 'W', "", "", ""},
    {",,England", 'R', "region", "England", "GB"},
    {"Windsor,England", 'R', "locality", "Windsor", "GB"},
    {"Winchester,Cathedral,London,England", 'C', "locality", "Winchester", "GB"},
    {"Whitehall,,England", 'R', "region", "England", "GB"},
    {"Westminster", 'O', "", "", ""},
    {"Theatinerkirche,Munich,Germany", 'R', "locality", "Munich", "DE"},
    {"Theatinerkirche", 'N', "", "", ""},
    {"St. George Chap.,Windsor,Berkshire,England", 'R', "locality", "Windsor", "GB"},
    {"St Denis,France", 'R', "locality", "Saint-Denis", "FR"},
    {"Sigmaringen,Germany", 'R', "locality", "Sigmaringen", "DE"},
    {"Rouen", 'R', "locality", "Rouen", "FR"},
    {"Potsdam", 'R', "locality", "Potsdam", "DE"},
    {"Peterborough,Castle", 'C', "locality", "Peterborough", "GB"},
    {"Palermo,Italy", 'R', "locality", "Palermo", "IT"},
    {"Neustrelitz", 'R', "locality", "Neustrelitz", "DE"},
    {"Munich,Germany", 'R', "locality", "Munich", "DE"},
    {"Marlborough,House,London,England", 'C', "locality", "London", "GB"},
    {"Laeken,Belgium", 'R', "country", "Belgium", "BE"},
    {"Haus Doorn,Netherlands", 'R', "locality", "Doorn", "NL"},
    {"Fontevraud Abbey", 'N', "", "", ""},
    {"Fontevraud", 'R', "locality", "Fontevraud-l'Abbaye", "FR"},
    {"Charlottenburg", 'R', "locality", "Charlottenburg", "DE"},
    {"Castle Pelesch,Sinaia,Romania", 'R', "locality", "Sinaia", "RO"},
    {"Carlton House", 'N', "", "", ""},
    {"Caen", 'R', "locality", "Caen", "FR"},
    {"Bordeaux,France", 'R', "locality", "Bordeaux", "FR"},
    {"Bordeaux", 'R', "locality", "Bordeaux", "FR"},
    {"Arolsen", 'R', "locality", "Bad Arolsen", "DE"},
    {"York Cemetery,Toronto,Ontario,Canada", 'R', "locality", "Toronto", "CA"},
    {"Worcester,Cathedral", 'C', "locality", "Worcester", "GB"},
    {"Wolfenbuttel", 'R', "locality", "Wolfenbüttel", "DE"},
    {"Whitehall", 'O', "", "", ""},
    {"Whippingham Ch.,Isle of Wight,England", 'R', "county", "Isle of Wight", "GB"},
    {"Westminster,London,England", 'R', "locality", "London", "GB"},
    {"Washington D.C.,U.S.A.", 'R', "region", "District of Columbia", "US"},
    {"Wallingford,Castle,Berkshire,England", 'R', "locality", "Wallingford", "GB"},
    {"Troyes", 'R', "locality", "Troyes", "FR"},
    {"Tower of London,Tower Green,London,England", 'R', "locality", "London", "GB"},
    {"Tower of London", 'N', "", "", ""},
    {"Syon House,Brentford,Middlesex,England", 'R', "locality", "Brentford", "GB"},
    {"Stuttgart", 'R', "locality", "Stuttgart", "DE"},
    {"Stirling", 'C', "county", "Stirling", "GB"},
    {"St. Petersburg,Russia", 'R', "locality", "Saint Petersburg", "RU"},
    {"St. Michaels,Church,Munich", 'R', "locality", "Munich", "DE"},
    {"St. Marys Hosp.,Paddington,London,England", 'R', "locality", "London", "GB"},
    {"St. James Palac", 'N', "", "", ""},
    {"St. Boniface,Church,Munich", 'R', "locality", "Munich", "DE"},
    {"St George Chapel,Windsor,England", 'R', "locality", "Windsor", "GB"},
    {"St Denis", 'C', "locality", "Saint-Denis", "FR"},
    {"Sheen Palace", 'N', "", "", ""},
    {"Schwerin", 'R', "locality", "Schwerin", "DE"},
    {"Sandringham,Norfolk,England", 'R', "county", "Norfolk", "GB"},
    {"Sandringham,,Norfolk,England", 'R', "county", "Norfolk", "GB"},
    {"Rome,Italy", 'R', "locality", "Rome", "IT"},
    {"Richmond Palace,London,England", 'R', "locality", "Richmond", "GB"},
    {"Reading", 'C', "locality", "Reading", "GB"},
    {"Paris,,,France", 'R', "locality", "Paris", "FR"},
    {"Oslo,Norway", 'R', "locality", "Oslo", "NO"},
    {"Orleans,France", 'R', "locality", "Orléans", "FR"},
    {"Oldenburg,Germany", 'R', "locality", "Oldenburg", "DE"},
    {"New Forest", 'W', "", "", ""},
    {"Neuwied,Germany", 'R', "locality", "Neuwied", "DE"},
    {"Neues Palais,Potsdam,Germany", 'R', "locality", "Potsdam", "DE"},
    {"Music Room,Buckingham,Palace,England", 'W', "region", "England", "GB"},
    {"Milan,Italy", 'R', "locality", "Milan", "IT"},
    {"Middleham Castle,Yorkshire,England", 'R', "locality", "Middleham", "GB"},
};

const Row kCommonForms[] = {
    {"Berkshire, England", 'R', "county", "Berkshire", "GB"},
    {"Cumberland, England", 'R', "county", "Cumberland", "GB"},
    {"Salisbury, England, UK", 'R', "locality", "Salisbury", "GB"},
    {"Cook, Illinois, USA", 'R', "county", "Cook County", "US"},
    {"Hampshire, West Virginia, USA", 'R', "county", "Hampshire County", "US"},
    {"Hampton Court, Palace, England", 'R', "region", "England", "GB"},
    {"Windsor Castle,,,England", 'R', "region", "England", "GB"},
    {"Kent, England", 'R', "county", "Kent", "GB"},
    {"Norfolk, England", 'R', "county", "Norfolk", "GB"},
    {"Suffolk, England", 'R', "county", "Suffolk", "GB"},
    {"Surrey, England", 'R', "county", "Surrey", "GB"},
    {"Sussex, England", 'R', "county", "Sussex", "GB"},
    {"Yorkshire, England", 'R', "county", "Yorkshire", "GB"},
    {"Cheshire, England", 'R', "county", "Cheshire", "GB"},
    {"Durham, England", 'R', "locality", "Durham", "GB"},
    {"Middlesex, England", 'R', "county", "Middlesex", "GB"},
    {"Canterbury, Kent, England", 'R', "locality", "Canterbury", "GB"},
    {"York, Pennsylvania, USA", 'R', "locality", "York", "US"},
    {"Jefferson County, KY", 'R', "county", "Jefferson County", "US"},
    {"Burlington, New Jersey", 'R', "locality", "Burlington", "US"},
    {"Louisville, Jefferson, KY", 'R', "locality", "Louisville", "US"},
    {"Austin, TX", 'R', "locality", "Austin", "US"},
    {"Richmond, VA.", 'R', "locality", "Richmond", "US"},
    {"Stettin", 'R', "locality", "Szczecin", "PL"},
    {"Stettin, Pommern, Prussia", 'R', "locality", "Szczecin", "PL"},
    // Prussia lay in four present countries: the text settles none of them.
    {"Prussia", 'O', "", "", ""},
    {"Oppland, Norway", 'R', "region", "Innlandet", "NO"},
    {"Lom, Oppland, Norway", 'R', "county", "Lom", "NO"},
    {"County Cork, Ireland", 'R', "county", "County Cork", "IE"},
    {"Co. Cork, Ireland", 'R', "county", "County Cork", "IE"},
    {"Skibbereen, Co. Cork, Ireland", 'R', "locality", "Skibbereen", "IE"},
    {"Westmorland, England", 'R', "county", "Westmorland", "GB"},
    {"Kendal, Westmorland, England", 'R', "locality", "Kendal", "GB"},
    {"Huntingdonshire, England", 'R', "county", "Huntingdonshire", "GB"},
    {"Montgomeryshire, Wales", 'R', "county", "Montgomeryshire", "GB"},
    {"Welshpool, Montgomeryshire, Wales", 'R', "locality", "Welshpool", "GB"},
    {"Perthshire, Scotland", 'R', "county", "Perthshire", "GB"},
    // Belfast lay in Ireland's Ulster when the record was written, and lies in the United Kingdom now.
    {"Belfast, Co. Antrim, Ireland", 'R', "locality", "Belfast", "GB"},
    {"Parish of, Kent, England", 'R', "county", "Kent", "GB"},
    {"Ballymena, County Antrim, Northern Ireland", 'R', "locality", "Ballymena", "GB"},
    {"Halifax, Yorkshire, England", 'R', "locality", "Halifax", "GB"},
    {"Toronto, Upper Canada", 'R', "locality", "Toronto", "CA"},
    {"Halifax, N.S.", 'R', "locality", "Halifax", "CA"},
    {"Springfield, Illinois", 'R', "locality", "Springfield", "US"},
    {"Springfield, Sangamon, Illinois, USA", 'R', "locality", "Springfield", "US"},
    {"Atlanta, Georgia", 'R', "locality", "Atlanta", "US"},
    {"Tbilisi, Georgia", 'R', "locality", "Tbilisi", "GE"},
    {"Boston, Lincolnshire, England", 'R', "locality", "Boston", "GB"},
    {"Boston, Massachusetts", 'R', "locality", "Boston", "US"},
    {"Paris, Texas", 'R', "locality", "Paris", "US"},
    {"Georgetown, Washington, D.C.", 'R', "locality", "Georgetown", "US"},
};

// Every PLAC text of the fixture files, as written.
std::set<std::string> recorded_places() {
  std::set<std::string> out;
  for (const auto& entry : fs::directory_iterator(fs::path(WENDRAKE_FIXTURES_DIR) / "gedcom")) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      size_t at = line.find(" PLAC ");
      if (at != std::string::npos) out.insert(line.substr(at + 6));
    }
  }
  return out;
}

struct Tally {
  int placeable = 0, right = 0, wrong = 0, among = 0, missed = 0;
};

// The countries that the text's region and country pieces name; a single answer must lie in one.
std::set<std::string> named_countries(const db::Connection& conn, const std::string& text) {
  std::set<std::string> out;
  // The first piece is the place itself: a city named like a region abroad (Hanover and the
  // Jamaican parish) names no country.
  auto pieces = places::place_pieces(text);
  if (!pieces.empty()) pieces.erase(pieces.begin());
  for (const auto& piece : pieces) {
    auto found = places::named_places(conn, piece);
    EXPECT_TRUE(found) << found.error();
    if (!found) continue;
    // A land of older maps names the countries it now lies in ("Ireland" the island, of which
    // Northern Ireland is in the United Kingdom).
    for (const auto& place : *found) {
      if (place.level == "country" || place.level == "region" || place.level == "historic")
        out.insert(place.country_code);
    }
  }
  return out;
}

void check_rows(const Gazetteer& g, const Row* begin, const Row* end, Tally& tally) {
  auto conn = g.connection();
  ASSERT_TRUE(conn);
  for (const Row* row = begin; row != end; ++row) {
    SCOPED_TRACE(row->text);
    auto intended = [&](const places::ResolvedPlace& place) {
      return place.level == row->level && place.name == row->name && place.country_code == row->country;
    };
    auto resolved = places::resolve(g, row->text);
    ASSERT_TRUE(resolved) << resolved.error();
    auto found = places::candidates(g, row->text);
    ASSERT_TRUE(found) << found.error();
    bool offered = false;
    for (const auto& candidate : *found) {
      auto place = places::resolve(g, "", candidate.id);
      ASSERT_TRUE(place && *place);
      if (intended(**place)) offered = true;
    }
    bool placeable = *row->level != 0;
    char outcome;
    if (*resolved) {
      outcome = intended(**resolved) ? 'R' : 'W';
      auto named = named_countries(*conn, row->text);
      if (!named.empty()) EXPECT_TRUE(named.contains((*resolved)->country_code)) << (*resolved)->label;
    } else if (offered) {
      outcome = 'C';
    } else if (placeable) {
      outcome = 'M';
    } else {
      outcome = found->empty() ? 'N' : 'O';
    }
    EXPECT_EQ(outcome, row->outcome) << (*resolved ? (*resolved)->label
                                                   : std::to_string(found->size()) + " candidates");
    if (outcome == 'W') ++tally.wrong;
    if (!placeable) continue;
    ++tally.placeable;
    if (outcome == 'R') ++tally.right;
    if (outcome == 'C') ++tally.among;
    if (outcome == 'M') ++tally.missed;
  }
}

TEST(PlacesShipped, RecordedTextsAndCommonFormsLandOnTheirPlace) {
  Gazetteer g = shipped();
  auto recorded = recorded_places();
  for (const auto& row : kRecordedTexts) EXPECT_TRUE(recorded.contains(row.text)) << row.text;
  EXPECT_GE(std::size(kRecordedTexts), 100u);

  auto report = [](const char* what, size_t rows, const Tally& t) {
    std::printf(
        "%s: %zu texts, %d placeable, %d right alone (%.1f %%), %d among candidates, %d missed; "
        "%d texts answered with one wrong place\n",
        what, rows, t.placeable, t.right, 100.0 * t.right / t.placeable, t.among, t.missed, t.wrong);
  };
  Tally texts;
  check_rows(g, std::begin(kRecordedTexts), std::end(kRecordedTexts), texts);
  report("recorded texts", std::size(kRecordedTexts), texts);
  EXPECT_GE(texts.right * 100, texts.placeable * 85);
  Tally forms;
  check_rows(g, std::begin(kCommonForms), std::end(kCommonForms), forms);
  report("common forms", std::size(kCommonForms), forms);
  EXPECT_EQ(forms.right, forms.placeable);
}

TEST(PlacesShipped, ALandOfOlderMapsIsSearchedAsOnePlace) {
  // Interwar Poland has a row in each division of its present countries; the search lists it once,
  // and the places after it move up.
  Gazetteer g = shipped();
  auto found = places::search(g, "Polska");
  ASSERT_TRUE(found) << found.error();
  ASSERT_GE(found->size(), 3u);
  EXPECT_EQ(found->front().id, "country:PL");
  EXPECT_EQ(std::count_if(found->begin(), found->end(), [](const auto& p) { return p.level == "historic"; }), 1);
  EXPECT_TRUE(std::any_of(found->begin(), found->end(), [](const auto& p) { return p.level == "locality"; }));
}

TEST(PlacesShipped, EveryCountryHasItsRowAndEveryPlaceCoordinates) {
  Gazetteer g = shipped();
  auto conn = g.connection();
  ASSERT_TRUE(conn) << conn.error();
  auto missing = db::query_int(*conn,
                               "SELECT count(DISTINCT country_code) FROM places p WHERE NOT EXISTS"
                               " (SELECT 1 FROM places c WHERE c.id='country:'||p.country_code AND c.level='country')");
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, 0);
  auto bad = db::query_int(*conn,
                           "SELECT count(*) FROM places WHERE typeof(longitude) NOT IN ('real','integer')"
                           " OR typeof(latitude) NOT IN ('real','integer') OR abs(latitude)>90 OR abs(longitude)>180");
  ASSERT_TRUE(bad);
  EXPECT_EQ(*bad, 0);
  auto nations = db::query_int(*conn,
                               "SELECT count(*) FROM places WHERE country_code='GB' AND level='region'"
                               " AND admin1_code IN ('ENG','NIR','SCT','WLS')");
  ASSERT_TRUE(nations);
  EXPECT_EQ(*nations, 4);
  // The name index holds the program's own normal form. Lowering a capital I with dot leaves a
  // combining dot, which a second pass would split off; every other form is a fixed point.
  auto stmt = conn->prepare("SELECT DISTINCT normalized FROM place_names");
  ASSERT_TRUE(stmt);
  size_t differing = 0;
  while (true) {
    auto row = stmt->step();
    ASSERT_TRUE(row);
    if (!*row) break;
    std::string form = stmt->text(0);
    if (places::normalize(form) != form && form.find("\u0307") == std::string::npos) ++differing;
  }
  EXPECT_EQ(differing, 0u);
}

TEST(PlacesShipped, MapFilesAgreeWithTheGazetteer) {
  Gazetteer g = shipped();
  auto conn = g.connection();
  ASSERT_TRUE(conn) << conn.error();
  const fs::path maps = fs::path(WENDRAKE_BUILD_DIR) / "maps";

  std::ifstream countries_file(maps / "countries.geojson");
  ASSERT_TRUE(countries_file);
  auto countries = nlohmann::json::parse(countries_file);
  std::set<std::string> codes;
  for (const auto& feature : countries.at("features")) {
    const auto& p = feature.at("properties");
    for (const char* key : {"ISO_A2", "ISO_A3", "NAME", "ADMIN", "CONTINENT"}) {
      EXPECT_TRUE(p.contains(key) && p[key].is_string() && !p[key].get<std::string>().empty())
          << key << " in " << p.dump();
    }
    std::string code = p.at("ISO_A2");
    codes.insert(code);
    if (code == "-99") continue;
    auto rows = db::query_int(*conn, "SELECT count(*) FROM places WHERE id=?1", "country:" + code);
    ASSERT_TRUE(rows);
    EXPECT_EQ(*rows, 1) << "no gazetteer country for the shape " << p.dump();
  }
  for (const char* code : {"FR", "NO", "GB", "US", "DE"}) EXPECT_TRUE(codes.contains(code)) << code;

  std::ifstream admin1_file(maps / "admin1.geojson");
  ASSERT_TRUE(admin1_file);
  auto admin1 = nlohmann::json::parse(admin1_file);
  EXPECT_GT(admin1.at("features").size(), 3000u);

  std::ifstream svg_file(maps / "world.svg");
  std::string svg((std::istreambuf_iterator<char>(svg_file)), std::istreambuf_iterator<char>());
  EXPECT_NE(svg.find(R"(width="800" height="387")"), std::string::npos);
  EXPECT_NE(svg.find(R"(viewBox="0 0 800 387")"), std::string::npos);
}

namespace {

using Ring = std::vector<std::pair<double, double>>;

// Even-odd point in polygon on the flat map, as the map's fill draws it.
bool inside(const std::vector<Ring>& rings, double x, double y) {
  bool in = false;
  for (const auto& ring : rings) {
    for (size_t i = 1; i < ring.size(); ++i) {
      auto [x0, y0] = ring[i - 1];
      auto [x1, y1] = ring[i];
      if ((y0 <= y) != (y1 <= y) && x < x0 + (y - y0) / (y1 - y0) * (x1 - x0)) in = !in;
    }
  }
  return in;
}

double twice_area(const Ring& ring) {
  double sum = 0;
  for (size_t i = 1; i < ring.size(); ++i) {
    sum += ring[i - 1].first * ring[i].second - ring[i].first * ring[i - 1].second;
  }
  return sum;
}

}  // namespace

// The map is flat: a shape that crosses the 180th meridian must be cut there, or its jump is drawn
// as a band across the world (Russia over the Norwegian Sea) and Antarctica leaves the pole bare.
TEST(PlacesShipped, CountryShapesLieFlatOnTheMap) {
  std::ifstream file(fs::path(WENDRAKE_BUILD_DIR) / "maps" / "countries.geojson");
  ASSERT_TRUE(file);
  auto countries = nlohmann::json::parse(file);
  std::map<std::string, std::vector<std::vector<Ring>>> shapes;
  for (const auto& feature : countries.at("features")) {
    const auto& geometry = feature.at("geometry");
    auto polygons = geometry.at("type") == "Polygon" ? nlohmann::json::array({geometry.at("coordinates")})
                                                     : geometry.at("coordinates");
    std::string code = feature.at("properties").at("ISO_A2");
    for (const auto& polygon : polygons) {
      std::vector<Ring> rings;
      for (const auto& points : polygon) {
        Ring ring;
        for (const auto& point : points) ring.emplace_back(point.at(0).get<double>(), point.at(1).get<double>());
        for (size_t i = 1; i < ring.size(); ++i) {
          auto [x0, y0] = ring[i - 1];
          auto [x1, y1] = ring[i];
          EXPECT_TRUE(std::abs(x1 - x0) <= 180 || (y0 == y1 && std::abs(y0) == 90))
              << code << " jumps from " << x0 << "," << y0 << " to " << x1 << "," << y1;
        }
        // Outlines run one way and holes the other, or the map takes a hole for land.
        EXPECT_EQ(twice_area(ring) < 0, rings.empty()) << code << " ring " << rings.size();
        rings.push_back(std::move(ring));
      }
      shapes[code].push_back(std::move(rings));
    }
  }
  auto country_at = [&](double x, double y) {
    std::string found;
    for (const auto& [code, polygons] : shapes) {
      for (const auto& rings : polygons) {
        if (inside(rings, x, y)) found += (found.empty() ? "" : "+") + code;
      }
    }
    return found;
  };
  struct Case {
    double x, y;
    const char* country;
    const char* where;
  };
  for (const Case& c : std::initializer_list<Case>{
           {0, 67.5, "", "Norwegian Sea"},
           {-30, 58, "", "North Atlantic"},
           {-140, 72, "", "Beaufort Sea"},
           {100, 65, "RU", "Siberia"},
           {-176, 67, "RU", "Chukotka, east of the meridian"},
           {175, 66, "RU", "Chukotka, west of the meridian"},
           {178.2, -17.8, "FJ", "Viti Levu"},
           {-179.9, -16.85, "FJ", "Fiji, east of the meridian"},
           {0, -89.5, "AQ", "the South Pole"},
           {120, -80, "AQ", "inland Antarctica"},
           {2.35, 48.85, "FR", "Paris"},
       }) {
    EXPECT_EQ(country_at(c.x, c.y), c.country) << c.where;
  }

  // A country's pin stands on its largest shape: not on an overseas part, nor on a reef that shares
  // its number (Australia's pin was once in the Timor Sea), nor in the neighbour that a bent shape's
  // centre falls in (Vietnam's in Laos). Shapes under a square degree are too coarse to hold it.
  Gazetteer g = shipped();
  auto conn = g.connection();
  ASSERT_TRUE(conn) << conn.error();
  auto stmt = conn->prepare("SELECT country_code, longitude, latitude FROM places WHERE level='country'");
  ASSERT_TRUE(stmt);
  size_t checked = 0;
  while (true) {
    auto row = stmt->step();
    ASSERT_TRUE(row);
    if (!*row) break;
    auto found = shapes.find(stmt->text(0));
    if (found == shapes.end()) continue;
    const std::vector<Ring>* largest = nullptr;
    for (const auto& rings : found->second) {
      if (!largest || std::abs(twice_area(rings[0])) > std::abs(twice_area((*largest)[0]))) largest = &rings;
    }
    if (std::abs(twice_area((*largest)[0])) < 2) continue;
    ++checked;
    EXPECT_TRUE(inside(*largest, stmt->real(1), stmt->real(2)))
        << found->first << " at " << stmt->real(2) << "," << stmt->real(1);
  }
  EXPECT_GT(checked, 150u);
}

TEST(PlacesShipped, TheRunningProgramFindsTheFile) {
  auto found = Gazetteer::from_app();
  ASSERT_TRUE(found) << found.error();
  EXPECT_TRUE(fs::is_regular_file(found->path));
  auto search = places::search(*found, "Oslo");
  ASSERT_TRUE(search) << search.error();
  ASSERT_FALSE(search->empty());
  EXPECT_EQ(search->front().name, "Oslo");
}

}  // namespace
