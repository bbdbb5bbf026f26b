// A generated GEDCOM file of a large, broad tree for the end-to-end tests and the page timing:
// families over many generations, thousands of Zipf-weighted surnames, a few hundred given names,
// birth dates and places for everyone, deaths, marriages and some occupations. The same seed always
// gives the same file.

import { openSync, writeSync, closeSync } from 'node:fs';
import { cpuTicks, residentMemory, webProcessMemory } from './harness.mjs';
import assert from 'node:assert/strict';

// A small seeded generator (mulberry32): fast, and the same on every machine.
export function random(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const SYLLABLES = ['al', 'ben', 'car', 'dor', 'el', 'fen', 'gar', 'hal', 'is', 'jor', 'kel', 'lin', 'mor', 'nor',
  'os', 'per', 'quin', 'ros', 'sel', 'tor', 'ul', 'ver', 'wil', 'yar', 'zen', 'ash', 'brook', 'croft', 'dale', 'ham'];
const ENDINGS = ['', 'son', 'ton', 'ley', 'by', 'ford', 'wick', 'er', 'man', 'well'];
const MALE = ['John', 'William', 'James', 'George', 'Charles', 'Thomas', 'Henry', 'Joseph', 'Edward', 'Robert',
  'Samuel', 'Frederick', 'Arthur', 'Albert', 'Walter', 'Alfred', 'Richard', 'Harry', 'Francis', 'Ernest',
  'Johann', 'Pierre', 'Giovanni', 'Jan', 'Lars', 'Olav', 'Patrick', 'Michael', 'David', 'Peter'];
const FEMALE = ['Mary', 'Elizabeth', 'Sarah', 'Ann', 'Margaret', 'Jane', 'Emma', 'Alice', 'Eliza', 'Ellen',
  'Catherine', 'Martha', 'Hannah', 'Harriet', 'Louisa', 'Emily', 'Charlotte', 'Florence', 'Edith', 'Clara',
  'Maria', 'Marie', 'Giulia', 'Anna', 'Ingrid', 'Karin', 'Bridget', 'Rose', 'Agnes', 'Lucy'];
const MIDDLE = ['', '', '', 'Henry', 'Louise', 'James', 'May', 'Ann', 'John', 'Rose', 'Grace'];
const PLACES = [
  'London, England', 'Leeds, Yorkshire, England', 'Manchester, Lancashire, England', 'Bristol, England',
  'Cork, County Cork, Ireland', 'Dublin, Ireland', 'Hamburg, Germany', 'München, Bayern, Germany',
  'Lyon, France', 'Paris, France', 'Torino, Piemonte, Italy', 'Utrecht, Netherlands', 'Göteborg, Sweden',
  'Bergen, Norway', 'Boston, Massachusetts, USA', 'New York, New York, USA', 'Toronto, Ontario, Canada',
  'Melbourne, Victoria, Australia', 'Kraków, Poland', 'Cardiff, Wales', 'Edinburgh, Scotland',
  'Chicago, Illinois, USA', 'Springfield', 'Richmond', 'Newport', 'Paris', 'York', 'Perth',
];
const MONTHS = ['JAN', 'FEB', 'MAR', 'APR', 'MAY', 'JUN', 'JUL', 'AUG', 'SEP', 'OCT', 'NOV', 'DEC'];
const OCCUPATIONS = ['Farmer', 'Labourer', 'Weaver', 'Blacksmith', 'Carpenter', 'Servant', 'Miner', 'Teacher'];

// Writes the file at `path` with exactly `people` people; answers the number of families.
export function writeLargeGedcom(path, { people: count = 100_000, seed = 15 } = {}) {
  const rnd = random(seed);
  const pick = (n) => Math.floor(rnd() * n);
  const chance = (percent) => rnd() * 100 < percent;

  // Surnames by Zipf's law: the k-th most common is about 1/k as common as the first.
  const surnames = [];
  for (let i = 0; surnames.length < 3000; i++) {
    const a = SYLLABLES[i % SYLLABLES.length];
    const b = SYLLABLES[Math.floor(i / SYLLABLES.length) % SYLLABLES.length];
    const end = ENDINGS[Math.floor(i / (SYLLABLES.length * SYLLABLES.length)) % ENDINGS.length];
    const name = a + b + end;
    surnames.push(name[0].toUpperCase() + name.slice(1));
  }
  const cumulative = [];
  let total = 0;
  for (let k = 1; k <= surnames.length; k++) cumulative.push((total += 1 / k));
  const surname = () => {
    const x = rnd() * total;
    let lo = 0;
    let hi = cumulative.length - 1;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (cumulative[mid] < x) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  };
  const given = (male) => {
    const first = (male ? MALE : FEMALE)[pick(30)];
    const middle = MIDDLE[pick(MIDDLE.length)];
    return middle ? `${first} ${middle}` : first;
  };

  const people = [];
  const families = [];
  const waiting = [];
  let nextWaiting = 0;
  const addPerson = (male, sur, born) => {
    people.push({ male, given: given(male), surname: sur, born, famc: -1, fams: [] });
    return people.length - 1;
  };
  while (people.length < count) {
    const first = nextWaiting < waiting.length ? waiting[nextWaiting++] : addPerson(chance(50), surname(), 1700 + pick(40));
    if (people.length >= count) break;
    const partner = addPerson(!people[first].male, surname(), people[first].born - 5 + pick(11));
    const husband = people[first].male ? first : partner;
    const wife = people[first].male ? partner : first;
    const married = Math.max(people[husband].born, people[wife].born) + 19 + pick(12);
    const family = families.push({ husband, wife, married, children: [] }) - 1;
    people[husband].fams.push(family);
    people[wife].fams.push(family);
    const children = pick(6);
    for (let c = 0; c < children && people.length < count; c++) {
      const child = addPerson(chance(50), people[husband].surname, married + 1 + 2 * c + pick(3));
      people[child].famc = family;
      families[family].children.push(child);
      if (chance(65)) waiting.push(child);
    }
  }

  const fd = openSync(path, 'w');
  let buffer = '';
  const line = (text) => {
    buffer += `${text}\n`;
    if (buffer.length > 1 << 20) {
      writeSync(fd, buffer);
      buffer = '';
    }
  };
  const date = (year) => `${1 + pick(28)} ${MONTHS[pick(12)]} ${year}`;
  line('0 HEAD');
  line('1 SOUR E2E');
  line('1 GEDC');
  line('2 VERS 5.5.1');
  line('2 FORM LINEAGE-LINKED');
  line('1 CHAR UTF-8');
  people.forEach((p, i) => {
    line(`0 @I${i + 1}@ INDI`);
    line(`1 NAME ${p.given} /${surnames[p.surname]}/`);
    line(`1 SEX ${p.male ? 'M' : 'F'}`);
    line('1 BIRT');
    line(`2 DATE ${chance(15) ? `ABT ${p.born}` : date(p.born)}`);
    line(`2 PLAC ${PLACES[pick(PLACES.length)]}`);
    if (p.born < 1930 && chance(70)) {
      line('1 DEAT');
      line(`2 DATE ${date(p.born + 1 + pick(90))}`);
      line(`2 PLAC ${PLACES[pick(PLACES.length)]}`);
    }
    if (chance(35)) line(`1 OCCU ${OCCUPATIONS[pick(OCCUPATIONS.length)]}`);
    if (p.famc >= 0) line(`1 FAMC @F${p.famc + 1}@`);
    for (const f of p.fams) line(`1 FAMS @F${f + 1}@`);
  });
  families.forEach((f, i) => {
    line(`0 @F${i + 1}@ FAM`);
    line(`1 HUSB @I${f.husband + 1}@`);
    line(`1 WIFE @I${f.wife + 1}@`);
    if (chance(85)) {
      line('1 MARR');
      line(`2 DATE ${date(f.married)}`);
      line(`2 PLAC ${PLACES[pick(PLACES.length)]}`);
    }
    for (const child of f.children) line(`1 CHIL @I${child + 1}@`);
  });
  line('0 TRLR');
  writeSync(fd, buffer);
  closeSync(fd);
  return families.length;
}

// Imports the file at `path` as a tree named `name` through the page's own bridge, the way the
// import dialog does, and answers the new tree's id. The import runs longer than one WebDriver
// script may, so the page keeps its outcome and the test polls for it. Given a list as `phases`,
// fills it with each phase of the import's progress and its seconds, as the page saw them arrive
// (the last, "finalizing", runs until the answer), and the number of progress messages.
export async function importThroughPage(app, path, name, { timeoutMs = 600_000, phases = null } = {}) {
  await app.execute((p, n) => {
    window.__largeImport = null;
    const started = performance.now();
    const seen = [];
    let messages = 0;
    const progress = window.wendrakeShell.channel((message) => {
      messages += 1;
      if (seen.at(-1)?.phase !== message?.phase) seen.push({ phase: message?.phase, at: performance.now() - started });
    });
    const done = (outcome) => {
      const end = performance.now() - started;
      outcome.phases = seen.map((s, i) => ({ phase: s.phase, seconds: ((seen[i + 1]?.at ?? end) - s.at) / 1000 }));
      outcome.messages = messages;
      window.__largeImport = outcome;
    };
    window.wendrakeShell.invoke('import_gedcom', { path: p, name: n, onProgress: progress }).then(
      (treeId) => done({ ok: true, treeId }),
      (error) => done({ ok: false, error: String(error?.message ?? error) }),
    );
  }, path, name);
  const outcome = await app.waitFor(() => window.__largeImport, { timeoutMs });
  if (!outcome.ok) throw new Error(`import_gedcom: ${outcome.error}`);
  if (phases) phases.push(...outcome.phases, { phase: 'messages', count: outcome.messages });
  return outcome.treeId;
}

// The phases `importThroughPage` filled in, as one line: "reading 2.1 s, copying 0.3 s, ...".
export function phasesNote(phases) {
  return phases.map((p) => (p.phase === 'messages' ? `${p.count} messages` : `${p.phase} ${p.seconds.toFixed(1)} s`)).join(', ');
}

// Opens the People view of the open tree and waits for its count and first rows: a page of rows at
// the start of the alphabet, not all of them, in name order. Answers the first rows.
export async function openPeopleView(app, { people, timeoutMs = 600_000 }) {
  await app.clickXPath("//nav//button[@aria-label='People']", { timeoutMs: timeoutMs / 2 });
  const shown = await app.waitFor(
    () => {
      const count = document.querySelector('.people-count')?.textContent ?? '';
      const rows = [...document.querySelectorAll('.person-row strong')].map((e) => e.textContent);
      return rows.length > 0 && /^[1-9]/.test(count) ? { count, rows } : null;
    },
    { timeoutMs },
  );
  assert.equal(shown.count, `${people} PEOPLE`);
  assert.ok(shown.rows.length >= 20 && shown.rows.length <= 200, `${shown.rows.length} rows`);
  const sorted = [...shown.rows].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  assert.deepEqual(shown.rows, sorted);
  return shown.rows;
}

// The peak and current resident memory (MB) of the program itself, not of its web processes.
export function programMemory(app) {
  for (const { pid } of app.processes ?? []) {
    const memory = residentMemory(pid, /^Name:\s*wendrake\s*$/m);
    if (memory) return memory;
  }
  return null;
}

// Resident memory (MB) of the program's web processes together, now and at their peak.
export function webMemory(app) {
  let currentMb = 0;
  let peakMb = 0;
  for (const memory of webProcessMemory(app)) {
    currentMb += memory.currentMb;
    peakMb += memory.peakMb;
  }
  return { currentMb, peakMb };
}


// Waits until the page has opened the tree it opens at start, if any, and the program has gone quiet
// (under a tenth of a processor for a whole second), so that a timing does not share the machine
// with the page's own opening and drawing, nor a screenshot catch a view still being drawn. Gives
// up waiting for quiet after `timeoutMs`. A page that has moved on from the tree (`opened`) only
// waits for quiet.
export async function settle(app, { timeoutMs = 120_000, opened = false } = {}) {
  const last = opened ? null : await app.invoke('get_last_opened_tree');
  if (last?.ok && last.value) {
    await app.waitFor(() => !!document.querySelector('.tree-node'), { timeoutMs });
  }
  const deadline = Date.now() + timeoutMs;
  let quiet = 0;
  let before = cpuTicks(app);
  while (quiet < 4 && Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 250));
    const now = cpuTicks(app);
    // 100 ticks a second: a tenth of a processor over a quarter of a second is 2.5 ticks.
    quiet = now - before <= 2 ? quiet + 1 : 0;
    before = now;
  }
}
