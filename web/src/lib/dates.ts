// Reading free-text dates as years, the page's side of the program's one date reader: the same
// rules, held to the same table of real date texts (tests/fixtures/date-texts), so that a date the
// canvas shows as 44 BC is the one Review reads as 44 BC. Only years are read; a month only where it
// decides the year (Hebrew and French republican dates).

/** What a date text allows. Years are astronomical: 1 BC is 0, 2 BC is -1. */
export interface DateReading {
  /** Earliest year the date allows; null when open below. */
  lower: number | null;
  /** Latest year; null when open above. */
  upper: number | null;
  /** The year the text names first (a range's start). */
  first: number;
  /** The year it names last (a range's end). */
  last: number;
}

/** A year as people write it: "1850", or "44 BC" for the astronomical year -43. */
export function yearText(year: number): string {
  return year >= 1 ? String(year) : `${1 - year} BC`;
}

const aboutWords = new Set([
  "ABT",
  "ABOUT",
  "AB",
  "CIRCA",
  "CA",
  "C",
  "CIR",
  "CAL",
  "CALC",
  "CALCULATED",
  "EST",
  "ESTD",
  "ESTIMATED",
  "APPROX",
  "APPROXIMATELY",
  "AROUND",
  "UM",
  "ETWA",
  "CIRKA",
  "OMKRING",
  "OMSTREEKS",
  "ROND",
  "ENVIRON",
  "VERS",
  "HACIA",
  "CERCA",
  "OKOLO",
  "KOLEM",
]);
const beforeWords = new Set([
  "BEF",
  "BEFORE",
  "PRE",
  "PRIOR",
  "VOR",
  "VOOR",
  "AVANT",
  "FöRE",
  "FÖRE",
  "FøR",
  "FØR",
  "INNAN",
  "ANTES",
  "PRIMA",
  "PRZED",
  "PřED",
  "PŘED",
  "ANTE",
]);
const afterWords = new Set([
  "AFT",
  "AFTER",
  "POST",
  "NACH",
  "NA",
  "APRES",
  "APRèS",
  "APRÈS",
  "EFTER",
  "ETTER",
  "DESPUES",
  "DESPUéS",
  "DESPUÉS",
  "DOPO",
  "PO",
]);
const bcMarks = new Set([
  "BC",
  "BCE",
  "VCHR",
  "VORCHR",
  "VORCHRISTUS",
  "VUZ",
  "AVJC",
  "AVANTJC",
  "FKR",
  "FøRKR",
  "FØRKR",
  "AC",
  "PNE",
  "ANE",
  "PřNL",
  "PŘNL",
]);
const adMarks = new Set(["AD", "CE", "NCHR", "NACHCHR", "APJC", "EKR", "DC", "NE"]);
const rangeSeparators = new Map<string, string[]>([
  ["BET", ["AND", "&"]],
  ["BETWEEN", ["AND", "&"]],
  ["BTW", ["AND", "&"]],
  ["BETW", ["AND", "&"]],
  ["FROM", ["TO"]],
  ["ZWISCHEN", ["UND"]],
  ["VON", ["BIS"]],
  ["TUSSEN", ["EN"]],
  ["VAN", ["TOT"]],
  ["ENTRE", ["ET", "Y", "E"]],
  ["MELLAN", ["OCH"]],
  ["MELLOM", ["OG"]],
  ["MELLEM", ["OG"]],
  ["FRA", ["TIL", "E"]],
]);
const hebrewMonths = ["TSH", "CSH", "KSL", "TVT", "SHV", "ADR", "ADS", "NSN", "IYR", "SVN", "TMZ", "AAV", "ELL"];
const frenchMonths = ["VEND", "BRUM", "FRIM", "NIVO", "PLUV", "VENT", "GERM", "FLOR", "PRAI", "MESS", "THER", "FRUC", "COMP"];

type Calendar = "gregorian" | "julian" | "hebrew" | "french";

function calendarNamed(name: string): Calendar | null {
  if (name === "GREGORIAN") return "gregorian";
  if (name === "JULIAN") return "julian";
  if (name === "HEBREW") return "hebrew";
  if (name === "FRENCH R" || name === "FRENCH_R") return "french";
  return null;
}

