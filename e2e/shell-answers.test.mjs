// End-to-end: large answers reach the page in parts (whole-tree listings while they are still
// written), each taken once by the page script's own call, with the same values as the reply
// message carries, and nobody gets an answer twice or by guessing.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startApp } from './harness.mjs';
import { writeLargeGedcom, importThroughPage } from './large-tree.mjs';

// Enough people that the list of them and the tree's core come in more than one part.
const PEOPLE = 6000;

// Names a scanner of JSON text could trip on: quotes, backslashes (one ending a surname), brackets
// and commas, non-ASCII text and characters beyond the BMP; and a part of each
// that tells its person apart.
const TRICKY = [
  ['Zoë "Ted" \\ /Ünal\\/', 'Ünal\\'],
  ['😀 Ann /Smith, [Jr]/', 'Smith, [Jr]'],
  ['𝔄lbert },{ /Ó Súilleabháin/', '𝔄lbert },{'],
  ['Sn☃w \\" /Ng/', 'Sn☃w \\"'],
];

test('a large answer is taken once, whole, and only by its token', async () => {
  const app = await startApp();
  try {
    const file = join(app.dataHome, 'answers.ged');
    writeLargeGedcom(file, { people: PEOPLE });
    const extra = TRICKY.map(([name], i) => `0 @T${i}@ INDI\n1 NAME ${name}\n1 SEX F\n`).join('');
    writeFileSync(file, readFileSync(file, 'utf8').replace('0 TRLR', `${extra}0 TRLR`));
    const treeId = await importThroughPage(app, file, 'Answers', { timeoutMs: 120_000 });

    // The views' way: invoke answers the parsed list, non-ASCII text intact, equal to what the
    // small per-person answers (which still ride the reply message) say.
    const listed = await app.executeAsync(async (id, marks) => {
      const people = await window.wendrakeShell.invoke('list_people', { treeId: id, search: null });
      const picks = people.filter((p) => p.facts.some((f) => /[^\p{ASCII}]/u.test(f.place))).slice(0, 3);
      for (const [, mark] of marks) picks.push(...people.filter((p) => JSON.stringify(p).includes(JSON.stringify(mark).slice(1, -1))));
      const single = await Promise.all(picks.map((p) => window.wendrakeShell.invoke('get_person', { treeId: id, personId: p.id })));
      const core = await window.wendrakeShell.invoke('load_tree_core', { treeId: id });
      const inCore = new Map(core.people.map((p) => [p.id, JSON.stringify(p)]));
      return {
        count: people.length, picks, single, coreKeys: Object.keys(core), coreCount: core.people.length,
        coreTricky: picks.slice(3).map((p) => inCore.get(p.id) ?? ''),
        coreRelationships: core.relationships.length,
      };
    }, treeId, TRICKY);
    assert.equal(listed.ok, true, JSON.stringify(listed.error));
    const l = listed.value;
    assert.equal(l.count, PEOPLE + TRICKY.length);
    assert.equal(l.picks.length, 3 + TRICKY.length, JSON.stringify(l.picks.slice(3)));
    assert.deepEqual(l.picks, l.single);
    // The tree's core (an object whose lists come apart from it) keeps its keys in order and every person.
    assert.deepEqual(l.coreKeys.slice(0, 2), ['people', 'relationships']);
    assert.equal(l.coreCount, PEOPLE + TRICKY.length);
    assert.ok(l.coreRelationships > 1000);
    TRICKY.forEach(([, mark], i) => {
      assert.ok(l.coreTricky[i].includes(JSON.stringify(mark).slice(1, -1)), mark);
    });

    // A caller may be handed a streamed listing's runs as they are read: in order, before the answer,
    // each its own copy, together the answer's leading items. A promise it answers for a run holds
    // the rest (and every other answer) until it settles.
    const handed = await app.executeAsync(async (id) => {
      const runs = [];
      let answered = false;
      let heldBack = null;
      const people = await window.wendrakeShell.invoke('list_people', { treeId: id, search: null }, (member, items) => {
        runs.push({ member, items, before: !answered, length: items.length });
        if (runs.length > 1) return undefined;
        return new Promise((release) => setTimeout(() => {
          heldBack = !answered && runs.length === 1;
          release();
        }, 50));
      });
      answered = true;
      const leading = runs.flatMap((r) => r.items);
      return {
        runs: runs.length, members: [...new Set(runs.map((r) => r.member))], heldBack,
        before: runs.every((r) => r.before), kept: runs.every((r) => r.items.length === r.length),
        prefix: leading.length > 0 && leading.length < people.length && leading.every((p, i) => p === people[i]),
      };
    }, treeId);
    assert.equal(handed.ok, true, JSON.stringify(handed.error));
    assert.ok(handed.value.runs >= 1, JSON.stringify(handed.value));
    assert.deepEqual(handed.value, { ...handed.value, members: [''], heldBack: true, before: true, kept: true, prefix: true });

    // Every person as both listings give them equals that person fetched alone (the list in full,
    // the tree's core in summary form), whichever way the listings travelled.
    await app.session('POST', '/timeouts', { script: 300_000 });
    const compared = await app.executeAsync(async (id) => {
      const invoke = window.wendrakeShell.invoke;
      const people = await invoke('list_people', { treeId: id, search: null });
      const core = await invoke('load_tree_core', { treeId: id });
      const single = [];
      for (let i = 0; i < people.length; i += 64) {
        single.push(...await Promise.all(people.slice(i, i + 64).map((p) => invoke('get_person', { treeId: id, personId: p.id }))));
      }
      // The summary of a person: no variants or notes, and only the first birth and death dates.
      const summary = (person) => {
        const facts = [];
        for (const kind of ['birth', 'death']) {
          const dates = person.facts.filter((f) => f.kind === kind).map((f) => f.dateText).sort();
          if (dates.length > 0) {
            facts.push({ id: '', personId: person.id, kind, dateText: dates[0], place: '', detail: '', provenance: '', sourceId: null });
          }
        }
        return {
          id: person.id, name: person.name, variants: [], notes: '', livingStatus: person.livingStatus, sex: person.sex,
          version: person.version, preferredBirthFactId: person.preferredBirthFactId, facts,
        };
      };
      const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
      const listedDiffer = people.filter((p, i) => !same(p, single[i]));
      const coreDiffer = core.people.filter((p, i) => !same(p, summary(single[i])));
      const byId = (a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
      const relationships = await invoke('list_relationships', { treeId: id });
      return {
        count: people.length, coreCount: core.people.length,
        listedDiffer: listedDiffer.length, firstListed: listedDiffer[0] ?? null,
        coreDiffer: coreDiffer.length, firstCore: coreDiffer[0] ?? null,
        relationshipsSame: same([...core.relationships].sort(byId), [...relationships].sort(byId)),
      };
    }, treeId);
    assert.equal(compared.ok, true, JSON.stringify(compared.error));
    const c = compared.value;
    assert.equal(c.count, PEOPLE + TRICKY.length);
    assert.equal(c.coreCount, c.count);
    assert.equal(c.listedDiffer, 0, JSON.stringify(c.firstListed));
    assert.equal(c.coreDiffer, 0, JSON.stringify(c.firstCore));
    assert.equal(c.relationshipsSame, true);

    // Underneath: the reply names a token; each part, a run of the list's items, is handed out once,
    // by the page script's own call, and by nothing else. A listing that streams names its token
    // at once and ends with the rest of its answer; one that does not says how many parts it has.
    for (const command of ['list_people', 'load_tree_core']) {
      const probe = await app.executeAsync(async (id, c) => {
        // The shell's reply comes as the rejection's message (an empty one: no part), as the page
        // script reads it.
        const post = (message) => window.webkit.messageHandlers.wendrake.postMessage(message).then(
          () => { throw new Error('a reply came as a value'); },
          (error) => (error.message === '' ? null : error.message));
        const args = c === 'list_people' ? { treeId: id, search: null } : { treeId: id };
        const reply = JSON.parse(await post({ command: c, args }));
        const token = reply.fetch ?? reply.stream;
        const take = (t, part) => post({ command: '__answer_part', args: { token: t, part } });
        const guessed = await take('0123456789abcdef0123456789abcdef', 0);
        const malformed = await take(`${token}/../0`, 0);
        const byScheme = await fetch(`wendrake://app/__answer/${token}/0`, { cache: 'no-store' }).then((r) => r.status, () => 'refused');
        const texts = [];
        let beyond;
        if (typeof reply.fetch === 'string') {
          beyond = await take(token, reply.parts);
          for (let i = 0; i < reply.parts; i++) texts.push(await take(token, i));
        } else {
          // Runs come until the last part, the rest of the answer as a reply carries it.
          for (let i = 0; texts.length === 0 || texts[texts.length - 1]?.startsWith('['); i++) texts.push(await take(token, i));
          beyond = await take(token, texts.length);
        }
        const again = await take(token, 0);
        const parsed = texts.map((text) => (typeof text === 'string' ? JSON.parse(text) : null));
        const items = (list) => (Array.isArray(list) ? list.length : 0);
        let count = 0;
        if (reply.list === true) count = parsed.reduce((n, list) => n + items(list), 0);
        if (typeof reply.stream === 'string') {
          const last = parsed[parsed.length - 1];
          const rest = c === 'list_people' ? last.value : last.value.people;
          count = parsed.slice(0, -1).reduce((n, [member, run]) => n + (member === (c === 'list_people' ? '' : 'people') ? run.length : 0), items(rest));
        }
        return {
          reply, guessed, malformed, beyond, byScheme, again, count,
          types: texts.map((text) => typeof text), ascii: texts.every((text) => /^\p{ASCII}*$/u.test(text)),
        };
      }, treeId, command);
      assert.equal(probe.ok, true, JSON.stringify(probe.error));
      const p = probe.value;
      const token = p.reply.fetch ?? p.reply.stream;
      assert.match(token, /^[0-9a-f]{32}$/);
      assert.ok(p.types.length >= 2, `${command}: ${p.types.length} parts`);
      if (command === 'list_people' && p.reply.fetch) assert.equal(p.reply.list, true);
      assert.equal(p.guessed, null);
      assert.equal(p.malformed, null);
      assert.equal(p.beyond, null);
      assert.equal(p.byScheme, 404);
      // The refused requests did not spend the answer; the right ones did.
      assert.deepEqual(p.types, Array(p.types.length).fill('string'));
      assert.equal(p.ascii, true);
      if (command === 'list_people' || p.reply.stream) assert.equal(p.count, PEOPLE + TRICKY.length, command);
      assert.equal(p.again, null);
    }

    // An answer the page never took is let go when the page reloads.
    const token = await app.executeAsync(async (id) => {
      const reply = JSON.parse(await window.webkit.messageHandlers.wendrake.postMessage({
        command: 'load_tree_core', args: { treeId: id },
      }).then(() => 'a reply came as a value', (error) => error.message));
      return reply.fetch ?? reply.stream;
    }, treeId);
    assert.match(token.value, /^[0-9a-f]{32}$/);
    await app.reload();
    const afterReload = await app.executeAsync((t) => window.webkit.messageHandlers.wendrake.postMessage({
      command: '__answer_part', args: { token: t, part: 0 },
    }).then(() => 'a reply came as a value', (error) => (error.message === '' ? null : error.message)), token.value);
    assert.equal(afterReload.value, null);
  } finally {
    await app.quit();
  }
});

// Two different sums of an answer's text, to compare answers across a reload.
function answerSum(value) {
  const text = JSON.stringify(value);
  let a = 2166136261;
  let b = 5381;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    a = Math.imul(a ^ c, 16777619) >>> 0;
    b = (Math.imul(b, 33) + c) >>> 0;
  }
  return text.length + ':' + a + ':' + b;
}
// A function to run in the page, given answerSum as its first argument: a script run in the page
// stands alone (the page allows no script made from text), so the sum is written into it.
const withSum = (fn) => `(...args) => (${fn})(${answerSum}, ...args)`;

