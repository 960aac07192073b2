// The panel under the canvas: how the picture is made. Everything in it is read from the running
// emulation (host/web/Inspect.cpp), never written per mode here: the combiner setup of the last
// draw as a diagram, as an !!RC1.0 script and stage by stage, the GLSL ES program generated for
// it, each unit's texture shader stage where they are on, and any pixel of the canvas traced
// through the stages. The program tells the panel when its setup changes; the panel draws
// itself again only then, so an unchanging frame costs it nothing.
'use strict';

window.bumpdemoPanel = (() => {
  const $ = (id) => document.getElementById(id);

  // ---- The extension's words

  // Every word, GL name and GL value comes with the setup, from the emulation's vocabulary
  // (host/combiners/Vocabulary.h): the panel keeps none of its own. `W` is the latest.
  let W = null;

  function vocabulary(words) {
    const table = (list) => new Map(list.map((e) => [e.value, e]));
    const registers = table(words.registers);
    const r = words.roles;
    const name = (reg) => (registers.get(reg) || { word: `0x${reg.toString(16)}` }).word;
    return {
      registers, mappings: table(words.mappings), usages: table(words.usages),
      scales: table(words.scales), biases: table(words.biases),
      operations: table(words.operations), cullModes: table(words.cullModes),
      SHADERS: r.textureShader, OPERATION: r.operation, PREVIOUS: r.previousInput,
      NONE: r.none, TEXTURE_2D: r.texture2D,
      DISCARD: r.discard, E_TIMES_F: r.eTimesF, COLOR_SUM: r.colorSum, SPARE0: r.spare0,
      SECONDARY: r.secondary, PRIMARY: r.primary, ZERO: r.zero, TEXTURE0: r.texture0,
      TEXTURE1: r.texture1, ALPHA: r.alpha, BLUE: r.blue, RGB: r.rgb, BIAS_HALF: r.biasHalf,
      // Lanes of the diagram and rows of the trace, in this order.
      ORDER: words.order,
      register: name, computed, finalLines,
    };
  }

  const registerName = (reg) => W.register(reg);
  const glName = (reg) => (W.registers.get(reg) || { gl: '' }).gl;

  // An input as the notation writes it: mapping(register.component).
  function inputText(input) {
    const mapping = W.mappings.get(input.mapping);
    const pseudo = input.input === W.E_TIMES_F || input.input === W.COLOR_SUM;
    const usage = W.usages.get(input.usage);
    const reg = registerName(input.input) + (pseudo ? '' : `.${usage ? usage.word : '?'}`);
    return mapping ? mapping.word.replace('{}', reg) : `?(${reg})`;
  }

  const scaleFactor = (p) => (W.scales.get(p.scale) || { factor: 0 }).factor;
  const half = (x) => (x === 0.5 ? '½' : String(x));

  const scaleText = (p) => {
    const bias = p.bias === W.BIAS_HALF ? ' − ½' : '';
    const scale = scaleFactor(p);
    return { bias, scale: scale === 1 ? '' : ` × ${half(scale)}` };
  };

  // What output `o` (AB, CD, sum) of a portion computes, briefly; with its bias and scale
  // unless `bare`.
  function computed(p, o, bare) {
    const product = (dot, x, y) => `${x}${dot ? '·' : '×'}${y}`;
    const value = o === 0 ? product(p.abDot, 'A', 'B') : o === 1 ? product(p.cdDot, 'C', 'D')
      : p.mux ? 'mux(AB, CD)' : 'AB + CD';
    const { bias, scale } = scaleText(p);
    if (bare || (!bias && !scale)) return value;
    return scale ? `(${value}${bias})${scale}` : `${value}${bias}`;
  }

  const colorSumText = () =>
    `${registerName(W.COLOR_SUM)} = ${registerName(W.SPARE0)} + ${registerName(W.SECONDARY)}`;

  function finalLines(setup) {
    const reads = (reg) => setup.final.some((f) => f.used && f.input === reg);
    const lines = ['A·B + (1−A)·C + D'];
    if (reads(W.E_TIMES_F)) lines.push(`${registerName(W.E_TIMES_F)} = E×F`);
    if (reads(W.COLOR_SUM)) lines.push(colorSumText());
    lines.push('alpha = G');
    return lines;
  }

  // ---- DOM

  function h(tag, attrs, ...children) {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs || {})) {
      if (k === 'class') e.className = v;
      else if (k === 'text') e.textContent = v;
      else e.setAttribute(k, v);
    }
    for (const c of children) if (c !== null && c !== undefined) e.append(c);
    return e;
  }

  const meaning = () => `In this program ${registerName(W.TEXTURE0)} is the normal map (gloss in ` +
    `its alpha), ${registerName(W.TEXTURE1)} the colour map, and ${registerName(W.PRIMARY)} the ` +
    'light vector, encoded as (v + 1) / 2.';

  const PRECISION_HINT = 'Floating point computes the extension\'s equations in real numbers; ' +
    'the hardware\'s steps hold every register as a whole number of 1/255, as the chips did ' +
    '(bias by 128/255, halving rounded up, products rounded to a step).';

  function skeleton(host) {
    const panel = h('details', { id: 'panel', class: 'panel', open: '' },
      h('summary', { text: 'How the picture is made' }),
      h('p', { id: 'panel-meaning', class: 'p-meaning' }),
      h('fieldset', { id: 'panel-precision', class: 'p-precision' },
        h('legend', { text: 'Arithmetic of the combiners' }),
        h('label', {}, h('input', { type: 'radio', name: 'panel-precision', value: 'float',
                                    checked: '' }), ' floating point'),
        h('label', {}, h('input', { type: 'radio', name: 'panel-precision', value: 'hardware' }),
          ' the hardware\'s steps of 1/255'),
        h('p', { class: 'p-hint', text: PRECISION_HINT })),
      h('fieldset', { id: 'panel-shader-controls', class: 'p-precision' },
        h('legend', { text: 'Texture shader stages' }),
        h('label', {}, h('input', { type: 'checkbox', id: 'panel-shaders-on' }), ' on'),
        h('div', { id: 'panel-shader-units', class: 'p-shader-units' }),
        h('p', { id: 'panel-shader-hint', class: 'p-hint' })),
      h('p', { id: 'panel-summary', class: 'p-summary', text: 'Waiting for the first frame.' }),
      h('section', { class: 'p-diagram', 'aria-label': 'Diagram' },
        h('h3', { text: 'The setup, drawn' }),
        h('div', { class: 'p-diagram-row' },
          h('div', { id: 'panel-shaders', class: 'p-shaders', hidden: '' }),
          h('div', { id: 'panel-diagram' })),
        h('p', { class: 'p-legend' }, 'Read and written: ', h('span', { class: 'p-rgb', text: 'rgb' }),
          ' or ', h('span', { class: 'p-alpha', text: 'alpha' }),
          ' · × per component, · dot product · dashed: nothing reads it afterwards')),
      h('section', { class: 'p-script' }, h('h3', { text: 'As an !!RC1.0 script' }),
        h('pre', { id: 'panel-script' })),
      h('section', { class: 'p-config' }, h('h3', { text: 'Stage by stage' }),
        h('div', { id: 'panel-stages' })),
      h('details', { id: 'panel-program', class: 'p-program' },
        h('summary', { id: 'panel-program-summary', text: 'The generated program' }),
        h('pre', { id: 'panel-source' }), h('p', { id: 'panel-key', class: 'p-key' })),
      h('section', { class: 'p-trace' }, h('h3', { text: 'A pixel, traced' }),
        h('p', { id: 'panel-trace-hint', class: 'p-hint',
                 text: 'Click or tap a pixel of the square: every register the setup reads and ' +
                       'writes there, stage by stage, computed on the CPU from that pixel\'s ' +
                       'inputs, beside the canvas pixel itself.' }),
        h('div', { id: 'panel-trace' })));
    if ('open' in host) panel.open = host.open; // the page's placeholder, as the visitor left it
    host.replaceWith(panel);
    return panel;
  }

  function inputItem(input, letter, attrs) {
    const used = input.used;
    return h('li', { class: 'p-input' + (used ? '' : ' p-unused'), 'data-variable': letter,
                     'data-input': input.input, 'data-mapping': input.mapping,
                     'data-usage': input.usage, 'data-used': String(used), ...attrs,
                     title: `${glName(input.input)}, ${(W.mappings.get(input.mapping) || { gl: '?' }).gl}` },
      h('b', { text: letter }), ' ', inputText(input), used ? null : h('i', { text: ' unused' }));
  }

  function portionBlock(stage, p, name, s) {
    const portion = h('div', { class: 'p-portion p-' + name, 'data-portion': name });
    portion.append(h('div', { class: 'p-portion-name', text: name === 'rgb' ? 'RGB' : 'alpha' }));
    const inputs = h('ul', { class: 'p-inputs' });
    p.inputs.forEach((input, v) => inputs.append(inputItem(input, 'ABCD'[v], {
      'data-stage': s, 'data-portion': name })));
    portion.append(inputs);
    const line = h('p', { class: 'p-computes' });
    if (!stage.active) {
      line.append('not computed: the stage is not in use');
    } else if (!p.computes) {
      line.append('computes nothing: its three outputs are discarded');
    } else {
      const names = ['AB', 'CD', 'sum'];
      line.append(`each output (x + bias) × scale, clamped to [−1, 1], with bias ` +
        `${p.bias === W.BIAS_HALF ? '−½' : '0'} and scale ${half(scaleFactor(p))}: `);
      p.outputs.forEach((out, o) => {
        if (o) line.append('; ');
        const where = registerName(out.register);
        line.append(`${names[o]} = ${computed(p, o, true)} → `,
          h('span', { class: 'p-output' + (out.register !== W.DISCARD && !out.read ? ' p-dead' : ''),
                      'data-stage': s, 'data-portion': name, 'data-output': names[o].toLowerCase(),
                      'data-register': out.register, 'data-read': String(out.read),
                      title: glName(out.register) },
            where, out.register !== W.DISCARD && !out.read ? ' (not read afterwards)' : ''));
      });
    }
    portion.append(line);
    return portion;
  }

  function renderStages(setup) {
    const box = h('div', { id: 'panel-stages' });
    const untouched = [];
    setup.stages.forEach((stage, s) => {
      if (!stage.active && !stage.changed) {
        untouched.push(s);
        return;
      }
      const card = h('div', { class: 'p-stage' + (stage.active ? '' : ' p-inactive'),
                              'data-stage': s, 'data-active': String(stage.active) });
      card.append(h('h4', { text: `General stage ${s}` + (stage.active ? '' :
        ` — not in use: NUM_GENERAL_COMBINERS is ${setup.numStages}, so what the program left ` +
        'set here has no effect') }));
      card.append(portionBlock(stage, stage.rgb, 'rgb', s), portionBlock(stage, stage.alpha, 'alpha', s));
      box.append(card);
    });
    const final = h('div', { class: 'p-stage p-final', 'data-final': 'true' });
    final.append(h('h4', { text: 'Final combiner' }));
    const inputs = h('ul', { class: 'p-inputs' });
    setup.final.forEach((input, v) => inputs.append(inputItem(input, 'ABCDEFG'[v], { 'data-final': 'ABCDEFG'[v] })));
    final.append(inputs);
    const reads = (reg) => setup.final.some((f) => f.used && f.input === reg);
    let text = 'computes rgb = A·B + (1 − A)·C + D, alpha = G';
    if (reads(W.E_TIMES_F)) text += `; ${registerName(W.E_TIMES_F)} = E·F per component`;
    if (reads(W.COLOR_SUM)) text += `; ${colorSumText()}${setup.colorSumClamp ? ', clamped to 1' : ''}`;
    final.append(h('p', { class: 'p-computes', text }));
    box.append(final);
    if (untouched.length)
      box.append(h('p', { class: 'p-hint', text: `General stages ${untouched[0]}–${untouched[untouched.length - 1]} ` +
        'keep their initial settings and are not in use.' }));
    $('panel-stages').replaceWith(box);
  }

  // "0000 0000 0000 0000 84c0" as "0000×4 84c0".
  function packZeros(words) {
    const out = [];
    for (let i = 0; i < words.length;) {
      let n = 0;
      while (words[i + n] === '0000') ++n;
      if (n > 2) {
        out.push(`0000×${n}`);
        i += n;
      } else {
        out.push(words[i++]);
      }
    }
    return out.join(' ');
  }

  // ---- The texture shader stages

  const opWord = (v) => (W.operations.get(v) || { word: `0x${v.toString(16)}` }).word;
  const numbers = (xs) => xs.map(fmt).join(' ');

  // What a unit's stage reads besides its coordinates: the parameters its operation uses (the
  // setup carries only those).
  function shaderDetails(u) {
    const lines = [];
    if (u.previous !== undefined) {
      const mapping = u.mapping !== undefined ? W.mappings.get(u.mapping) : null;
      const reg = registerName(u.previous);
      lines.push(`previous input ${mapping ? mapping.word.replace('{}', reg) : reg}`);
    }
    if (u.matrix) lines.push(`offset matrix (${numbers(u.matrix)})`);
    if (u.scale !== undefined) lines.push(`scale ${fmt(u.scale)}, bias ${fmt(u.bias)}`);
    if (u.cull) {
      const keeps = h('span', {}, 'keeps ');
      u.cull.forEach((m, k) => keeps.append(k ? ', ' : '', h('span', { class: 'p-nowrap',
        text: `${'strq'[k]} ${(W.cullModes.get(m) || { word: '?' }).word}` })));
      lines.push(keeps);
    }
    if (u.eye) lines.push(`eye (${numbers(u.eye)})`);
    return lines;
  }

  // Left of the diagram, before its texture lanes: each unit's stage, while the stages are on.
  function renderShaders(setup) {
    const sh = setup.shaders;
    const box = h('div', { id: 'panel-shaders', class: 'p-shaders',
                           'data-enabled': String(sh.enabled) });
    box.hidden = !sh.enabled;
    if (sh.enabled) {
      box.append(h('div', { class: 'd-title', text: 'texture shader stages' }));
      sh.units.forEach((u, i) => {
        const card = h('div', { class: 'p-shader' + (u.consistent ? '' : ' p-inactive'),
                                'data-unit': i, 'data-operation': u.operation,
                                'data-consistent': String(u.consistent),
                                title: (W.operations.get(u.operation) || { gl: '' }).gl },
          h('b', { text: registerName(u.register) }), ' ', h('code', { text: opWord(u.operation) }));
        card.append(h('div', { class: 'p-hint', text: u.consistent ? 'consistent'
          : `inconsistent: runs as ${opWord(W.NONE)}` }));
        for (const line of shaderDetails(u)) card.append(h('div', {}, line));
        box.append(card);
      });
    }
    $('panel-shaders').replaceWith(box);
  }

  // The stages' switch and each unit's operation (and previous input, where it reads one), as
  // the setup has them; what they set comes back in the next setup.
  function renderShaderControls(setup) {
    const sh = setup.shaders;
    $('panel-shaders-on').checked = sh.enabled;
    const box = h('div', { id: 'panel-shader-units', class: 'p-shader-units' });
    sh.units.forEach((u, i) => {
      const name = registerName(u.register);
      const op = h('select', { 'data-unit': i, 'data-pname': 'OPERATION',
                               'aria-label': `${name}: operation` });
      for (const w of setup.words.operations) op.append(h('option', { value: w.value, text: w.word }));
      op.value = String(u.operation);
      const row = h('span', { class: 'p-shader-unit' }, `${name} `, op);
      if (u.previous !== undefined && i > 0) {
        const prev = h('select', { 'data-unit': i, 'data-pname': 'PREVIOUS',
                                   'aria-label': `${name}: previous texture input` });
        for (const earlier of sh.units.slice(0, i))
          prev.append(h('option', { value: earlier.register, text: registerName(earlier.register) }));
        prev.value = String(u.previous);
        row.append(' after ', prev);
      }
      box.append(row);
    });
    $('panel-shader-units').replaceWith(box);
    $('panel-shader-hint').textContent = 'The program never turns them on. Each unit starts as ' +
      `${opWord(W.NONE)}, which gives the combiners nothing; ${opWord(W.TEXTURE_2D)} on ` +
      `${registerName(W.TEXTURE0)} and ${registerName(W.TEXTURE1)} draws the program's picture ` +
      'through the stages again.';
  }

  function renderSetup(setup) {
    W = vocabulary(setup.words);
    $('panel-meaning').textContent = meaning();
    renderShaderControls(setup);
    renderShaders(setup);
    const precision = state.panel.querySelector(`input[value="${setup.precision}"]`);
    if (precision) precision.checked = true;
    state.panel.dataset.precision = setup.precision;
    const stages = setup.numStages;
    const summary = $('panel-summary');
    summary.textContent = '';
    if (!setup.combiners) {
      summary.append('The last draw was made without the register combiners.');
      return;
    }
    summary.append('The last draw used ', h('span', { id: 'panel-stage-count', text: String(stages) }),
      ` general stage${stages === 1 ? '' : 's'} of ${setup.maxStages} and the final combiner. `);
    const shared = (setup.sharedAttributes & 1) !== 0;
    summary.dataset.light = shared ? 'shared' : 'per-corner';
    const light = registerName(W.PRIMARY);
    summary.append(shared ? `${light} is the same at every corner of the square.`
      : `${light} differs from corner to corner and is interpolated across the square.`);
    const trace = $('panel-trace');
    if (trace.dataset.pixel && !trace.dataset.stale) {
      trace.dataset.stale = 'true';
      trace.prepend(h('p', { class: 'p-outside', text: 'The setup has changed since this pixel ' +
        'was traced: click again to trace it as it is drawn now.' }));
    }
    const diagram = $('panel-diagram');
    diagram.textContent = '';
    diagram.append(window.bumpdemoDiagram.draw(setup, W));
    $('panel-script').textContent = setup.script;
    renderStages(setup);
    const program = setup.program;
    const source = $('panel-program-summary');
    source.textContent = '';
    source.append('The generated program (GLSL ES 3.00), cached under key ',
      h('code', { text: program.hash }), ': ',
      h('span', { id: 'panel-cache', 'data-from-cache': String(program.fromCache),
                  text: program.fromCache ? 'taken from the cache' : 'built for this setup' }));
    $('panel-source').textContent = program.source;
    const words = program.key.split(' ');
    $('panel-key').textContent = `The key (${words.length * 2} bytes in 16-bit words, runs of ` +
      `zeros counted): ${packZeros(words)}. Programs built since the start: ` +
      `${program.compiled}; in the cache now: ${program.cached}.` +
      (program.built ? '' : ' This one failed to build.');
  }

  // ---- The trace

  const fmt = (x) => (x === null ? '—' : x.toFixed(3));
  const swatch = (c) => h('span', { class: 'p-swatch', style:
    `background: rgb(${c.slice(0, 3).map((x) => Math.round(255 * Math.min(Math.max(x, 0), 1))).join(',')})` });
  const rgba = (c) => h('span', { class: 'p-value' }, swatch(c), `${fmt(c[0])} ${fmt(c[1])} ${fmt(c[2])} | ${fmt(c[3])}`);
  const rgb = (c) => h('span', { class: 'p-value' }, swatch(c), `${fmt(c[0])} ${fmt(c[1])} ${fmt(c[2])}`);

  // Each unit's stage at the traced pixel: what it read and where, what a later stage reads of
  // it, what its register holds.
  function shaderTable(sh, setup) {
    const table = h('table', { class: 'p-trace-table p-shader-table' });
    const dots = sh.units.some((u) => u.dot !== undefined);
    const head = h('tr');
    for (const t of ['unit', 'operation', 's t r q', dots ? 'dot product' : null, 'looked up at',
                     'read', 'hands on', 'register']) if (t) head.append(h('th', { text: t }));
    table.append(h('thead', {}, head));
    const body = h('tbody');
    const dash = () => h('td', { text: '—' });
    const same = (a, b) => a && b && a.every((x, k) => x === b[k]);
    // A value as the one before it in the row says so, so that where they differ shows.
    const value = (x, before, name) => (!x ? dash() : same(x, before) ? h('td', { text: `as ${name}` })
      : h('td', {}, rgba(x)));
    sh.units.forEach((u, i) => {
      const reg = setup && setup.shaders.units[i] ? registerName(setup.shaders.units[i].register)
        : String(i);
      const row = h('tr', { 'data-unit': i, 'data-operation': u.operation,
                            'data-consistent': String(u.consistent) },
        h('th', { text: reg }),
        h('td', { text: opWord(u.operation) + (u.consistent ? ''
          : ` (inconsistent: as ${opWord(W.NONE)})`) }),
        h('td', { class: 'p-value', text: numbers(u.coord) }));
      if (dots) row.append(u.dot !== undefined ? h('td', { class: 'p-value', text: fmt(u.dot) }) : dash());
      row.append(u.lookup ? h('td', { class: 'p-value', text: numbers(u.lookup) }) : dash(),
        value(u.read), value(u.handedOn, u.read, 'read'),
        same(u.register, u.handedOn) ? value(u.register, u.handedOn, 'handed on')
          : value(u.register, u.read, 'read'));
      body.append(row);
    });
    table.append(body);
    return table;
  }

  function renderTrace(trace, setup, px, py) {
    if (!W) return; // the words come with the first setup
    const box = h('div', { id: 'panel-trace', 'data-pixel': `${px},${py}`,
                           'data-inside': String(trace.inside),
                           'data-canvas': trace.canvas.slice(0, 3).join(',') });
    const where = `Pixel (${px}, ${py}) of the canvas, from its top left`;
    if (!trace.inside) {
      box.append(h('p', { class: 'p-outside', text: `${where}, is outside the square: no part of ` +
        `it is drawn there. The canvas shows ${trace.canvas.slice(0, 3).join(', ')} there.` }));
      $('panel-trace').replaceWith(box);
      return;
    }
    if (!trace.combiners) {
      box.append(h('p', { text: `${where}: drawn without the register combiners.` }));
      $('panel-trace').replaceWith(box);
      return;
    }
    const traced = trace.color.slice(0, 3).map((x) => 255 * x);
    box.dataset.traced = traced.map((x) => x.toFixed(2)).join(',');
    const values = 'Values are r g b | a, from −1 to 1' +
      (trace.precision === 'hardware' ? ', each a whole number of 1/255.' : '.');
    const sh = trace.shaders;
    if (sh) {
      box.dataset.culled = String(sh.culled);
      box.append(h('p', { text: `${where}. Each texture register is what its unit's texture ` +
        `shader stage makes of the unit's coordinates (q is 1 here), stage by stage. ${values}` }),
        shaderTable(sh, setup));
      box.append(h('p', { class: sh.culled ? 'p-outside' : '', text: (sh.culled
        ? 'A cull fragment stage discards the fragment here: the canvas shows what lies behind ' +
          'it, and the rows below are what the combiners would have made of it. '
        : '') + `Window depth ${fmt(sh.depthIn)}` +
        (sh.depthReplaced ? `, replaced by ${fmt(sh.depth)}.` : '.') }));
    } else {
      const units = trace.texCoord.map((st, u) => [st, u])
        .filter(([, u]) => !setup || setup.targets[u]);
      box.append(h('p', { text: `${where}. Texture coordinates there: ` +
        units.map(([st, u]) => `unit ${u} (${st.map(fmt).join(', ')})`).join(', ') +
        `, where ${registerName(W.TEXTURE0)} and ${registerName(W.TEXTURE1)} below are ` +
        `sampled. ${values}` }));
    }
    box.dataset.precision = trace.precision || '';
    const regs = setup ? window.bumpdemoDiagram.registers(setup, W) : W.ORDER;
    const value = (set, reg) => (set.find((r) => r[0] === reg) || [reg, [null, null, null, null]])[1];
    const table = h('table', { class: 'p-trace-table' });
    const head = h('tr', {}, h('th', { text: 'register' }), h('th', { text: 'as stage 0 receives it' }));
    trace.stages.forEach((_, s) => head.append(h('th', { text: `after stage ${s}` })));
    table.append(h('thead', {}, head));
    const body = h('tbody');
    for (const reg of regs) {
      const row = h('tr', { 'data-register': reg }, h('th', { text: registerName(reg) }),
                    h('td', {}, rgba(value(trace.received, reg))));
      trace.stages.forEach((st) => row.append(h('td', {}, rgba(value(st.passed, reg)))));
      body.append(row);
    }
    table.append(body);
    box.append(table);
    const fin = h('table', { class: 'p-trace-table p-final-table' });
    const finalBody = h('tbody');
    (setup ? setup.final : []).forEach((input, v) => {
      if (!input.used) return;
      finalBody.append(h('tr', {}, h('th', { text: 'ABCDEFG'[v] }), h('td', { text: inputText(input) }),
        h('td', {}, v === 6 ? fmt(trace.final.g) : rgb(trace.final.variables[v]))));
    });
    fin.append(finalBody);
    box.append(h('p', { text: 'The final combiner\'s variables there:' }), fin);
    const canvas = trace.canvas.slice(0, 3);
    const diff = Math.max(...canvas.map((c, i) => Math.abs(c - traced[i])));
    box.append(h('p', { class: 'p-result' }, 'Final colour, traced: ', rgb(trace.color),
      ` = ${traced.map((x) => x.toFixed(1)).join(' ')} of 255; on the canvas: `,
      rgb(canvas.map((c) => c / 255)), ` = ${canvas.join(' ')}; largest difference ` +
      `${diff.toFixed(1)} / 255.`));
    if (trace.note) box.append(h('p', { class: 'p-hint', text: trace.note }));
    $('panel-trace').replaceWith(box);
  }

  // ---- The program's side

  const state = { instance: null, panel: null, shown: -1, stale: false, setup: null, asked: null };

  // While the program waits for its next frame it may be asked (ccall would wait for it).
  const ask = (name) => JSON.parse(state.instance.UTF8ToString(state.instance[name]()));

  function refresh() {
    if (!state.instance || !state.panel.open) {
      state.stale = true;
      return;
    }
    state.stale = false;
    const setup = ask('_InspectSetup');
    const shown = `${setup.serial} ${setup.sharedAttributes}`;
    if (shown === state.shown) return;
    state.shown = shown;
    if (!setup.serial) return;
    state.setup = setup;
    renderSetup(setup);
  }

  function traced() {
    if (!state.instance || !state.asked) return;
    const trace = ask('_InspectTrace');
    renderTrace(trace, state.setup, state.asked.px, state.asked.py);
    state.asked = null;
  }

  // Told by the program, between the frame it drew and its presentation: answered once the
  // program has handed control back.
  const hooks = {
    notify(what) {
      setTimeout(what === 'trace' ? traced : refresh, 0);
    },
  };

  function attach(instance) {
    if (typeof instance._InspectSetup !== 'function') return; // a program without the panel
    state.instance = instance;
    state.shown = -1;
    state.asked = null;
    instance.panel = hooks;
  }

  function detach(instance) {
    if (state.instance === instance) state.instance = null;
  }

  function onCanvasClick(e) {
    const canvas = e.target;
    if (!state.instance || !state.panel.open || canvas.id !== 'canvas') return;
    const r = canvas.getBoundingClientRect();
    const px = Math.floor((e.clientX - r.left) * canvas.width / r.width);
    const py = Math.floor((e.clientY - r.top) * canvas.height / r.height);
    if (px < 0 || py < 0 || px >= canvas.width || py >= canvas.height) return;
    state.asked = { px, py };
    // The canvas keeps the focus the click gave it: the keys stay the program's.
    state.instance._InspectPixel(px, canvas.height - 1 - py);
  }

  function init() {
    const host = $('panel');
    if (!host) return;
    state.panel = skeleton(host);
    state.panel.addEventListener('toggle', () => {
      if (state.panel.open && state.stale) refresh();
    });
    // Opening or closing the panel with the mouse hands the keys back to the program.
    state.panel.querySelector('summary').addEventListener('click', (e) => {
      if (e.detail > 0 && $('canvas')) setTimeout(() => $('canvas').focus(), 0);
    });
    document.addEventListener('click', onCanvasClick);
    // The stages' controls set them for the frames after, as the program would; the setup comes
    // back in them.
    $('panel-shader-controls').addEventListener('change', (e) => {
      const t = e.target;
      if (!state.instance || !W) return;
      if (t.type === 'checkbox') state.instance._InspectSetTextureShader(0, W.SHADERS, t.checked ? 1 : 0, 0, 0, 0);
      else state.instance._InspectSetTextureShader(+t.dataset.unit, W[t.dataset.pname], +t.value, 0, 0, 0);
      if ($('canvas')) setTimeout(() => $('canvas').focus(), 0);
    });
    // The switch sets the arithmetic for the frames after; the setup (and a trace asked for
    // after) comes back in it.
    for (const input of state.panel.querySelectorAll('input[name="panel-precision"]'))
      input.addEventListener('change', () => {
        if (!state.instance || !input.checked) return;
        state.instance._InspectSetPrecision(input.value === 'hardware' ? 1 : 0);
        if ($('canvas')) setTimeout(() => $('canvas').focus(), 0);
      });
  }

  init();
  // Loaded after the program's first frame: the run that drew it is the one shown, at once, so
  // the panel appears whole in one go.
  const running = window.bumpdemo && window.bumpdemo.state.instance;
  if (running) {
    attach(running);
    refresh();
  }
  return { attach, detach, hooks, state };
})();