const isDigit = (c: string | undefined) => c !== undefined && c >= "0" && c <= "9";
// Letters after upper-casing: A to Z and every character outside ASCII but the dashes and the
// typographic apostrophe.
const isLetter = (c: string | undefined) =>
  c !== undefined && ((c >= "A" && c <= "Z") || (c.charCodeAt(0) >= 0x80 && !isDash(c) && c !== "\u2019"));
const isDash = (c: string | undefined) => c === "-" || c === "\u2013" || c === "\u2014";
const isApostrophe = (c: string | undefined) => c === "'" || c === "\u2019";

function trimSpaces(t: string): string {
  return t.replace(/^ +| +$/g, "");
}

/** The text as the reader works on it: ASCII letters upper-cased, white space runs one space; a
 *  bracketed phrase reads as the phrase, other bracketed parts are left out unless they are an
 *  alternative ("(or 1282)"). */
function prepared(text: string): string {
  let spaced = "";
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (text.startsWith("&#39;", i)) {
      spaced += "'";
      i += 4;
    } else if (/\s/u.test(c)) {
      spaced += " ";
    } else {
      spaced += c >= "a" && c <= "z" ? c.toUpperCase() : c;
    }
  }
  const body = trimSpaces(spaced);
  let kept = "";
  if (body.startsWith("(")) {
    const close = body.lastIndexOf(")");
    kept = close < 0 ? body.slice(1) : body.slice(1, close);
  } else {
    let depth = 0;
    let keep = false;
    for (let i = 0; i < body.length; i++) {
      const c = body[i];
      if (c === "(") {
        if (depth++ === 0) {
          const inside = trimSpaces(body.slice(i + 1));
          keep = inside.startsWith("OR ") || inside.startsWith("OR'") || inside === "OR";
          kept += " ";
        }
      } else if (c === ")" && depth > 0) {
        depth--;
        kept += " ";
      } else if (depth === 0 || keep) {
        kept += c;
      }
    }
  }
  return kept.replace(/ +/g, " ").trim();
}

/** The first word of a text (a full stop after it skipped) and what follows it. */
function firstWord(t: string): [string, string] {
  let end = 0;
  while (end < t.length && isLetter(t[end])) end++;
  let rest = t.slice(end);
  while (rest.startsWith(".") || rest.startsWith(" ")) rest = rest.slice(1);
  return [t.slice(0, end), rest];
}

function findWord(t: string, word: string): number {
  for (let at = t.indexOf(word); at >= 0; at = t.indexOf(word, at + 1)) {
    const openBefore = at === 0 || !isLetter(t[at - 1]);
    const openAfter = at + word.length === t.length || !isLetter(t[at + word.length]);
    if (openBefore && openAfter) return at;
  }
  return -1;
}

type Kind = "number" | "word" | "slash" | "colon" | "dash" | "other";
interface Token {
  kind: Kind;
  spaced: boolean;
  at: number;
  text: string;
}

function tokenize(t: string): Token[] {
  const out: Token[] = [];
  let spaced = true;
  for (let i = 0; i < t.length;) {
    const c = t[i];
    if (c === " " || c === ".") {
      spaced = true;
      i++;
      continue;
    }
    let kind: Kind = "other";
    let end = i + 1;
    if (isDigit(c)) {
      kind = "number";
      while (isDigit(t[end])) end++;
    } else if (isDash(c)) {
      kind = "dash";
    } else if (isApostrophe(c)) {
      kind = "other";
    } else if (isLetter(c)) {
      kind = "word";
      while (isLetter(t[end])) end++;
    } else if (c === "/") {
      kind = "slash";
    } else if (c === ":") {
      kind = "colon";
    }
    out.push({ kind, spaced, at: i, text: t.slice(i, end) });
    spaced = false;
    i = end;
  }
  return out;
}

