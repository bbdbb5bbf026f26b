// Times in the real window without a script waiting inside the page. A mark is put in the page
// (a WebDriver execute/sync script): from its start it looks at every animation frame for what
// `ready` checks, and notes the time of the first frame in which it holds. The user's input is then
// sent through WebDriver as real clicks and keys, and the mark is read from outside until it holds.
//
// Why not one execute/async script that clicks and waits: an element's `click()` from a script is
// not what a user's click is (the Radix tabs, for one, switch on the mouse press, so a script's
// click leaves the view where it was and its wait never ends), and Node's fetch gives up on a
// request unanswered for five minutes whatever the script time-out says.

import { sleep } from '../e2e/harness.mjs';

// Puts the mark `name` in the page. `ready` is a function of the page (its source is sent, so it may
// use nothing from here) given a state object it may keep notes in across frames. The time starts at
// the next press of a mouse button or a key (`startOn: 'input'`), when the mark is put (`'now'`), or
// at the start of the page's navigation (`'page'`). A mark put after `ready` already holds answers
// the time then, flagged `late`.
export function putMark(app, name, ready, { startOn = 'input' } = {}) {
  return app.execute(
    `(name, startOn) => {
      const ready = ${ready};
      const state = {};
      const mark = { start: startOn === 'page' ? 0 : startOn === 'now' ? performance.now() : null, ms: null, frames: 0, late: false };
      (window.benchMarks ??= {})[name] = mark;
      if (mark.start === null) {
        const begin = () => (mark.start ??= performance.now());
        for (const type of ['pointerdown', 'mousedown', 'keydown']) window.addEventListener(type, begin, { capture: true, once: true });
      }
      if (mark.start !== null && ready(state)) {
        mark.ms = performance.now() - mark.start;
        mark.late = true;
        return mark;
      }
      const frame = () => {
        mark.frames += 1;
        if (mark.start !== null && ready(state)) mark.ms = performance.now() - mark.start;
        else requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
      return mark;
    }`,
    name,
    startOn,
  );
}

// What the page shows, for a message when a mark does not come.
const shown = () => ({
  heading: document.querySelector('main h1, h1')?.textContent?.trim() ?? null,
  tab: document.querySelector('[role=tab][aria-selected=true]')?.textContent?.trim() ?? null,
  status: [...document.querySelectorAll('[role=status]')].map((s) => s.textContent.trim()).filter(Boolean).slice(0, 3),
});

// Reads the mark `name` from outside every `everyMs` until it holds; answers it ({ ms, frames,
// late }). Fails when the page no longer has it (reloaded), or after `timeoutMs`, saying what the
// page shows. Says on stderr what it is still waiting for every minute.
export async function readMark(app, name, { timeoutMs = 30 * 60_000, everyMs = 100 } = {}) {
  const started = Date.now();
  let told = started;
  for (;;) {
    const mark = await app.execute((n) => window.benchMarks?.[n] ?? 'gone', name);
    if (mark === 'gone') throw new Error(`${name}: the page was left or reloaded before it was ready`);
    if (mark.ms !== null) return mark;
    const waited = Date.now() - started;
    if (waited > timeoutMs || Date.now() - told > 60_000) {
      const page = await app.execute(shown);
      const note = `${name}: not ready after ${(waited / 1000).toFixed(0)} s (${mark.start === null ? 'no click or key seen' : `${mark.frames} frames`}); the page shows ${JSON.stringify(page)}`;
      if (waited > timeoutMs) throw new Error(note);
      console.error(`  still waiting: ${note}`);
      told = Date.now();
    }
    await sleep(everyMs);
  }
}

// Reloads the page and puts the mark `name` in the fresh one as soon as its document is in.
// Answers once the mark is put; `ready` is timed from the start of the fresh page's navigation.
export async function reloadWithMark(app, name, ready, { timeoutMs = 30 * 60_000 } = {}) {
  await app.reload({ until: 'document', timeoutMs });
  return putMark(app, name, ready, { startOn: 'page' });
}
