// The combiner setup as a picture: each register a lane running left to right from its box,
// each general stage in use a block across the lanes, the final combiner at the end. A stage
// reads at its left edge (the letters of the variables it takes from a lane) and writes at its
// right edge (what it computes, onto the lane of the register it writes); every read of a stage
// comes before its writes, as in the hardware. What is read or written is coloured by its
// components, rgb or alpha; a write nothing reads afterwards is dashed.
'use strict';

window.bumpdemoDiagram = (() => {
  const SVG = 'http://www.w3.org/2000/svg';
  const LANE = 30;
  const TOP = 46;
  const BOX = 64;
  const BLOCK = 150;
  const GAP = 56;

  function el(name, attrs, text) {
    const e = document.createElementNS(SVG, name);
    for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
    if (text !== undefined) e.textContent = text;
    return e;
  }

  // What each stage in use and the final combiner read and write, lane by lane.
  function flows(setup, words) {
    const stages = [];
    for (let s = 0; s < setup.numStages; ++s) {
      const stage = { index: s, reads: new Map(), writes: new Map() };
      for (const portion of ['rgb', 'alpha']) {
        const p = setup.stages[s][portion];
        if (!p.computes) continue;
        p.inputs.forEach((input, v) => {
          if (!input.used) return;
          const reads = stage.reads.get(input.input) || [];
          const alpha = portion === 'rgb' ? input.usage === words.ALPHA : input.usage !== words.BLUE;
          reads.push({ letter: 'ABCD'[v], portion: alpha ? 'alpha' : 'rgb' });
          stage.reads.set(input.input, reads);
        });
        p.outputs.forEach((output, o) => {
          if (output.register === words.DISCARD) return;
          const writes = stage.writes.get(output.register) || [];
          writes.push({ text: words.computed(p, o), portion, read: output.read });
          stage.writes.set(output.register, writes);
        });
      }
      stages.push(stage);
    }
    const final = { reads: new Map() };
    setup.final.forEach((input, v) => {
      if (!input.used) return;
      const regs = input.input === words.COLOR_SUM ? [words.SPARE0, words.SECONDARY]
        : input.input === words.E_TIMES_F ? [] : [input.input];
      for (const reg of regs) {
        const reads = final.reads.get(reg) || [];
        const alpha = v === 6 ? input.usage !== words.BLUE : input.usage === words.ALPHA;
        reads.push({ letter: 'ABCDEFG'[v], portion: alpha ? 'alpha' : 'rgb' });
        final.reads.set(reg, reads);
      }
    });
    return { stages, final };
  }

  function readMarks(g, x, y, reads) {
    g.appendChild(el('line', { x1: x - 26, y1: y, x2: x - 2, y2: y, class: 'd-read',
                               'marker-end': 'url(#d-arrow)' }));
    const label = el('text', { x: x - 28, y: y - 5, class: 'd-letters', 'text-anchor': 'end' });
    reads.forEach((r, k) => {
      label.appendChild(el('tspan', { class: 'd-' + r.portion }, (k ? ' ' : '') + r.letter));
    });
    g.appendChild(label);
  }

  // The registers the setup reads or writes, in the order of `words.ORDER`.
  function registers(setup, words) {
    const { stages, final } = flows(setup, words);
    const used = new Set();
    for (const st of stages) {
      for (const reg of st.reads.keys()) used.add(reg);
      for (const reg of st.writes.keys()) used.add(reg);
    }
    for (const reg of final.reads.keys()) used.add(reg);
    return words.ORDER.filter((reg) => used.has(reg));
  }

  function draw(setup, words) {
    const { stages, final } = flows(setup, words);
    const lanes = registers(setup, words);
    const laneY = new Map(lanes.map((reg, i) => [reg, TOP + LANE * i]));
    const bottom = TOP + LANE * Math.max(lanes.length - 1, 0);
    const finalX = BOX + GAP + stages.length * (BLOCK + GAP);
    const width = finalX + BLOCK + GAP + 48;
    const height = bottom + 52;
    const svg = el('svg', { viewBox: `0 0 ${width} ${height}`, width, height, class: 'diagram', role: 'img',
                            'aria-label': 'The combiner setup as a diagram' });
    const defs = el('defs');
    const marker = el('marker', { id: 'd-arrow', viewBox: '0 0 8 8', refX: 7, refY: 4,
                                  markerWidth: 7, markerHeight: 7, orient: 'auto' });
    marker.appendChild(el('path', { d: 'M0,0 L8,4 L0,8 z', class: 'd-head' }));
    defs.appendChild(marker);
    svg.appendChild(defs);

    for (const reg of lanes) {
      const y = laneY.get(reg);
      svg.appendChild(el('line', { x1: BOX, y1: y, x2: finalX, y2: y, class: 'd-lane' }));
      svg.appendChild(el('rect', { x: 2, y: y - 11, width: BOX - 4, height: 22, rx: 3,
                                   class: 'd-register' }));
      svg.appendChild(el('text', { x: BOX / 2, y: y + 4, 'text-anchor': 'middle',
                                   class: 'd-name' }, words.register(reg)));
    }
    const blockTop = TOP - 24, blockHeight = bottom - TOP + 40;
    stages.forEach((st, i) => {
      const x = BOX + GAP + i * (BLOCK + GAP);
      const g = el('g', { class: 'd-stage', 'data-stage': st.index });
      g.appendChild(el('rect', { x, y: blockTop, width: BLOCK, height: blockHeight, rx: 4,
                                 class: 'd-block' }));
      g.appendChild(el('text', { x: x + BLOCK / 2, y: blockTop - 4, 'text-anchor': 'middle',
                                 class: 'd-title' }, `general stage ${st.index}`));
      for (const [reg, reads] of st.reads) readMarks(g, x, laneY.get(reg), reads);
      for (const [reg, writes] of st.writes) {
        const y = laneY.get(reg);
        writes.forEach((w, k) => {
          const ty = y + 4 + (k - (writes.length - 1) / 2) * 12;
          g.appendChild(el('text', { x: x + BLOCK - 6, y: ty, 'text-anchor': 'end',
                                     class: 'd-' + w.portion }, w.text));
        });
        const dead = writes.every((w) => !w.read);
        g.appendChild(el('line', { x1: x + BLOCK, y1: y, x2: x + BLOCK + 24, y2: y,
                                   class: 'd-write' + (dead ? ' d-dead' : ''),
                                   'marker-end': 'url(#d-arrow)' }));
      }
      svg.appendChild(g);
    });
    const g = el('g', { class: 'd-final' });
    g.appendChild(el('rect', { x: finalX, y: blockTop, width: BLOCK, height: blockHeight, rx: 4,
                               class: 'd-block' }));
    g.appendChild(el('text', { x: finalX + BLOCK / 2, y: blockTop - 4, 'text-anchor': 'middle',
                               class: 'd-title' }, 'final combiner'));
    for (const [reg, reads] of final.reads) readMarks(g, finalX, laneY.get(reg), reads);
    const lines = words.finalLines(setup);
    const mid = blockTop + blockHeight / 2;
    lines.forEach((line, k) => {
      g.appendChild(el('text', { x: finalX + BLOCK / 2, y: mid + 4 + (k - (lines.length - 1) / 2) * 14,
                                 'text-anchor': 'middle', class: 'd-math' }, line));
    });
    g.appendChild(el('line', { x1: finalX + BLOCK, y1: mid, x2: finalX + BLOCK + 28, y2: mid,
                               class: 'd-write', 'marker-end': 'url(#d-arrow)' }));
    g.appendChild(el('text', { x: finalX + BLOCK + 32, y: mid + 4, class: 'd-name' }, 'out'));
    svg.appendChild(g);
    return svg;
  }

  return { draw, registers };
})();