/** -1 for a year marked before Christ, 1 for one marked after, 0 for none. */
function eraOf(tokens: Token[], i: number): number {
  let mark = "";
  for (let j = i + 1; j < tokens.length && j < i + 6; j++) {
    if (tokens[j].kind === "dash") continue;
    if (tokens[j].kind !== "word") break;
    mark += tokens[j].text;
    if (bcMarks.has(mark)) return -1;
    if (adMarks.has(mark)) return 1;
  }
  if (i >= 1 && tokens[i - 1].text === "AD") return 1;
  if (i >= 2 && tokens[i - 2].text === "A" && tokens[i - 1].text === "D") return 1;
  return 0;
}

function eraHint(t: string): number {
  const tokens = tokenize(t);
  let bc = false;
  let ad = false;
  tokens.forEach((token, i) => {
    if (token.kind !== "number") return;
    const era = eraOf(tokens, i);
    bc ||= era < 0;
    ad ||= era > 0;
  });
  return bc === ad ? 0 : bc ? -1 : 1;
}

const hasDigit = (t: string) => /[0-9]/.test(t);

function dayAlone(t: string): boolean {
  const bare = trimSpaces(t).replace(/[. ]+$/, "");
  return bare.length > 0 && bare.length <= 2 && /^[0-9]+$/.test(bare);
}

interface Reading extends DateReading {
  label: string;
}

type SpanKind = "year" | "dual" | "spread" | "calendar";
interface Span {
  kind: SpanKind;
  lo: number;
  hi: number;
  yearToken: number;
}

type Qualifier = "none" | "about" | "before" | "after" | "by";

/** The months as GEDCOM writes them, upper-cased as the reader's tokens are. */
const gedcomMonths = ["JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"];

function qualifierOf(word: string): Qualifier {
  if (beforeWords.has(word) || word.startsWith("BEF")) return "before";
  if (afterWords.has(word) || word.startsWith("AFT")) return "after";
  if (aboutWords.has(word) || word.startsWith("ABT")) return "about";
  if (word === "BY") return "by";
  return "none";
}

const maxParts = 16;

class Reader {
  private parts = 0;

  constructor(private readonly era: number) {}

  read(text: string, calendar: Calendar): Reading | null {
    let t = trimSpaces(text);
    while (t.startsWith("@#D")) {
      const close = t.indexOf("@", 3);
      if (close < 0) return null;
      const named = calendarNamed(t.slice(3, close));
      if (!named) return null;
      calendar = named;
      t = trimSpaces(t.slice(close + 1));
    }
    if (t === "" || t === "UNKNOWN") return null;

    let [word, rest] = firstWord(t);
    if (aboutWords.has(word)) {
      const [next, after] = firstWord(rest);
      if (rangeSeparators.has(next)) {
        t = rest;
        word = next;
        rest = after;
      }
    }
    const separators = rangeSeparators.get(word);
    if (separators) {
      for (const separator of separators) {
        const at = findWord(rest, separator);
        if (at < 0) continue;
        if (++this.parts > maxParts) return null;
        const leftEnd = t.length - rest.length + at;
        const from = this.read(withoutOpenings(t.slice(0, leftEnd), word), calendar);
        if (!from) return null;
        const to = this.read(rest.slice(at + separator.length), calendar);
        if (!to) return null;
        return this.joined(from, to);
      }
      return this.dashRange(rest, calendar) ?? yearsApart(rest, calendar) ?? this.single(t, calendar);
    }

    const open = this.openRange(t, calendar);
    if (open) return open;
    const either = this.alternatives(t, calendar);
    if (either.found) return either.reading;
    const to = findWord(t, "TO");
    if (to > 0) {
      const from = this.single(t.slice(0, to), calendar);
      const end = from ? this.single(t.slice(to + 2), calendar) : null;
      if (from && end) return this.joined(from, end);
    }
    return this.dashRange(t, calendar) ?? this.single(t, calendar);
  }

  private joined(from: Reading, to: Reading): Reading {
    const out: Reading = {
      label: `range interpreted as ${from.label}\u2013${to.label}`,
      lower: from.lower,
      upper: to.upper,
      first: from.first,
      last: to.last,
    };
    // Years before Christ count down: "18 to 26 BC" runs from 26 BC to 18 BC.
    if (this.era < 0 && from.lower !== null && to.upper !== null && from.lower > to.upper) {
      out.lower = to.lower;
      out.upper = from.upper;
    }
    return out;
  }

