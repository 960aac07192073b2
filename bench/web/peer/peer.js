// The square a web developer would write in WebGL 2 by hand: the same two textures, the same
// animation and the four shiny modes' arithmetic in one shader. The benchmark's peer.
'use strict';

(async () => {
  const mode = Number(new URLSearchParams(location.search).get('mode') || 0);
  // As many pixels as the canvas covers on the screen, as the page's buffer has.
  const canvas = document.getElementById('canvas');
  const box = canvas.getBoundingClientRect();
  canvas.width = Math.round(box.width * devicePixelRatio);
  canvas.height = Math.round(box.height * devicePixelRatio);
  const gl = canvas.getContext('webgl2', {
    alpha: false, antialias: false, depth: true, premultipliedAlpha: false,
  });

  // TGA, types 2 and 10, 24 or 32 bits, rows in file order, B G R (A) to R G B (A).
  function decodeTga(bytes) {
    const width = bytes[12] | (bytes[13] << 8);
    const height = bytes[14] | (bytes[15] << 8);
    const size = bytes[16] / 8;
    const out = new Uint8Array(width * height * size);
    let at = 18;
    if (bytes[2] === 2) {
      out.set(bytes.subarray(at, at + out.length));
    } else {
      for (let pixel = 0; pixel < width * height;) {
        const packet = bytes[at++];
        const count = (packet & 0x7f) + 1;
        for (let i = 0; i < count && pixel < width * height; i++, pixel++) {
          out.set(bytes.subarray(at, at + size), pixel * size);
          if (packet < 128) at += size;
        }
        if (packet >= 128) at += size;
      }
    }
    for (let i = 0; i < out.length; i += size) {
      const b = out[i];
      out[i] = out[i + 2];
      out[i + 2] = b;
    }
    return { width, height, size, pixels: out };
  }

  async function texture(unit, url) {
    const image = decodeTga(new Uint8Array(await (await fetch(url)).arrayBuffer()));
    const format = image.size === 4 ? gl.RGBA : gl.RGB;
    gl.activeTexture(gl.TEXTURE0 + unit);
    gl.bindTexture(gl.TEXTURE_2D, gl.createTexture());
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
    gl.texImage2D(gl.TEXTURE_2D, 0, format === gl.RGBA ? gl.RGBA8 : gl.RGB8, image.width,
                  image.height, 0, format, gl.UNSIGNED_BYTE, image.pixels);
    gl.generateMipmap(gl.TEXTURE_2D);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.REPEAT);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.REPEAT);
  }

  function shader(type, source) {
    const s = gl.createShader(type);
    gl.shaderSource(s, source);
    gl.compileShader(s);
    if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(s));
    return s;
  }

  const program = gl.createProgram();
  gl.attachShader(program, shader(gl.VERTEX_SHADER, `#version 300 es
    uniform mat4 transform;
    uniform vec3 light;
    in vec2 corner;
    in vec2 bumpCoord;
    in vec2 baseCoord;
    out vec2 bumpUv;
    out vec2 baseUv;
    flat out vec3 lightColour;
    void main() {
      bumpUv = bumpCoord;
      baseUv = baseCoord;
      lightColour = light;
      gl_Position = transform * vec4(corner, 0.0, 1.0);
    }`));
  // One program per mode (the mode a constant), as the program's generator does too.
  gl.attachShader(program, shader(gl.FRAGMENT_SHADER, `#version 300 es
    precision highp float;
    uniform sampler2D bump;
    uniform sampler2D base;
    const int mode = ${mode};
    in vec2 bumpUv;
    in vec2 baseUv;
    flat in vec3 lightColour;
    out vec4 colour;
    void main() {
      vec4 n = texture(bump, bumpUv);
      vec3 b = texture(base, baseUv).rgb;
      float d = clamp(dot(n.rgb * 2.0 - 1.0, lightColour * 2.0 - 1.0), 0.0, 1.0);
      float extra = 0.0;
      if (mode == 1) extra = d * d;
      if (mode == 2) extra = pow(min(1.0, 3.0 * d * d), 2.0);
      if (mode == 3) extra = clamp(3.0 * d * d - 0.5, 0.0, 1.0) * n.a;
      colour = vec4(min(vec3(1.0), d * b + extra), 1.0);
    }`));
  gl.linkProgram(program);
  gl.useProgram(program);

  // Corners as the demo sends them: x, y, normal map (s, t) tiled 3 x 3, colour map (s, t).
  const corners = new Float32Array([
    -2, -2, 0, 0, 0, 0,
    -2, 2, 3, 0, 1, 0,
    2, -2, 0, 3, 0, 1,
    2, 2, 3, 3, 1, 1,
  ]);
  gl.bindVertexArray(gl.createVertexArray());
  gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
  gl.bufferData(gl.ARRAY_BUFFER, corners, gl.STATIC_DRAW);
  const attribute = (name, offset) => {
    const at = gl.getAttribLocation(program, name);
    gl.enableVertexAttribArray(at);
    gl.vertexAttribPointer(at, 2, gl.FLOAT, false, 24, offset);
  };
  attribute('corner', 0);
  attribute('bumpCoord', 8);
  attribute('baseCoord', 16);
  gl.uniform1i(gl.getUniformLocation(program, 'bump'), 0);
  gl.uniform1i(gl.getUniformLocation(program, 'base'), 1);
  const transformAt = gl.getUniformLocation(program, 'transform');
  const lightAt = gl.getUniformLocation(program, 'light');
  await Promise.all([texture(0, 'textures/bump.tga'), texture(1, 'textures/base.tga')]);

  gl.enable(gl.DEPTH_TEST);
  gl.clearColor(0, 0, 0, 0);
  const f = 1 / Math.tan((45 / 2) * Math.PI / 180);
  const near = 0.1;
  const far = 500;
  const aspect = 800 / 600;
  const transform = new Float32Array(16);
  const start = performance.now();

  function frame() {
    const began = performance.now();
    const t = (began - start) % 60000;
    const angle = (t / 100) * Math.PI / 180;
    const c = Math.cos(angle);
    const s = Math.sin(angle);
    const z = -t / 15000;
    // projection * translate(0, 0, z) * rotate(angle about z), column-major
    transform.set([
      (f / aspect) * c, f * s, 0, 0,
      -(f / aspect) * s, f * c, 0, 0,
      0, 0, (far + near) / (near - far), -1,
      0, 0, ((far + near) / (near - far)) * z + (2 * far * near) / (near - far), -z,
    ]);
    gl.uniformMatrix4fv(transformAt, false, transform);
    gl.uniform3f(lightAt, (-c * 0.954 + 1) / 2, (-s * 0.954 + 1) / 2, 0.65);
    gl.clear(gl.COLOR_BUFFER_BIT | gl.DEPTH_BUFFER_BIT);
    gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    requestAnimationFrame(frame);
  }
  requestAnimationFrame(frame);
})();
