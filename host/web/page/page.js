// The page around the program: the window (title line, canvas, close control), the program's
// message boxes, the end of a run and a new start, and where base.tga and bump.tga come from.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const NAMES = ['base.tga', 'bump.tga'];
  const SAMPLES = { 'base.tga': 'textures/base.tga', 'bump.tga': 'textures/bump.tga' };

  const state = {
    run: 0, // counts starts; a run that is no longer the latest is left behind
    instance: null,
    picked: new Map(), // name -> { bytes, from } the user gave (picker or drop)
    boxes: [], // open boxes, the last one on top
    answered: new Set(),
    nextBox: 1,
    frames: 0, // frames presented in this run
    firstFrameAt: null, // performance.now() of this run's first presented frame
    busy: 0, // milliseconds the program ran between its animation frames, in this run
    resumedAt: null,
    status: null, // exit status of the run that ended
  };

  function notice(text) {
    $('notice').textContent = text;
  }

  // --- the window and its boxes, as the program's host layer asks for them ---

  function showBox() {
    const top = state.boxes[state.boxes.length - 1];
    const hadFocus = $('box').contains(document.activeElement);
    $('box').hidden = !top;
    if (!top) {
      if (hadFocus) $('canvas').focus();
      return;
    }
    $('box-caption').textContent = top.caption;
    $('box-text').textContent = top.text;
    $('box-ok').focus();
  }

  function answerBox() {
    const top = state.boxes.pop();
    if (!top) return;
    state.answered.add(top.id);
    showBox();
  }

  const hooks = {
    setTitle(text) {
      $('title-line').textContent = text;
      document.title = text;
    },
    showWindow(shown) {
      $('window').classList.toggle('shown', shown);
    },
    setCanvasSize(width, height) {
      const canvas = $('canvas');
      canvas.width = width;
      canvas.height = height;
      canvas.style.width = width + 'px';
      canvas.style.height = height + 'px';
    },
    openBox(caption, text) {
      const id = state.nextBox++;
      state.boxes.push({ id, caption, text });
      showBox();
      return id;
    },
    boxAnswered(id) {
      return state.answered.has(id);
    },
    closeBox(id) {
      state.answered.delete(id);
      state.boxes = state.boxes.filter((b) => b.id !== id);
      showBox();
    },
    boxOpen() {
      return state.boxes.length > 0;
    },
    keysForProgram() {
      const focused = document.activeElement;
      return !focused || !focused.matches('button, input, select, textarea, a[href], summary');
    },
    presented() {
      const now = performance.now();
      if (state.frames++ === 0) state.firstFrameAt = now;
      if (state.resumedAt !== null) state.busy += now - state.resumedAt;
    },
    resumed() {
      state.resumedAt = performance.now();
    },
  };

  $('box-ok').addEventListener('click', answerBox);
  document.addEventListener('keydown', (e) => {
    if (!state.boxes.length) return;
    if (e.key === 'Enter' || e.key === 'Escape') {
      e.preventDefault();
      if (!e.repeat) answerBox();
    }
  });
  $('close').addEventListener('click', () => {
    if (state.instance) state.instance._WebHostClose();
  });
  $('restart').addEventListener('click', () => start());

  // --- runs ---

  // A new canvas for every run: a WebGL context outlives its program on the element.
  function freshCanvas() {
    const old = $('canvas');
    const canvas = document.createElement('canvas');
    canvas.id = 'canvas';
    canvas.width = old.width;
    canvas.height = old.height;
    canvas.tabIndex = 0;
    old.replaceWith(canvas);
  }

  function leaveBehind(instance) {
    if (window.bumpdemoPanel) window.bumpdemoPanel.detach(instance);
    try {
      instance.leaveBehind();
    } catch (e) {
      // an instance that failed half-way has nothing left to stop
    }
  }

  function ended(status) {
    state.status = status;
    hooks.showWindow(false);
    state.boxes = [];
    showBox();
    $('ended-text').textContent = `The demonstration has ended (exit status ${status}).`;
    $('ended').hidden = false;
    $('restart').focus();
  }

  async function start() {
    const run = ++state.run;
    if (state.instance) leaveBehind(state.instance);
    state.instance = null;
    state.boxes = [];
    state.answered.clear();
    state.frames = 0;
    state.firstFrameAt = null;
    state.busy = 0;
    state.resumedAt = null;
    state.status = null;
    showBox();
    $('ended').hidden = true;
    $('loading').hidden = false;
    hooks.showWindow(false);
    hooks.setTitle('');
    freshCanvas();

    const files = await textures();
    if (run !== state.run) return;
    let instance;
    try {
      instance = await createBumpdemo({
        page: hooks,
        preRun: [(module) => {
          for (const [name, bytes] of files) module.FS.writeFile(name, bytes);
        }],
        print: (text) => console.log(text),
        printErr: (text) => console.warn(text),
      });
    } catch (e) {
      $('loading').hidden = true;
      notice(`The program could not be loaded: ${e}`);
      return;
    }
    if (run !== state.run) {
      leaveBehind(instance);
      return;
    }
    state.instance = instance;
    if (window.bumpdemoPanel) window.bumpdemoPanel.attach(instance);
    $('loading').hidden = true;
    $('canvas').focus(); // the keys are the program's again
    let status;
    try {
      status = await instance.ccall('main', 'number', [], [], { async: true });
    } catch (e) {
      if (!(e && e.name === 'ExitStatus')) throw e;
      status = e.status; // exit(): the run-time's end after an unhandled error
    }
    if (run !== state.run) return;
    leaveBehind(instance);
    state.instance = null;
    ended(status);
  }

  // --- textures: the user's own, then same-origin links, then the samples ---

  // A texture link must name a file in this page's folder (or below it) on this origin.
  function linkedUrl(value) {
    const folder = new URL('.', location.href);
    if (/^[a-z][a-z0-9+.-]*:/i.test(value) || value.startsWith('/') || value.includes('\\'))
      return null;
    const url = new URL(value, location.href);
    if (url.origin !== location.origin || !url.pathname.startsWith(folder.pathname)) return null;
    return url;
  }

  async function fetchBytes(url) {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    return new Uint8Array(await response.arrayBuffer());
  }

  async function textures() {
    const params = new URLSearchParams(location.search);
    const files = new Map();
    const notes = [];
    for (const name of NAMES) {
      if (state.picked.has(name)) {
        const picked = state.picked.get(name);
        files.set(name, picked.bytes);
        notes.push(`${picked.from} is used as ${name}.`);
        continue;
      }
      const key = name.replace('.tga', '');
      let source = SAMPLES[name];
      if (params.has(key)) {
        const value = params.get(key);
        const url = linkedUrl(value);
        if (url) {
          source = url;
        } else {
          notes.push(`Refused ${key}=${value}: a texture link must be a relative path to a ` +
                     `file in this page's folder on ${location.origin}. The sample ${name} is ` +
                     'used instead.');
        }
      }
      try {
        files.set(name, await fetchBytes(source));
      } catch (e) {
        notes.push(`${source} could not be fetched (${e.message}); the program starts ` +
                   `without ${name}.`);
      }
    }
    notice(notes.join(' '));
    return files;
  }

  async function take(name, file) {
    state.picked.set(name, { bytes: new Uint8Array(await file.arrayBuffer()), from: file.name });
  }

  for (const input of document.querySelectorAll('.texture input')) {
    input.addEventListener('change', () => {
      const name = input.closest('.texture').dataset.texture;
      if (!input.files.length) return;
      take(name, input.files[0]).then(start);
      input.value = '';
    });
  }

  window.addEventListener('dragover', (e) => {
    e.preventDefault();
    const zone = e.target.closest && e.target.closest('.texture');
    for (const z of document.querySelectorAll('.texture')) z.classList.toggle('over', z === zone);
  });
  window.addEventListener('dragleave', () => {
    for (const z of document.querySelectorAll('.texture')) z.classList.remove('over');
  });
  window.addEventListener('drop', async (e) => {
    e.preventDefault();
    for (const z of document.querySelectorAll('.texture')) z.classList.remove('over');
    const zone = e.target.closest && e.target.closest('.texture');
    const files = [...e.dataTransfer.files];
    const taken = [];
    for (const file of files) {
      const name = zone && files.length === 1 ? zone.dataset.texture : file.name.toLowerCase();
      if (!NAMES.includes(name)) continue;
      await take(name, file);
      taken.push(name);
    }
    if (!taken.length) {
      notice('Drop base.tga or bump.tga, or drop one file on the field it is for.');
      return;
    }
    start();
  });

  window.bumpdemo = { state, start };
  start();
})();