  private alternatives(t: string, calendar: Calendar): { found: boolean; reading: Reading | null } {
    const pieces: string[] = [];
    let strict = false;
    let start = 0;
    for (let i = 0; i < t.length; i++) {
      let skip = 0;
      if (t[i] === "?") {
        skip = 1;
      } else if (t[i] === ";") {
        skip = 1;
        strict = true;
      } else if (t[i] === " ") {
        for (const word of ["OR", "ODER", "OU", "ELLER", "AND", "&"]) {
          if (t.startsWith(word, i + 1) && (i + 1 + word.length === t.length || t[i + 1 + word.length] === " ")) {
            skip = word.length + 1;
            strict = true;
            break;
          }
        }
      }
      if (skip === 0) continue;
      pieces.push(t.slice(start, i));
      i += skip - 1;
      start = i + 1;
    }
    let commas = false;
    if (pieces.length === 0) {
      for (let at = t.indexOf(","); at >= 0; at = t.indexOf(",", at + 1)) {
        pieces.push(t.slice(start, at));
        start = at + 1;
      }
      if (pieces.length === 0) return { found: false, reading: null };
      commas = true;
    }
    pieces.push(t.slice(Math.min(start, t.length)));

    const readings: Reading[] = [];
    for (const piece of pieces) {
      if (!hasDigit(piece)) continue;
      if (++this.parts > maxParts) return { found: true, reading: null };
      const reading = this.read(piece, calendar);
      if (reading) {
        readings.push(reading);
      } else if (!commas && (strict || this.era !== 0 || !dayAlone(piece))) {
        return { found: true, reading: null };
      }
    }
    if (commas && readings.length < 2) return { found: false, reading: null };
    if (readings.length === 0) return { found: true, reading: null };
    if (readings.length === 1) return { found: true, reading: readings[0] };
    let low: Reading | null = null;
    let high: Reading | null = null;
    let openBelow = false;
    let openAbove = false;
    for (const r of readings) {
      if (r.lower === null) openBelow = true;
      if (r.upper === null) openAbove = true;
      if (r.lower !== null && (!low || r.lower < low.lower!)) low = r;
      if (r.upper !== null && (!high || r.upper > high.upper!)) high = r;
    }
    const from = openBelow ? readings.find((r) => r.lower === null)! : low!;
    const to = openAbove ? readings.find((r) => r.upper === null)! : high!;
    return {
      found: true,
      reading: {
        label: from === to ? from.label : `range interpreted as ${from.label}\u2013${to.label}`,
        lower: openBelow ? null : from.lower,
        upper: openAbove ? null : to.upper,
        first: readings[0].first,
        last: readings[readings.length - 1].last,
      },
    };
  }

  /** "1750-?": from that year on, its end unknown; "?-1750": up to it. */
  private openRange(t: string, calendar: Calendar): Reading | null {
    for (let i = 0; i < t.length; i++) {
      if (!isDash(t[i])) continue;
      const left = t.slice(0, i);
      const right = t.slice(i + 1);
      if (trimSpaces(right) === "?") {
        const from = this.single(left, calendar);
        if (!from || from.lower === null) return null;
        return { ...from, label: `${yearText(from.first)} or later`, upper: null };
      }
      if (trimSpaces(left) === "?") {
        const to = this.single(right, calendar);
        if (!to || to.upper === null) return null;
        return { ...to, label: `by ${yearText(to.last)}`, lower: null };
      }
    }
    return null;
  }

  private dashRange(t: string, calendar: Calendar): Reading | null {
    let tried = 0;
    for (let i = 0; i < t.length && tried < 8; i++) {
      if (!isDash(t[i])) continue;
      tried++;
      const left = trimSpaces(t.slice(0, i));
      const right = trimSpaces(t.slice(i + 1));
      if (left === "" || right === "") continue;
      const to = this.single(right, calendar);
      if (!to) continue;
      const from = this.single(left, calendar);
      if (!from) continue;
      return this.joined(from, to);
    }
    return null;
  }

