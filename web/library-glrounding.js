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
mergeInto(LibraryManager.library, {
    dp_gl_match_desktop_rounding__deps: ['$GL'],
    dp_gl_match_desktop_rounding: function () {
        var gl = GLctx;
        if (!gl || gl.dpRounding) return;
        var ONE = 1, ZERO = 0, SRC_ALPHA = 0x0302, ONE_MINUS_SRC_ALPHA = 0x0303;
        var SRC_COLOR = 0x0300, ONE_MINUS_SRC_COLOR = 0x0301, BLEND = 0x0BE2;
        var FRAGMENT_SHADER = 0x8B30, FUNC_ADD = 0x8006;
        // The source term a fragment shader works out (the uniform's values).
        var sourceTerm = {};
        sourceTerm[ONE] = 1;
        sourceTerm[SRC_ALPHA] = 2;
        sourceTerm[ONE_MINUS_SRC_ALPHA] = 3;
        sourceTerm[ZERO] = 4;
        var s = {
            program: null, blend: false, src: ONE, dst: ZERO, srcAlpha: ONE, dstAlpha: ZERO,
            additive: true,
        };
        gl.dpRounding = s;
        var original = {};
        [
            'createShader', 'shaderSource', 'useProgram', 'enable', 'disable', 'blendFunc',
            'blendFuncSeparate', 'blendEquation', 'blendEquationSeparate', 'drawArrays',
            'drawElements',
        ].forEach(function (name) { original[name] = gl[name].bind(gl); });

        var fragmentShaders = new WeakSet();
        gl.createShader = function (type) {
            var shader = original.createShader(type);
            if (shader && type === FRAGMENT_SHADER) fragmentShaders.add(shader);
            return shader;
        };
        // The shader's own main becomes dp_main; the new main rounds its colour as the blend
        // of the draw asks (u_dpSourceTerm, 0 where it does not).
        gl.shaderSource = function (shader, source) {
            if (fragmentShaders.has(shader) && /\bvoid\s+main\s*\(\s*\)/.test(source) &&
                /\bgl_FragColor\b/.test(source) && !/^\s*#version/.test(source)) {
                source = source.replace(/\bvoid\s+main\s*\(\s*\)/, 'void dp_main()') + [
                    '',
                    'uniform float u_dpSourceTerm;',
                    'void main() {',
                    '  dp_main();',
                    '  if (u_dpSourceTerm > 0.5) {',
                    '    vec4 c = floor(clamp(gl_FragColor, 0.0, 1.0) * 255.0 + 0.5);',
                    '    vec3 term = u_dpSourceTerm < 1.5 ? c.rgb',
                    '              : u_dpSourceTerm < 2.5 ? floor(c.rgb * c.a / 255.0 + 0.5)',
                    '              : u_dpSourceTerm < 3.5 ? floor(c.rgb * (255.0 - c.a) / 255.0 + 0.5)',
                    '              : vec3(0.0);',
                    '    gl_FragColor = vec4(term / 255.0, c.a / 255.0);',
                    '  }',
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

        // The term the draw's fragments bring, or 0 where the blend is left as it is.
        function termOf() {
            if (!s.blend || !s.additive || !(s.src in sourceTerm)) return 0;
            if (s.dst === SRC_COLOR || s.dst === ONE_MINUS_SRC_COLOR) return 0;
            return sourceTerm[s.src];
        }
        function location(program) {
            if (program.dpSourceTerm === undefined) {
                program.dpSourceTerm = gl.getUniformLocation(program, 'u_dpSourceTerm');
                program.dpSourceTermValue = 0;
            }
            return program.dpSourceTerm;
        }
        // Sets the program's uniform and the blend for the draw; true when the blend was changed.
        function before() {
            var program = s.program;
            if (!program) return false;
            var where = location(program);
            if (!where) return false;
            var term = termOf();
            if (program.dpSourceTermValue !== term) {
                gl.uniform1f(where, term);
                program.dpSourceTermValue = term;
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
