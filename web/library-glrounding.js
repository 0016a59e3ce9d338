// The browser's WebGL rounded as the desktop's software rasterizer (Mesa's llvmpipe) rounds, so
// that a stepped frame in the page has the native capture's pixels, within 1 per channel.
//
// Blending: llvmpipe blends in 8 bits: the fragment's colour and alpha are rounded to 8 bits
// first, and each term is rounded by itself, round(s * f_src) + round(d * f_dst), where WebGL
// (SwiftShader) adds the unrounded terms and rounds once. A feedback trail, whose every pixel is
// blended again each frame, settles on other values that way (up to 45 apart in the sample). So
// the fragment shaders the GL emulation makes end with the source term worked out as llvmpipe
// has it (an 8-bit number), and the blend takes it with a factor of one: the sum of that whole
// number and the destination's term then rounds as llvmpipe rounds the destination's alone.
// Used where the source factor depends on the fragment alone (ONE, ZERO, SRC_ALPHA,
// ONE_MINUS_SRC_ALPHA) and the destination's factor does not depend on the source colour.
//
// Texture filtering (WebGL 2, a stepped frame's): llvmpipe filters a texture that repeats or
// is clamped to its edge in fixed point: the texel position in 1/256 of a texel, rounded, each
// row's pair of texels mixed and rounded, then the rows; a mipmap's level from
// 0.5 * log2(rho^2) with log2 taken as the exponent plus the mantissa less one (rho^2 the larger
// of the squared texel steps along x and y), the two levels mixed by the fraction's 8 bits,
// rounded. SwiftShader filters in float, so a line of a mipmapped floor comes out up to 2 apart
// along its edges. The emulation's shaders become GLSL ES 3.00, whose texelFetch lets them
// filter as llvmpipe does for such textures. A live run keeps WebGL's filter: this one costs
// three quarters of its frame rate in SwiftShader.
// A texture the program clamps with GL_CLAMP (a ring of the border colour in the browser, see
// GLClampFallbacks.cpp) is left to WebGL: llvmpipe filters GL_CLAMP in float as well.
//
// Texture coordinates (the same frames): SwiftShader interpolates a triangle's values from its
// corners moved onto its grid of 1/16 pixel, llvmpipe from where they are (measured: a corner
// moved by 1/64 pixel moves every value inside for SwiftShader, none for llvmpipe). Over a far
// floor, where a pixel spans texels, that slid whole rows of its lines by a fraction of a texel.
// The vertex shader hands each corner's move to the fragment shader (as D * w, whose perspective
// interpolation times gl_FragCoord.w is D interpolated straight across the screen: GLSL ES 3.00
// has no noperspective), which takes the coordinate back by it: c + dFdx(c) D.x + dFdy(c) D.y.
// The same grids decide which pixels an edge covers: llvmpipe's of 1/256 pixel, SwiftShader's
// of 1/16. A corner that llvmpipe puts just right of a pixel's centre (by less than 1/16) is
// put on SwiftShader's next grid line to the right, so that a vertical edge through it (the
// side of a picture drawn square to the screen) covers the column as llvmpipe's does, not the
// one more that SwiftShader's rounding onto the centre would give.
mergeInto(LibraryManager.library, {
    // Whether the program clamps the texture of that GL name with GL_CLAMP on an axis.
    dp_gl_texture_clamped__deps: ['$GL'],
    dp_gl_texture_clamped: function (name, clamped) {
        var texture = GL.textures[name];
        if (texture) texture.dpClamped = !!clamped;
    },
    dp_gl_match_desktop_rounding__deps: ['$GL'],
    // `filtering` (a stepped frame's) asks for the texture filter too: it costs a live run three
    // quarters of its frame rate in SwiftShader.
    dp_gl_match_desktop_rounding: function (filtering) {
        var gl = GLctx;
        if (!gl || gl.dpRounding) return;
        var ONE = 1, ZERO = 0, SRC_ALPHA = 0x0302, ONE_MINUS_SRC_ALPHA = 0x0303;
        var SRC_COLOR = 0x0300, ONE_MINUS_SRC_COLOR = 0x0301, BLEND = 0x0BE2;
        var FRAGMENT_SHADER = 0x8B30, VERTEX_SHADER = 0x8B31, FUNC_ADD = 0x8006;
        var TEXTURE_2D = 0x0DE1, TEXTURE0 = 0x84C0, LINEAR = 0x2601;
        var LINEAR_MIPMAP_LINEAR = 0x2703, REPEAT = 0x2901, CLAMP_TO_EDGE = 0x812F;
        var MIN_FILTER = 0x2801, MAG_FILTER = 0x2800, WRAP_S = 0x2802, WRAP_T = 0x2803;
        var UNITS = 4;
        var webgl2 = !!filtering && typeof WebGL2RenderingContext !== 'undefined' &&
                     gl instanceof WebGL2RenderingContext;
        // The source term a fragment shader works out (the uniform's values).
        var sourceTerm = {};
        sourceTerm[ONE] = 1;
        sourceTerm[SRC_ALPHA] = 2;
        sourceTerm[ONE_MINUS_SRC_ALPHA] = 3;
        sourceTerm[ZERO] = 4;
        var s = {
            program: null, blend: false, src: ONE, dst: ZERO, srcAlpha: ONE, dstAlpha: ZERO,
            additive: true, unit: 0, bound: [],
            viewport: [0, 0, gl.drawingBufferWidth, gl.drawingBufferHeight],
        };
        gl.dpRounding = s;
        var original = {};
        [
            'createShader', 'shaderSource', 'useProgram', 'enable', 'disable', 'blendFunc',
            'blendFuncSeparate', 'blendEquation', 'blendEquationSeparate', 'activeTexture',
            'bindTexture', 'texParameteri', 'viewport', 'drawArrays', 'drawElements',
        ].forEach(function (name) { original[name] = gl[name].bind(gl); });

        // The filter of llvmpipe's fixed-point path, for the unit's texture where its mode
        // (u_dpTexN: x 1 to filter here, y 1 for mipmaps, z and w 1 where s and t repeat) says
        // so; else WebGL's own.
        var filtering = [
            'precision highp float;',
            'precision highp int;',
            'ivec2 dpWrap(ivec2 i, ivec2 size, vec4 mode) {',
            '  return ivec2(mode.z > 0.5 ? ((i.x % size.x) + size.x) % size.x',
            '                            : clamp(i.x, 0, size.x - 1),',
            '               mode.w > 0.5 ? ((i.y % size.y) + size.y) % size.y',
            '                            : clamp(i.y, 0, size.y - 1));',
            '}',
            'vec4 dpTexel(sampler2D s, ivec2 i, int level, ivec2 size, vec4 mode) {',
            '  return floor(texelFetch(s, dpWrap(i, size, mode), level) * 255.0 + 0.5);',
            '}',
            'vec4 dpMix(vec4 a, vec4 b, float weight) {',
            '  return a + floor(((b - a) * weight + 128.0) / 256.0);',
            '}',
            'vec4 dpBilinear(sampler2D s, vec2 c, int level, vec4 mode) {',
            '  ivec2 size = textureSize(s, level);',
            '  vec2 f = floor(c * vec2(size) * 256.0 + 0.5) - 128.0;',
            '  vec2 whole = floor(f / 256.0);',
            '  vec2 weight = f - whole * 256.0;',
            '  ivec2 i = ivec2(whole);',
            '  vec4 row0 = dpMix(dpTexel(s, i, level, size, mode),',
            '                    dpTexel(s, i + ivec2(1, 0), level, size, mode), weight.x);',
            '  vec4 row1 = dpMix(dpTexel(s, i + ivec2(0, 1), level, size, mode),',
            '                    dpTexel(s, i + ivec2(1, 1), level, size, mode), weight.x);',
            '  return dpMix(row0, row1, weight.y);',
            '}',
            'float dpLog2(float x) {',
            '  int bits = floatBitsToInt(x);',
            '  return float(((bits >> 23) & 255) - 127) +',
            '         intBitsToFloat((bits & 0x7fffff) | 0x3f800000) - 1.0;',
            '}',
            'in highp vec2 v_dpMoved;',
            'vec4 dpTexture(sampler2D s, vec2 given, vec4 mode) {',
            '  vec2 moved = v_dpMoved * gl_FragCoord.w;',
            '  vec2 c = given + dFdx(given) * moved.x + dFdy(given) * moved.y;',
            '  if (mode.x < 0.5) return texture(s, c);',
            '  ivec2 size = textureSize(s, 0);',
            '  vec2 texels = c * vec2(size);',
            '  vec2 dx = dFdx(texels);',
            '  vec2 dy = dFdy(texels);',
            '  float rho2 = max(dot(dx, dx), dot(dy, dy));',
            '  float lod = rho2 > 0.0 ? 0.5 * dpLog2(rho2) : 0.0;',
            '  if (lod <= 0.0 || mode.y < 0.5) return dpBilinear(s, c, 0, mode) / 255.0;',
            '  int top = 0;',
            '  for (int side = max(size.x, size.y); side > 1; side /= 2) ++top;',
            '  int level = int(floor(lod));',
            '  if (level >= top) return dpBilinear(s, c, top, mode) / 255.0;',
            '  float weight = floor((lod - float(level)) * 256.0);',
            '  return dpMix(dpBilinear(s, c, level, mode), dpBilinear(s, c, level + 1, mode),',
            '               weight) / 255.0;',
            '}',
            '',
        ].join('\n');

        var shaderTypes = new WeakMap();
        gl.createShader = function (type) {
            var shader = original.createShader(type);
            if (shader) shaderTypes.set(shader, type);
            return shader;
        };
        // The emulation's shaders, which have no #version: in a fragment shader its main becomes
        // dp_main, and the new main rounds the colour as the draw's blend asks (u_dpSourceTerm,
        // 0 where it does not); in WebGL 2 both kinds become GLSL ES 3.00, and the fragment
        // shader samples through dpTexture.
        gl.shaderSource = function (shader, source) {
            var type = shaderTypes.get(shader);
            var emulated = !/^\s*#version/.test(source) && /\bvoid\s+main\s*\(\s*\)/.test(source);
            if (emulated && type === FRAGMENT_SHADER && /\bgl_FragColor\b/.test(source)) {
                source = source.replace(/\bvoid\s+main\s*\(\s*\)/, 'void dp_main()') + [
                    '',
                    'uniform float u_dpSourceTerm;',
                    'void main() {',
                    '  dp_main();',
                    '  if (u_dpSourceTerm > 0.5) {',
                    '    vec4 c = floor(clamp(gl_FragColor, 0.0, 1.0) * 255.0 + 0.5);',
                    '    vec3 term = u_dpSourceTerm < 1.5 ? c.rgb',
                    '              : u_dpSourceTerm < 2.5 ? floor(c.rgb * c.a / 255.0 + 0.5)',
                    '              : u_dpSourceTerm < 3.5',
                    '                  ? floor(c.rgb * (255.0 - c.a) / 255.0 + 0.5)',
                    '              : vec3(0.0);',
                    '    gl_FragColor = vec4(term / 255.0, c.a / 255.0);',
                    '  }',
                    '}',
                    '',
                ].join('\n');
                if (webgl2) {
                    var units = '';
                    for (var unit = 0; unit < UNITS; ++unit)
                        units += 'uniform vec4 u_dpTex' + unit + ';\n';
                    source = '#version 300 es\n' +
                             source.replace(/\bvarying\b/g, 'in')
                                 .replace(/\bgl_FragColor\b/g, 'dp_FragColor')
                                 .replace(/\btexture2D\((u_texUnit([0-3])), ([^;]*?)\.xy\)/g,
                                          'dpTexture($1, $3.xy, u_dpTex$2)')
                                 .replace(/\btexture2D\(/g, 'texture(')
                                 .replace(/\btextureCube\(/g, 'texture(')
                                 .replace(/\bvoid dp_main\(\)/,
                                          'out vec4 dp_FragColor;\n' + units + filtering +
                                              'void dp_main()');
                }
            } else if (emulated && webgl2 && type === VERTEX_SHADER) {
                source = '#version 300 es\n' +
                         source.replace(/\battribute\b/g, 'in')
                             .replace(/\bvarying\b/g, 'out')
                             .replace(/\bvoid\s+main\s*\(\s*\)/, 'void dp_main()') +
                         [
                             '',
                             'uniform vec4 u_dpViewport;',
                             'out highp vec2 v_dpMoved;',
                             'void main() {',
                             '  dp_main();',
                             '  highp vec2 at = (gl_Position.xy / gl_Position.w * 0.5 + 0.5) *',
                             '                  u_dpViewport.zw + u_dpViewport.xy;',
                             '  highp vec2 grid = floor(at * 16.0 + 0.5) / 16.0;',
                             '  highp float x = floor(at.x * 256.0 + 0.5) / 256.0;',
                             '  highp float centre = floor(x - 0.5) + 0.5;',
                             '  if (x > centre && x < centre + 0.0625) {',
                             '    grid.x = centre + 0.0625;',
                             '    highp float ndc = (grid.x - u_dpViewport.x) / u_dpViewport.z;',
                             '    gl_Position.x = (ndc * 2.0 - 1.0) * gl_Position.w;',
                             '  }',
                             '  v_dpMoved = (grid - at) * gl_Position.w;',
                             '}',
                             '',
                         ].join('\n');
            }
            original.shaderSource(shader, source);
        };
        gl.useProgram = function (program) {
            s.program = program;
            original.useProgram(program);
        };
        gl.enable = function (cap) {
            if (cap === BLEND) s.blend = true;
            original.enable(cap);
        };
        gl.disable = function (cap) {
            if (cap === BLEND) s.blend = false;
            original.disable(cap);
        };
        gl.blendFunc = function (src, dst) {
            s.src = s.srcAlpha = src;
            s.dst = s.dstAlpha = dst;
            original.blendFunc(src, dst);
        };
        gl.blendFuncSeparate = function (src, dst, srcAlpha, dstAlpha) {
            s.src = src;
            s.dst = dst;
            s.srcAlpha = srcAlpha;
            s.dstAlpha = dstAlpha;
            original.blendFuncSeparate(src, dst, srcAlpha, dstAlpha);
        };
        gl.blendEquation = function (mode) {
            s.additive = mode === FUNC_ADD;
            original.blendEquation(mode);
        };
        gl.blendEquationSeparate = function (rgb, alpha) {
            s.additive = rgb === FUNC_ADD;
            original.blendEquationSeparate(rgb, alpha);
        };
        gl.viewport = function (x, y, width, height) {
            s.viewport = [x, y, width, height];
            original.viewport(x, y, width, height);
        };
        gl.activeTexture = function (unit) {
            s.unit = unit - TEXTURE0;
            original.activeTexture(unit);
        };
        gl.bindTexture = function (target, texture) {
            if (target === TEXTURE_2D) s.bound[s.unit] = texture;
            original.bindTexture(target, texture);
        };
        gl.texParameteri = function (target, name, value) {
            var texture = target === TEXTURE_2D ? s.bound[s.unit] : null;
            if (texture) {
                if (name === MIN_FILTER) texture.dpMin = value;
                if (name === MAG_FILTER) texture.dpMag = value;
                if (name === WRAP_S) texture.dpWrapS = value;
                if (name === WRAP_T) texture.dpWrapT = value;
            }
            original.texParameteri(target, name, value);
        };

        // The term the draw's fragments bring, or 0 where the blend is left as it is.
        function termOf() {
            if (!s.blend || !s.additive || !(s.src in sourceTerm)) return 0;
            if (s.dst === SRC_COLOR || s.dst === ONE_MINUS_SRC_COLOR) return 0;
            return sourceTerm[s.src];
        }
        // GL's initial values where the program set none.
        function wraps(value) {
            return value === undefined || value === REPEAT ? 1 : value === CLAMP_TO_EDGE ? 0 : -1;
        }
        // A unit's filtering mode (dpTexture's), as a key "x,y,z,w".
        function modeOf(texture) {
            if (!texture || texture.dpClamped) return '0,0,0,0';
            var min = texture.dpMin === undefined ? 0x2702 : texture.dpMin;
            var mag = texture.dpMag === undefined ? LINEAR : texture.dpMag;
            var alongS = wraps(texture.dpWrapS), alongT = wraps(texture.dpWrapT);
            if (mag !== LINEAR || (min !== LINEAR && min !== LINEAR_MIPMAP_LINEAR) || alongS < 0 ||
                alongT < 0)
                return '0,0,0,0';
            return '1,' + (min === LINEAR_MIPMAP_LINEAR ? 1 : 0) + ',' + alongS + ',' + alongT;
        }
        function locations(program) {
            if (!program.dpLocations) {
                var l = {
                    term: gl.getUniformLocation(program, 'u_dpSourceTerm'),
                    viewport: gl.getUniformLocation(program, 'u_dpViewport'),
                    units: [],
                };
                for (var unit = 0; unit < UNITS; ++unit)
                    l.units.push(gl.getUniformLocation(program, 'u_dpTex' + unit));
                program.dpLocations = l;
                program.dpValues = {
                    term: 0, viewport: '', units: ['0,0,0,0', '0,0,0,0', '0,0,0,0', '0,0,0,0'],
                };
            }
            return program.dpLocations;
        }
        // Sets the program's uniforms and the blend for the draw; true when the blend was changed.
        function before() {
            var program = s.program;
            if (!program) return false;
            var l = locations(program), v = program.dpValues;
            var viewport = s.viewport.join(',');
            if (l.viewport && v.viewport !== viewport) {
                gl.uniform4f(l.viewport, s.viewport[0], s.viewport[1], s.viewport[2],
                             s.viewport[3]);
                v.viewport = viewport;
            }
            for (var unit = 0; unit < UNITS; ++unit) {
                if (!l.units[unit]) continue;
                var mode = modeOf(s.bound[unit]);
                if (v.units[unit] === mode) continue;
                var m = mode.split(',').map(Number);
                gl.uniform4f(l.units[unit], m[0], m[1], m[2], m[3]);
                v.units[unit] = mode;
            }
            if (!l.term) return false;
            var term = termOf();
            if (v.term !== term) {
                gl.uniform1f(l.term, term);
                v.term = term;
            }
            if (!term) return false;
            original.blendFuncSeparate(ONE, s.dst, s.srcAlpha, s.dstAlpha);
            return true;
        }
        function after(changed) {
            if (changed) original.blendFuncSeparate(s.src, s.dst, s.srcAlpha, s.dstAlpha);
        }
        gl.drawArrays = function (mode, first, count) {
            var changed = before();
            original.drawArrays(mode, first, count);
            after(changed);
        };
        gl.drawElements = function (mode, count, type, offset) {
            var changed = before();
            original.drawElements(mode, count, type, offset);
            after(changed);
        };
    },
});