  private single(text: string, calendar: Calendar): Reading | null {
    let t = trimSpaces(text);
    const escape = t.indexOf("@#D");
    if (escape >= 0) {
      const close = t.indexOf("@", escape + 3);
      if (close < 0) return null;
      const named = calendarNamed(t.slice(escape + 3, close));
      if (!named) return null;
      calendar = named;
      t = trimSpaces(`${t.slice(0, escape)} ${t.slice(close + 1)}`);
    }
    const tokens = tokenize(t);
    let firstToken = 0;
    if (tokens.length > 0 && tokens[0].kind === "word") {
      let named = calendarNamed(tokens[0].text);
      if (tokens[0].text === "FRENCH" && tokens.length > 2 && tokens[1].text === "_" && tokens[2].text === "R") {
        named = "french";
        firstToken = 2;
      }
      if (named) {
        calendar = named;
        firstToken = Math.max(firstToken, 1);
      }
    }
    const span =
      calendar === "hebrew"
        ? hebrewSpan(tokens, firstToken)
        : calendar === "french"
          ? frenchSpan(tokens, firstToken)
          : this.commonEraSpan(t, tokens, firstToken);
    if (!span) return null;

    let qualifier: Qualifier = "none";
    let aboutToo = false;
    for (let i = firstToken; i < span.yearToken; i++) {
      if (tokens[i].kind !== "word") continue;
      const q = qualifierOf(tokens[i].text);
      if (qualifier === "none") qualifier = q;
      else if (q === "about") aboutToo = true;
    }
    const yearAt = span.yearToken;
    // "1593CA": "about" written onto the year's end, the date's last word.
    const glued = tokens[yearAt + 1];
    if (qualifier === "none" && yearAt + 2 === tokens.length && !glued.spaced && glued.kind === "word") {
      if (aboutWords.has(glued.text)) qualifier = "about";
    }
    // "ABT -1699": a sign before the year says something this reader cannot tell.
    if (yearAt > 0 && !tokens[yearAt].spaced && tokens[yearAt - 1].kind === "dash") {
      if (yearAt === 1 || tokens[yearAt - 1].spaced) return null;
    }
    if (qualifier === "none" && yearAt > 0 && !tokens[yearAt].spaced) {
      const next = tokens[yearAt + 1];
      const closed = next !== undefined && !next.spaced && (next.text === ">" || next.text === "<");
      if (tokens[yearAt - 1].text === "<" && !closed) qualifier = "before";
      if (tokens[yearAt - 1].text === ">" && !closed) qualifier = "after";
    }
    const after = tokens[yearAt + 1];
    const orLater = after !== undefined && !after.spaced && after.text === "+";

    const { lo, hi, kind } = span;
    const named = yearText(lo);
    // "BEF 29 MAR 1762" and "AFT 5 DEC 1900" allow their own year: only a bare year, or the first or
    // last day of it, leaves it out.
    let month = 0;
    let day = 0;
    if (kind === "year" && yearAt > 0 && tokens[yearAt - 1].kind === "word") {
      month = gedcomMonths.indexOf(tokens[yearAt - 1].text) + 1;
      const dayToken = tokens[yearAt - 2];
      if (month > 0 && yearAt > 1 && dayToken.kind === "number" && dayToken.text.length <= 2) day = Number(dayToken.text);
    }
    const yearBeforeToo = month > 0 && !(month === 1 && day <= 1);
    const yearAfterToo = month > 0 && !(month === 12 && (day === 0 || day === 31));
    const out: Reading = { label: "", lower: null, upper: null, first: lo, last: hi };
    if (qualifier === "before") {
      out.label = `before ${named}`;
      out.upper = kind === "calendar" || yearBeforeToo ? lo : lo - 1;
    } else if (qualifier === "by") {
      out.label = `by ${named}`;
      out.upper = hi + (aboutToo ? 5 : 0);
    } else if (qualifier === "after") {
      out.label = `after ${named}`;
      out.lower = kind === "calendar" ? hi : yearAfterToo ? lo : (kind === "spread" ? hi : lo) + 1;
    } else if (qualifier === "about") {
      out.label = `estimated around ${named}`;
      out.lower = lo - 5;
      out.upper = hi + 5;
    } else {
      out.lower = lo;
      out.upper = hi;
      if (kind === "dual") out.label = `historical dual year ${named}/${String(hi % 100).padStart(2, "0")}`;
      else if (lo === hi) out.label = `recorded year ${named}`;
      else out.label = `range interpreted as recorded year ${named}\u2013recorded year ${yearText(hi)}`;
    }
    if (orLater && qualifier !== "before" && qualifier !== "by") {
      out.label = `${named} or later`;
      out.upper = null;
    }
    return out;
  }

