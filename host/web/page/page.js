// The page around the program: the window (title line, canvas, full-screen and close controls),
// the on-screen keys, the program's message boxes, the end of a run and a new start, and where
// base.tga and bump.tga come from.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const NAMES = ['base.tga', 'bump.tga'];
  const SAMPLES = { 'base.tga': 'textures/base.tga', 'bump.tga': 'textures/bump.tga' };
  const VK_RETURN = 13;
  const VK_ESCAPE = 27;
  // A held key repeats as a keyboard's does by default: after half a second, 30 times a second.
  const REPEAT_DELAY = 500;
  const REPEAT_EVERY = 33;

  const state = {
    run: 0, // counts starts; a run that is no longer the latest is left behind
    instance: null,
    picked: new Map(), // name -> { bytes, from } the user gave (picker or drop)
    boxes: [], // open boxes, the last one on top
    answered: new Set(),
    nextBox: 1,
    window: { width: 800, height: 600 }, // the program's window, whatever the canvas's buffer
    contextRefused: false, // no WebGL 2 context could be made in this run
    madeContext: null, // the context the page made for this run's canvas
    frames: 0, // frames presented in this run
    filesWritten: null, // resolves once this run's files are in its file system
    filesDone: false,
    status: null, // exit status of the run that ended
  };

  // The pixel format nearly every program asks for, this one too: double-buffered colour
  // without alpha, a depth buffer, no stencil, no samples. Each run's canvas gets its WebGL
  // context at once, before the program's code is compiled: made then, it costs a fraction of
  // what it costs beside the compiler. The host takes it when the program's pixel format is
  // this one; for another the canvas makes way for a new one (hooks.prepareCanvas).
  const USUAL_CONTEXT = {
    alpha: false, depth: true, stencil: false, antialias: false, premultipliedAlpha: false,
    preserveDrawingBuffer: false,
  };

  // The program's compiled code, started with the first run and kept for every new start; its
  // script (createBumpdemo) comes after this one.
  let compiled = null;
  const scriptRead = new Promise((resolve) => {
    if (typeof createBumpdemo === 'function') resolve();
    else document.addEventListener('DOMContentLoaded', resolve, { once: true });
  });

  // Resolves once the page's first contentful paint is on the screen; where the browser does
  // not tell, or shows nothing (a page in the background), at once or after a second at most.
  const firstPaint = new Promise((resolve) => {
    const types = window.PerformanceObserver && PerformanceObserver.supportedEntryTypes;
    if (!types || !types.includes('paint') || document.visibilityState === 'hidden') {
      resolve();
      return;
    }
    const observer = new PerformanceObserver((list) => {
      if (!list.getEntriesByName('first-contentful-paint').length) return;
      observer.disconnect();
      resolve();
    });
    observer.observe({ type: 'paint', buffered: true });
    setTimeout(resolve, 1000);
    document.addEventListener('visibilitychange', resolve, { once: true });
  });

  function compileProgram() {
    const bytes = () => fetch('bumpdemo.wasm').then((r) => {
      if (!r.ok) throw new Error(`HTTP ${r.status}`);
      return r.arrayBuffer();
    });
    if (!WebAssembly.compileStreaming) return bytes().then((b) => WebAssembly.compile(b));
    // A server that does not say application/wasm refuses streaming: compile the bytes then.
    return WebAssembly.compileStreaming(fetch('bumpdemo.wasm'))
      .catch(() => bytes().then((b) => WebAssembly.compile(b)));
  }

  function notice(text) {
    $('notice').textContent = text;
  }

  // --- the window and its boxes, as the program's host layer asks for them ---

  function showBox() {
    const top = state.boxes[state.boxes.length - 1];
    const hadFocus = $('box').contains(document.activeElement);
    $('box').hidden = !top;
    if (!top) {
      if (hadFocus) $('canvas').focus({ preventScroll: true });
      return;
    }
    $('box-caption').textContent = top.caption;
    $('box-text').textContent = top.text;
    $('box-ok').focus({ preventScroll: true });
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
      if (shown) $('loading').hidden = true;
      $('window').classList.toggle('shown', shown);
      // Shown, the window has the keyboard (a box that is open keeps it).
      if (shown && !state.boxes.length) $('canvas').focus({ preventScroll: true });
    },
    setCanvasSize(width, height) {
      const same = state.window.width === width && state.window.height === height;
      state.window = { width, height };
      if (same) return; // the page's own size already: nothing to lay out again
      const main = document.querySelector('main');
      main.style.setProperty('--window-width', `${width + 2}px`);
      main.style.setProperty('--window-aspect', `${width} / ${height}`);
      main.style.setProperty('--window-ratio', `${width / height}`);
      fitDrawingBuffer();
    },
    contextRefused() {
      state.contextRefused = true;
    },
    // Before the host makes the canvas's context for this pixel format.
    prepareCanvas(alpha, depth, stencil, preserve) {
      const wanted = { ...USUAL_CONTEXT, alpha, depth, stencil, preserveDrawingBuffer: preserve };
      if (Object.keys(wanted).some((k) => wanted[k] !== USUAL_CONTEXT[k])) freshCanvas();
    },
    openBox(caption, text) {
      $('loading').hidden = true;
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
      if (state.frames++ === 0) loadPanel();
    },
    resumed() {
      releaseKeysSeen();
    },
    // `ready` once this run's files are in the program's file system.
    filesIn(ready) {
      if (state.filesDone) ready(); // at once: the program goes on without returning first
      else state.filesWritten.then(ready);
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

  // --- the canvas's drawing buffer: as many pixels as it covers on screen ---

  // The program's window stays its own size; the host maps it onto the buffer.
  function setDrawingBuffer(width, height) {
    const canvas = $('canvas');
    if (width < 1 || height < 1 || (canvas.width === width && canvas.height === height)) return;
    canvas.width = width;
    canvas.height = height;
    if (state.instance) state.instance._WebHostDrawingBufferChanged();
  }

  function fitDrawingBuffer() {
    const box = $('canvas').getBoundingClientRect();
    setDrawingBuffer(Math.round(box.width * devicePixelRatio),
                     Math.round(box.height * devicePixelRatio));
  }

  const resized = new ResizeObserver((entries) => {
    for (const entry of entries) {
      // The browser's own count of device pixels where it has one, for it knows how the canvas
      // falls on them; unless it is further from the CSS size times the ratio than rounding
      // goes (an emulated screen's ratio, which that count leaves out).
      const width = Math.round(entry.contentRect.width * devicePixelRatio);
      const height = Math.round(entry.contentRect.height * devicePixelRatio);
      const device = entry.devicePixelContentBoxSize && entry.devicePixelContentBoxSize[0];
      if (device && Math.abs(device.inlineSize - width) <= 1 &&
          Math.abs(device.blockSize - height) <= 1)
        setDrawingBuffer(device.inlineSize, device.blockSize);
      else
        setDrawingBuffer(width, height);
    }
  });

  function observe(canvas) {
    try {
      resized.observe(canvas, { box: 'device-pixel-content-box' });
    } catch (e) {
      resized.observe(canvas);
    }
  }

  // A new ratio (the page zoomed, the window moved to another screen) need not resize the
  // canvas on screen.
  function followRatio() {
    matchMedia(`(resolution: ${devicePixelRatio}dppx)`).addEventListener('change', () => {
      fitDrawingBuffer();
      followRatio();
    }, { once: true });
  }
  followRatio();

  // --- full screen: the window and its keys ---

  if (document.fullscreenEnabled) {
    $('fullscreen').hidden = false;
    $('fullscreen').addEventListener('click', () => {
      if (document.fullscreenElement) document.exitFullscreen();
      else $('player').requestFullscreen().catch(() => {});
    });
    document.addEventListener('fullscreenchange', () => {
      const on = !!document.fullscreenElement;
      $('fullscreen').title = on ? 'Leave full screen' : 'Full screen';
      $('fullscreen').setAttribute('aria-label', $('fullscreen').title);
      if (!state.boxes.length) $('canvas').focus({ preventScroll: true });
    });
  }

  // --- the on-screen keys: pressed and released as the keyboard's, repeating while held ---

  const held = new Map(); // virtual-key code -> { button, frame, released, timer }

  function sendKey(vk, down, repeat) {
    if (state.instance) state.instance._WebHostKey(vk, down ? 1 : 0, repeat ? 1 : 0);
  }

  function press(vk, button) {
    if (held.has(vk)) return;
    // While a box is open its keys answer it, as the keyboard's do.
    if (state.boxes.length) {
      if (vk === VK_RETURN || vk === VK_ESCAPE) answerBox();
      return;
    }
    sendKey(vk, true, false);
    const key = { button, frame: state.frames, released: false, timer: 0 };
    key.timer = setTimeout(function repeat() {
      sendKey(vk, true, true);
      key.timer = setTimeout(repeat, REPEAT_EVERY);
    }, REPEAT_DELAY);
    button.classList.add('held');
    held.set(vk, key);
  }

  // The program looks at its keys once a frame: a press let go before a frame has shown is
  // released after it, or the program would never see it.
  function release(vk) {
    const key = held.get(vk);
    if (!key) return;
    clearTimeout(key.timer);
    key.released = true;
    if (state.frames > key.frame) releaseNow(vk, key);
  }

  function releaseNow(vk, key) {
    sendKey(vk, false, false);
    key.button.classList.remove('held');
    held.delete(vk);
  }

  function releaseKeysSeen() {
    for (const [vk, key] of held)
      if (key.released && state.frames > key.frame) releaseNow(vk, key);
  }

  function forgetHeldKeys() {
    for (const key of held.values()) {
      clearTimeout(key.timer);
      key.button.classList.remove('held');
    }
    held.clear();
  }

  for (const button of document.querySelectorAll('.key')) {
    const vk = Number(button.dataset.vk);
    // Pressing takes neither the focus nor the text: the keyboard's keys go where they went.
    button.addEventListener('pointerdown', (e) => {
      e.preventDefault();
      if (e.button !== 0) return;
      try {
        button.setPointerCapture(e.pointerId); // its release comes here, wherever it is
      } catch (error) {
        // a pointer already gone: its release is on the way
      }
      press(vk, button);
    });
    button.addEventListener('mousedown', (e) => e.preventDefault());
    button.addEventListener('pointerup', () => release(vk));
    button.addEventListener('pointercancel', () => release(vk));
    button.addEventListener('contextmenu', (e) => e.preventDefault());
    // The keyboard on the button itself (Tab to it, then Enter or Space): one press.
    button.addEventListener('click', (e) => {
      if (e.detail !== 0) return; // a pointer's click, already sent
      press(vk, button);
      release(vk);
    });
  }

  // --- the panel: nothing of it before the first frame ---

  // Its scripts are fetched and run after the program has drawn, once; it attaches itself to
  // the run then going (and page.js attaches it to each later one).
  let panelLoading = false;
  function loadPanel() {
    if (panelLoading) return;
    panelLoading = true;
    setTimeout(() => {
      for (const src of ['diagram.js', 'panel.js']) {
        const script = document.createElement('script');
        script.src = src;
        script.async = false; // in this order
        document.body.append(script);
      }
    }, 0);
  }

  // --- runs ---

  // A new canvas for every run: a WebGL context outlives its program on the element. (The one
  // the page made for the old canvas goes at once if no program took it.)
  function freshCanvas() {
    const old = $('canvas');
    const made = state.madeContext;
    state.madeContext = null;
    if (made && !made.isContextLost()) {
      const lose = made.getExtension('WEBGL_lose_context');
      if (lose) lose.loseContext();
    }
    const canvas = old.cloneNode(false); // its size, name, role and place in the tab order
    resized.unobserve(old);
    old.replaceWith(canvas);
    observe(canvas);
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
    forgetHeldKeys();
    $('loading').hidden = true;
    $('ended-text').textContent = `The demonstration has ended (exit status ${status}).`;
    $('ended-why').hidden = !state.contextRefused;
    $('ended').hidden = false;
    $('restart').focus({ preventScroll: true });
  }

  async function start() {
    const run = ++state.run;
    if (state.instance) leaveBehind(state.instance);
    state.instance = null;
    state.boxes = [];
    state.answered.clear();
    state.contextRefused = false;
    state.frames = 0;
    state.status = null;
    state.filesDone = false;
    forgetHeldKeys();
    showBox();
    $('ended').hidden = true;
    $('loading').hidden = false;
    hooks.showWindow(false);
    hooks.setTitle('');
    freshCanvas();

    // The textures arrive while the program is made ready; it starts once both are there.
    // They are asked for once the page's first picture is on the screen: what a visitor sees
    // first waits on the page's own files only.
    const files = firstPaint.then(textures);
    compiled = compiled || compileProgram(); // off the main thread, beside what follows
    // The buffer as large as the canvas is on screen before the context exists: a context made
    // on the default 800 x 600 would be made again at once at another size.
    fitDrawingBuffer();
    state.madeContext = $('canvas').getContext('webgl2', USUAL_CONTEXT);
    await scriptRead;
    // The page is shown before the program's start takes the main thread.
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    if (run !== state.run) return;
    let instance;
    try {
      instance = await createBumpdemo({
        page: hooks,
        instantiateWasm(imports, receive) {
          compiled.then((module) => WebAssembly.instantiate(module, imports)
            .then((made) => receive(made, module)))
            .catch((e) => notice(`The program could not be loaded: ${e}`));
          return {};
        },
        // The program starts before its files are in: the host waits for them before its
        // first window shows (filesIn).
        preRun: [(module) => {
          const written = files.then((named) => {
            for (const [name, bytes] of named) module.FS.writeFile(name, bytes);
            if (run === state.run) state.filesDone = true;
          });
          if (run === state.run) state.filesWritten = written;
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
    // The textures are on their way before the program's start takes the main thread (the
    // browser tells of the first paint only when the main thread is free).
    await firstPaint;
    if (run !== state.run) return;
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

  // Both at once; the notes in the order of the names.
  async function textures() {
    const params = new URLSearchParams(location.search);
    const files = new Map();
    const found = await Promise.all(NAMES.map(async (name) => {
      const notes = [];
      if (state.picked.has(name)) {
        const picked = state.picked.get(name);
        return { name, bytes: picked.bytes, notes: [`${picked.from} is used as ${name}.`] };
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
        return { name, bytes: await fetchBytes(source), notes };
      } catch (e) {
        notes.push(`${source} could not be fetched (${e.message}); the program starts ` +
                   `without ${name}.`);
        return { name, bytes: null, notes };
      }
    }));
    for (const { name, bytes } of found)
      if (bytes) files.set(name, bytes);
    notice(found.flatMap((f) => f.notes).join(' '));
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