// A listing asked for again after a change: the runs the page already holds are not sent again, and
// their items are the page's own; the answer equals a fresh one. A list the page has changed since
// is not offered.
test('a listing asked for again reuses what the page holds, and equals a fresh answer', async () => {
  const app = await startApp();
  try {
    // Enough people that the tree's core, whose people are short, comes in more than one run.
    const file = join(app.dataHome, 'again.ged');
    writeLargeGedcom(file, { people: 16_000 });
    const treeId = await importThroughPage(app, file, 'Again', { timeoutMs: 120_000 });
    await app.session('POST', '/timeouts', { script: 300_000 });
    const again = await app.executeAsync(withSum(async (sum, id) => {
      const list = [
        ['list_people', { treeId: id, search: null }, (v) => v],
        ['load_tree_core', { treeId: id }, (v) => v.people],
        ['list_place_review_items', { treeId: id, filter: {} }, (v) => v],
      ];
      const invoke = window.wendrakeShell.invoke;
      const first = [];
      for (const [command, args] of list) first.push(await invoke(command, args));
      // A change near the end of each list, past its first run: a person goes, a place is skipped.
      const people = first[0];
      await invoke('delete_people', { treeId: id, personIds: [people[people.length - 2].id] });
      const queue = first[2];
      const skipped = queue[queue.length - 2];
      await invoke('save_place_resolution', {
        treeId: id,
        input: {
          factId: skipped.factId, status: 'skipped', label: '', locality: '', county: '', region: '', country: '',
          countryCode: '', latitude: null, longitude: null, source: 'manual', confidence: 'medium', rationale: '',
        },
      });
      const out = [];
      for (let k = 0; k < list.length; k++) {
        const [command, args, items] = list[k];
        const answer = await invoke(command, args);
        const held = new Set(items(first[k]));
        const now = items(answer);
        out.push({ command, length: now.length, before: items(first[k]).length, theirs: now.filter((x) => held.has(x)).length, sum: sum(answer) });
        first[k] = answer;
      }
      // The list of people changed by the page itself: it is not offered, and the answer is whole.
      first[0].reverse();
      const afterReverse = await invoke('list_people', list[0][1]);
      const reversedHeld = new Set(first[0]);
      out.push({ command: 'list_people after the page reversed its list', length: afterReverse.length,
        theirs: afterReverse.filter((x) => reversedHeld.has(x)).length, sum: sum(afterReverse) });
      return out;
    }), treeId);
    assert.equal(again.ok, true, JSON.stringify(again.error));
    const [people, core, queue, reversed] = again.value;
    assert.equal(people.length, people.before - 1);
    assert.equal(core.length, core.before - 1);
    // The queue lost the skipped place and the places of the person who went.
    assert.ok(queue.length < queue.before, `${queue.length} of ${queue.before}`);
    // The lists here come in a few runs of about 1 MB: those before the change are the page's own.
    for (const answer of [people, core, queue]) {
      assert.ok(answer.theirs > 0 && answer.theirs < answer.length, `${answer.command}: ${answer.theirs} of ${answer.length} items reused`);
    }
    assert.equal(reversed.theirs, 0, 'a list the page changed is not reused');

    // The same answers, asked for by a page that holds nothing.
    await app.reload();
    const fresh = await app.executeAsync(withSum(async (sum, id) => {
      const invoke = window.wendrakeShell.invoke;
      return [
        sum(await invoke('list_people', { treeId: id, search: null })),
        sum(await invoke('load_tree_core', { treeId: id })),
        sum(await invoke('list_place_review_items', { treeId: id, filter: {} })),
      ];
    }), treeId);
    assert.equal(fresh.ok, true, JSON.stringify(fresh.error));
    assert.deepEqual(fresh.value, [people.sum, core.sum, queue.sum]);
    assert.equal(reversed.sum, people.sum);
  } finally {
    await app.quit();
  }
});