  private commonEraSpan(t: string, tokens: Token[], firstToken: number): Span | null {
    const n = tokens.length;
    const isNumber = (i: number) => i < n && tokens[i].kind === "number";
    const joinedTo = (i: number, kind: Kind) => i < n && tokens[i].kind === kind && !tokens[i].spaced;
    const eraYear = (i: number, era: number): Span | null => {
      if (tokens[i].text.length > 4) return null;
      const value = Number(tokens[i].text);
      if (value === 0) return null;
      const year = era < 0 ? 1 - value : value;
      return { kind: "year", lo: year, hi: year, yearToken: i };
    };

    for (let i = firstToken; i < n; i++) {
      if (!isNumber(i)) continue;
      const era = eraOf(tokens, i);
      if (era !== 0) return eraYear(i, era);
    }
    if (this.era !== 0) {
      for (let i = n - 1; i >= firstToken; i--) {
        if (isNumber(i)) return eraYear(i, this.era);
      }
      return null;
    }

    for (let i = firstToken; i + 2 < n; i++) {
      if (
        !isNumber(i) ||
        tokens[i].text.length !== 4 ||
        !joinedTo(i + 1, "slash") ||
        !joinedTo(i + 2, "number") ||
        joinedTo(i + 3, "slash")
      ) {
        continue;
      }
      const f = Number(tokens[i].text);
      const suffix = tokens[i + 2].text;
      if (f < 100 || f > 2200) continue;
      if (suffix.length === 4) {
        const g = Number(suffix);
        if (g === f + 1) return { kind: "dual", lo: f, hi: g, yearToken: i };
        if (g > f && g <= 2200) return { kind: "spread", lo: f, hi: g, yearToken: i };
        return null;
      }
      if (suffix.length <= 2) {
        const scale = suffix.length === 1 ? 10 : 100;
        let g = f - (f % scale) + Number(suffix);
        if (g < f) g += scale;
        if (g === f + 1) return { kind: "dual", lo: f, hi: g, yearToken: i };
      }
    }

    for (let i = firstToken; i < n; i++) {
      if (!isNumber(i) || tokens[i].text.length !== 4) continue;
      const year = Number(tokens[i].text);
      if (year < 100 || year > 2200) continue;
      let after = t.slice(tokens[i].at + 4);
      if (isApostrophe(after[0])) after = after.slice(1);
      if (after.startsWith("S") && !isLetter(after[1]) && year % 10 === 0) {
        return { kind: "spread", lo: year, hi: year + (year % 100 === 0 ? 99 : 9), yearToken: i };
      }
      // "18 AUG 1822-23", "1850-51": the next year cut to its last digits. After a bare year, two
      // digits up to 12 are its month ("1997-03").
      if (joinedTo(i + 1, "dash") && joinedTo(i + 2, "number") && i + 3 >= n && tokens[i + 2].text.length === 2) {
        const cut = Number(tokens[i + 2].text);
        const dated = tokens.slice(firstToken, i).some((token) => token.kind === "word");
        let next = year - (year % 100) + cut;
        if (next < year) next += 100;
        if ((dated || cut > 12) && next > year) return { kind: "spread", lo: year, hi: next, yearToken: i };
      }
      // Two dates in one text, written one after the other ("29 JUN 1953 30 APR 1949"): either.
      let lo = year;
      let hi = year;
      for (let j = i + 1; j < n; j++) {
        if (!isNumber(j) || tokens[j].text.length !== 4) continue;
        const other = Number(tokens[j].text);
        if (other < 100 || other > 2200) continue;
        lo = Math.min(lo, other);
        hi = Math.max(hi, other);
      }
      if (lo !== year || hi !== year) return { kind: "spread", lo, hi, yearToken: i };
      return { kind: "year", lo: year, hi: year, yearToken: i };
    }

    for (let i = firstToken; i < n; i++) {
      if (!isNumber(i) || tokens[i].text.length !== 3) continue;
      const joinedBefore = i > 0 && !tokens[i].spaced && (tokens[i - 1].kind === "slash" || tokens[i - 1].kind === "colon");
      const joinedAfter = joinedTo(i + 1, "slash") || joinedTo(i + 1, "colon");
      const year = Number(tokens[i].text);
      if (joinedBefore || joinedAfter || year < 100) continue;
      return { kind: "year", lo: year, hi: year, yearToken: i };
    }
    return null;
  }
}

