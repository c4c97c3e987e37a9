// How the page shows the station's 800 x 600 screen at the page's size: the screen fills the
// stage with its 4:3 shape kept, on whole device pixels. At a whole number of device pixels per
// screen pixel the canvas #screen itself shows it, every pixel the same size. At any other scale
// nearest-neighbour scaling would make some pixels wider than others, and a browser's smooth
// scaling some brighter than others; so #view shows it instead, each device pixel the average
// of the screen pixels it covers, by the share it covers of each: every screen pixel gives the
// same light, and an edge is at most one device pixel wide.
//
// #view is drawn by the GPU (WebGL: the screen a texture, a fragment shader averaging each
// device pixel's box) or, where WebGL is missing, draws on the CPU (SwiftShader, llvmpipe) or
// has lost its context, by this script on the CPU, to the same weights. `?view=js` or
// `?view=webgl` in the page's address chooses one. window.fuelsimView says which path runs
// ('canvas' at a whole factor) and counts the frames drawn and the milliseconds the page's own
// thread spent on them.
'use strict';

window.FuelsimView = (function () {
    var stage = document.getElementById('stage');
    var canvas = document.getElementById('screen');
    var view = document.getElementById('view');
    var shown = new Uint8Array(800 * 600 * 4); // the screen's RGBA, as the canvas has it
    var cost = window.fuelsimView = {path: 'canvas', renderer: '', frames: 0, ms: 0};
    var drawer = null; // the view's path, once the scale has no whole factor
    var sized = false; // the view has the drawer's size and is shown

    // How n pixels cover m: for each of the m, the first of the n it covers and the share of
    // its own width that each of `count` pixels from there covers.
    function taps(n, m) {
        var per = m / n; // of the m, to one of the n
        var count = Math.ceil(1 / per) + 1;
        var first = new Int32Array(m);
        var share = new Float32Array(m * count);
        for (var o = 0; o < m; o++) {
            var a = o / per;
            var b = (o + 1) / per;
            var s = Math.min(Math.floor(a), n - 1);
            first[o] = s;
            for (var t = 0; t < count && s + t < n; t++) {
                var covered = Math.min(b, s + t + 1) - Math.max(a, s + t);
                share[o * count + t] = covered > 0 ? covered * per : 0;
            }
        }
        return {first: first, share: share, count: count};
    }

    // The view's rows that screen rows top..bottom reach.
    function reach(top, bottom) {
        var per = view.height / 600;
        return [Math.floor(top * per), Math.min(view.height, Math.ceil((bottom + 1) * per))];
    }

    // The view's columns that screen columns left..right reach, with one more on either side
    // for a share that rounding gives a neighbour.
    function reachAcross(left, right) {
        var per = view.width / 800;
        return [Math.max(0, Math.floor(left * per) - 1),
                Math.min(view.width, Math.ceil((right + 1) * per) + 1)];
    }

    // ---- on the CPU: the screen's rows scaled across, then the view's rows down ----------------

    function scriptDrawer() {
        var context = view.getContext('2d', {alpha: false});
        var across = null; // taps(800, view.width)
        var down = null; // taps(600, view.height)
        var rows = null; // the screen's rows scaled across: 3 floats a view column
        var downFrom = null; // for each view row, nonzero(down, row, dw * 3)
        var pixels = null; // the bytes of the images put on the view, reused

        // The nonzero taps of pixel o of a scale, as [from, share, from, share, ...], `from`
        // counted in steps of `step`.
        function nonzero(scale, o, step) {
            var list = [];
            for (var t = 0; t < scale.count; t++) {
                var k = scale.share[o * scale.count + t];
                if (k > 0) list.push((scale.first[o] + t) * step, k);
            }
            return list;
        }

        // View columns c0..c1 - 1 of screen row y of `shown`, scaled across into `rows`.
        function scaleAcross(y, dw, c0, c1) {
            var line = y * 800 * 4;
            var out = (y * dw + c0) * 3;
            var n = across.count;
            if (n === 2) {
                // A view pixel no wider than a screen pixel: two of them at most, the common case.
                var first = across.first, share = across.share;
                for (var p = c0; p < c1; p++) {
                    var a = line + first[p] * 4;
                    var k0 = share[2 * p], k1 = share[2 * p + 1];
                    var c = k1 > 0 ? a + 4 : a;
                    rows[out++] = k0 * shown[a] + k1 * shown[c];
                    rows[out++] = k0 * shown[a + 1] + k1 * shown[c + 1];
                    rows[out++] = k0 * shown[a + 2] + k1 * shown[c + 2];
                }
                return;
            }
            for (var o = c0; o < c1; o++) {
                var r = 0, g = 0, b = 0;
                var s = line + across.first[o] * 4;
                for (var t = 0; t < n; t++) {
                    var k = across.share[o * n + t];
                    if (k === 0) continue;
                    var at = s + t * 4;
                    r += k * shown[at];
                    g += k * shown[at + 1];
                    b += k * shown[at + 2];
                }
                rows[out++] = r;
                rows[out++] = g;
                rows[out++] = b;
            }
        }

        // An image of width x height for the view, on bytes kept from one frame to the next.
        function image(width, height) {
            var size = width * height * 4;
            if (pixels === null || pixels.length < size) pixels = new Uint8ClampedArray(size);
            return new ImageData(pixels.subarray(0, size), width, height);
        }

        // Areas of the screen ([left, top, right, bottom] each) have changed in `shown`: the
        // view's pixels they reach are drawn again.
        function redraw(areas) {
            var dw = view.width;
            areas.forEach(function (area) {
                var cols = reachAcross(area[0], area[2]);
                for (var y = area[1]; y <= area[3]; y++) scaleAcross(y, dw, cols[0], cols[1]);
            });
            areas.forEach(function (area) {
                var cols = reachAcross(area[0], area[2]);
                var band = reach(area[1], area[3]);
                var width = cols[1] - cols[0];
                if (width <= 0 || band[1] <= band[0]) return;
                var picture = image(width, band[1] - band[0]);
                var px = picture.data;
                var i = 0;
                var skip = cols[0] * 3;
                for (var q = band[0]; q < band[1]; q++) {
                    var from = downFrom[q];
                    if (from.length === 2) {
                        for (var c = from[0] + skip, end = c + width * 3; c < end; c += 3) {
                            px[i] = rows[c];
                            px[i + 1] = rows[c + 1];
                            px[i + 2] = rows[c + 2];
                            px[i + 3] = 255;
                            i += 4;
                        }
                        continue;
                    }
                    if (from.length === 4) {
                        var k0 = from[1], k1 = from[3];
                        var f = from[2] + skip;
                        for (var e = from[0] + skip, stop = e + width * 3; e < stop; e += 3, f += 3) {
                            px[i] = k0 * rows[e] + k1 * rows[f];
                            px[i + 1] = k0 * rows[e + 1] + k1 * rows[f + 1];
                            px[i + 2] = k0 * rows[e + 2] + k1 * rows[f + 2];
                            px[i + 3] = 255;
                            i += 4;
                        }
                        continue;
                    }
                    for (var d = skip; d < skip + width * 3; d += 3) {
                        var r = 0, g = 0, b = 0;
                        for (var u = 0; u < from.length; u += 2) {
                            var at = from[u] + d;
                            var k = from[u + 1];
                            r += k * rows[at];
                            g += k * rows[at + 1];
                            b += k * rows[at + 2];
                        }
                        px[i] = r;
                        px[i + 1] = g;
                        px[i + 2] = b;
                        px[i + 3] = 255;
                        i += 4;
                    }
                }
                context.putImageData(picture, cols[0], band[0]);
            });
        }

        return {
            path: 'js',
            fits: function () { return true; },
            resize: function (dw, dh) {
                across = taps(800, dw);
                down = taps(600, dh);
                rows = new Float32Array(600 * dw * 3);
                downFrom = [];
                for (var q = 0; q < dh; q++) downFrom.push(nonzero(down, q, dw * 3));
            },
            draw: redraw,
            pixels: function () {
                return context.getImageData(0, 0, view.width, view.height).data;
            },
        };
    }

    // ---- on the GPU ------------------------------------------------------------------------

    // The most screen pixels a view pixel reaches on either axis: 16 keep a view down to 54 x 41
    // device pixels exact; a smaller one leaves the screen to the canvas.
    var MOST = 16;

    var VERTICES = 'attribute vec2 corner;\n' +
        'void main() { gl_Position = vec4(corner, 0.0, 1.0); }\n';

    // Each view pixel o covers [o / per, (o + 1) / per) of the screen on each axis; a screen
    // pixel s weighs by the length of that it covers, times per, as in taps(). The loops run
    // over the `across` x `down` screen pixels a view pixel can reach at this scale, a number
    // fixed when the shader is compiled, so that they unroll: the ones it does not reach, and
    // those past the screen's edge, weigh nothing.
    function fragments(across, down) {
        return 'precision highp float;\n' +
            'uniform sampler2D screen;\n' +
            'uniform vec2 per;\n' + // view pixels a screen pixel, across and down
            'uniform float height;\n' + // of the view
            'void main() {\n' +
            '    vec2 o = vec2(floor(gl_FragCoord.x), height - 1.0 - floor(gl_FragCoord.y));\n' +
            '    vec2 a = o / per;\n' +
            '    vec2 b = (o + 1.0) / per;\n' +
            '    vec2 first = floor(a);\n' +
            '    vec3 sum = vec3(0.0);\n' +
            '    for (int j = 0; j < ' + down + '; j++) {\n' +
            '        float y = first.y + float(j);\n' +
            '        float kd = max(0.0, min(b.y, y + 1.0) - max(a.y, y)) * per.y;\n' +
            '        for (int i = 0; i < ' + across + '; i++) {\n' +
            '            float x = first.x + float(i);\n' +
            '            float ka = max(0.0, min(b.x, x + 1.0) - max(a.x, x)) * per.x;\n' +
            '            vec2 at = min(vec2(x, y), vec2(799.0, 599.0)) + 0.5;\n' +
            '            sum += ka * kd * texture2D(screen, at / vec2(800.0, 600.0)).rgb;\n' +
            '        }\n' +
            '    }\n' +
            '    gl_FragColor = vec4(sum, 1.0);\n' +
            '}\n';
    }

    // How many of n pixels one of m reaches at most.
    function reaches(n, m) {
        return Math.ceil(n / m) + 1;
    }

    // The renderer's name, as the browser tells it.
    function rendererOf(gl) {
        var info = gl.getExtension('WEBGL_debug_renderer_info');
        return String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER));
    }

    // A GL that draws on the CPU costs far more than the script's own scaling.
    function software(renderer) {
        return /SwiftShader|llvmpipe|softpipe|swrast|Software/i.test(renderer);
    }

    function compiled(gl, kind, source) {
        var shader = gl.createShader(kind);
        gl.shaderSource(shader, source);
        gl.compileShader(shader);
        if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS) && !gl.isContextLost())
            console.warn('fuelsim: the view\'s shader: ' + gl.getShaderInfoLog(shader));
        return shader;
    }

    // The GL path on #view, or null where it cannot run.
    function glDrawer() {
        var gl = view.getContext('webgl', {alpha: false, antialias: false, depth: false,
                                           stencil: false, preserveDrawingBuffer: true});
        if (!gl) return null;
        var high = gl.getShaderPrecisionFormat(gl.FRAGMENT_SHADER, gl.HIGH_FLOAT);
        if (!high || high.precision < 23) return null;
        var vertices = compiled(gl, gl.VERTEX_SHADER, VERTICES);
        var program = null; // for the taps of the view's size
        var per = null;
        var height = null;
        var taps = '';

        // The program for the view's size, compiled when its taps differ from the last one's.
        function use(across, down) {
            if (across + 'x' + down === taps) return true;
            var next = gl.createProgram();
            var shader = compiled(gl, gl.FRAGMENT_SHADER, fragments(across, down));
            gl.attachShader(next, vertices);
            gl.attachShader(next, shader);
            gl.bindAttribLocation(next, 0, 'corner');
            gl.linkProgram(next);
            gl.deleteShader(shader);
            if (!gl.getProgramParameter(next, gl.LINK_STATUS)) return false;
            if (program !== null) gl.deleteProgram(program);
            program = next;
            taps = across + 'x' + down;
            gl.useProgram(program);
            gl.uniform1i(gl.getUniformLocation(program, 'screen'), 0);
            per = gl.getUniformLocation(program, 'per');
            height = gl.getUniformLocation(program, 'height');
            return true;
        }
        if (!use(2, 2)) return null;

        // One triangle over the whole view.
        gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
        gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 3, -1, -1, 3]), gl.STATIC_DRAW);
        gl.enableVertexAttribArray(0);
        gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);

        gl.bindTexture(gl.TEXTURE_2D, gl.createTexture());
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
        gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 800, 600, 0, gl.RGBA, gl.UNSIGNED_BYTE, shown);
        gl.enable(gl.SCISSOR_TEST);

        return {
            path: 'webgl',
            renderer: rendererOf(gl),
            // A view of that size can be drawn exactly; the program for it is made ready.
            fits: function (dw, dh) {
                return reaches(800, dw) <= MOST && reaches(600, dh) <= MOST &&
                       use(reaches(800, dw), reaches(600, dh));
            },
            resize: function (dw, dh) {
                gl.viewport(0, 0, dw, dh);
                gl.uniform2f(per, dw / 800, dh / 600);
                gl.uniform1f(height, dh);
            },
            // The changed areas' rows go up to the texture; the view's pixels they reach (and
            // only those, the drawing buffer keeps the rest) are drawn again.
            draw: function (areas) {
                areas.forEach(function (area) {
                    var top = area[1], bottom = area[3];
                    gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, top, 800, bottom - top + 1, gl.RGBA,
                                     gl.UNSIGNED_BYTE,
                                     shown.subarray(top * 800 * 4, (bottom + 1) * 800 * 4));
                });
                areas.forEach(function (area) {
                    var cols = reachAcross(area[0], area[2]);
                    var band = reach(area[1], area[3]);
                    gl.scissor(cols[0], view.height - band[1], cols[1] - cols[0], band[1] - band[0]);
                    gl.drawArrays(gl.TRIANGLES, 0, 3);
                });
            },
            // GL's rows count from the bottom.
            pixels: function () {
                var w = view.width, h = view.height;
                var up = new Uint8Array(w * h * 4);
                gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, up);
                var out = new Uint8ClampedArray(w * h * 4);
                for (var y = 0; y < h; y++)
                    out.set(up.subarray((h - 1 - y) * w * 4, (h - y) * w * 4), y * w * 4);
                return out;
            },
            release: function () {
                var lose = gl.getExtension('WEBGL_lose_context');
                if (lose) lose.loseContext();
            },
        };
    }

    // A canvas keeps the kind of its first context, and a lost one its loss: the script's path
    // needs #view anew.
    function freshView() {
        var fresh = view.cloneNode(false);
        view.parentNode.replaceChild(fresh, view);
        view = fresh;
    }

    // WebGL unless the address asks for the script, or the GL draws on the CPU and the address
    // does not ask for it all the same.
    function choose() {
        var asked = new URLSearchParams(window.location.search).get('view');
        var gl = asked === 'js' ? null : glDrawer();
        if (gl !== null) {
            cost.renderer = gl.renderer;
            if (asked === 'webgl' || !software(gl.renderer)) {
                view.addEventListener('webglcontextlost', lost);
                return gl;
            }
            gl.release();
        }
        if (asked !== 'js') freshView();
        return scriptDrawer();
    }

    // The GPU has gone (a driver's reset, a crash of its process): the script draws the view
    // from here on, from the screen the page keeps.
    function lost() {
        freshView();
        drawer = scriptDrawer();
        sized = false;
        fit();
    }

    // ---- drawing --------------------------------------------------------------------------

    // The areas changed since the view was drawn ([left, top, right, bottom] each), or null;
    // the view draws them at the next animation frame, or as soon as the canvas has all of a
    // frame's (rowsDone).
    var changed = null;
    var frame = 0; // the animation frame asked for to draw them

    function drawSoon(left, top, right, bottom) {
        if (changed === null) {
            changed = [];
            frame = window.requestAnimationFrame(drawNow);
        }
        // Areas that meet become one: no pixel is drawn twice, and a hidden page, which has no
        // animation frames, keeps few areas however long it waits.
        for (var i = changed.length - 1; i >= 0; i--) {
            var area = changed[i];
            if (area[0] <= right + 1 && left <= area[2] + 1 && area[1] <= bottom + 1 &&
                top <= area[3] + 1) {
                left = Math.min(left, area[0]);
                top = Math.min(top, area[1]);
                right = Math.max(right, area[2]);
                bottom = Math.max(bottom, area[3]);
                changed.splice(i, 1);
                i = changed.length; // the larger area may meet one already passed
            }
        }
        changed.push([left, top, right, bottom]);
    }

    function drawNow() {
        var areas = changed;
        changed = null;
        frame = 0;
        if (!sized || areas === null) return;
        var t0 = performance.now();
        drawer.draw(areas);
        cost.ms += performance.now() - t0;
        cost.frames++;
    }

    function fit() {
        var dpr = window.devicePixelRatio || 1;
        var w = stage.clientWidth;
        var h = stage.clientHeight;
        var scale = Math.min(w / 800, h / 600);
        var dw = Math.max(1, Math.floor(800 * scale * dpr + 1e-6));
        var dh = Math.max(1, Math.floor(600 * scale * dpr + 1e-6));
        var place = function (c) {
            c.style.width = dw / dpr + 'px';
            c.style.height = dh / dpr + 'px';
            c.style.left = Math.floor((w * dpr - dw) / 2) / dpr + 'px';
            c.style.top = Math.floor((h * dpr - dh) / 2) / dpr + 'px';
        };
        place(canvas);
        var whole = dw % 800 === 0 && dh % 600 === 0 && dw / 800 === dh / 600;
        if (!whole && drawer === null) drawer = choose();
        var drawn = !whole && drawer.fits(dw, dh);
        view.hidden = !drawn;
        canvas.classList.toggle('under', drawn);
        cost.path = drawn ? drawer.path : 'canvas';
        if (!drawn) {
            sized = false;
            return;
        }
        place(view);
        if (!sized || view.width !== dw || view.height !== dh) {
            view.width = dw;
            view.height = dh;
            drawer.resize(dw, dh);
            sized = true;
            drawSoon(0, 0, 799, 599);
        }
    }

    return {
        fit: fit,
        // Columns left..right (all when not given) of screen rows top..bottom have changed on
        // the canvas; rgba holds the whole screen.
        rows: function (top, bottom, rgba, left, right) {
            if (left === undefined) left = 0;
            if (right === undefined) right = 799;
            if (left === 0 && right === 799) {
                shown.set(rgba.subarray(top * 800 * 4, (bottom + 1) * 800 * 4), top * 800 * 4);
            } else {
                for (var y = top; y <= bottom; y++)
                    shown.set(rgba.subarray((y * 800 + left) * 4, (y * 800 + right + 1) * 4),
                              (y * 800 + left) * 4);
            }
            if (sized) drawSoon(left, top, right, bottom);
        },
        // The canvas has all of a frame's areas: the view draws them now, in the same task.
        rowsDone: function () {
            if (frame) window.cancelAnimationFrame(frame);
            drawNow();
        },
        // What the view shows, as RGBA rows from the top (view.width x view.height), or null
        // when the canvas shows the screen itself.
        picture: function () {
            return sized ? drawer.pixels() : null;
        },
    };
})();