function withoutOpenings(text: string, opening: string): string {
  let t = text;
  const strip = (word: string) => {
    for (;;) {
      const [first, rest] = firstWord(trimSpaces(t));
      if (first !== word) return;
      t = rest;
    }
  };
  if (opening !== "BET" && opening !== "BETWEEN" && opening !== "FROM") strip(opening);
  strip("BET");
  strip("BETWEEN");
  strip("FROM");
  return t;
}

function yearsApart(t: string, calendar: Calendar): Reading | null {
  if (calendar !== "gregorian" && calendar !== "julian") return null;
  const years = tokenize(t)
    .filter((token) => token.kind === "number" && token.text.length === 4)
    .map((token) => Number(token.text))
    .filter((year) => year >= 100 && year <= 2200);
  if (years.length < 2) return null;
  const [from, to] = [years[0], years[years.length - 1]];
  return {
    label: `range interpreted as recorded year ${from}\u2013recorded year ${to}`,
    lower: from,
    upper: to,
    first: from,
    last: to,
  };
}

function yearAndMonth(tokens: Token[], firstToken: number, months: string[]): [number, number] | null {
  let year = -1;
  let month = -1;
  for (let i = firstToken; i < tokens.length; i++) {
    if (tokens[i].kind === "number") year = i;
    if (tokens[i].kind === "word" && month < 0) month = months.indexOf(tokens[i].text);
  }
  if (year < 0 || tokens[year].text.length > 4) return null;
  return [year, month];
}

// A Hebrew year begins in September or October: Tishri to Kislev fall in the first of its two
// Gregorian years, Tevet in either, the rest in the second.
function hebrewSpan(tokens: Token[], firstToken: number): Span | null {
  const found = yearAndMonth(tokens, firstToken, hebrewMonths);
  if (!found) return null;
  const year = Number(tokens[found[0]].text);
  if (year === 0) return null;
  return calendarSpan(year - 3761, found);
}

// The French republican year N began in September of 1791 + N.
function frenchSpan(tokens: Token[], firstToken: number): Span | null {
  const found = yearAndMonth(tokens, firstToken, frenchMonths);
  if (!found) return null;
  const year = Number(tokens[found[0]].text);
  if (year < 1 || year > 99) return null;
  return calendarSpan(1791 + year, found);
}

function calendarSpan(start: number, [yearToken, month]: [number, number]): Span {
  if (month < 0 || month === 3) return { kind: "calendar", lo: start, hi: start + 1, yearToken };
  const year = month < 3 ? start : start + 1;
  return { kind: "calendar", lo: year, hi: year, yearToken };
}

/** Reads a date text as the program's reader does: GEDCOM qualifiers, ranges and alternatives,
 *  calendar escapes, BC and AD however written, dual years, decades, bracketed phrases. Null when
 *  it cannot surely read a year, never some other year. */
export function readDate(text: string | null | undefined): (DateReading & { label: string }) | null {
  if (!text) return null;
  const t = prepared(text);
  // A year cut to its last digits ("abt. 1276 (or '82)") cannot be read.
  if (/['\u2019][0-9]/.test(t)) return null;
  return new Reader(eraHint(t)).read(t, "gregorian");
}
