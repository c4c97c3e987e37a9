// The page around the station's canvas: it scales the canvas to the page, shows the
// program's status and notes and the run's figures, offers report.dat and the run's events for
// download, and starts the program again once it has ended. The program itself is fuelsim.js + fuelsim.wasm.
'use strict';

(function () {
    var stage = document.getElementById('stage');
    var canvas = document.getElementById('screen');
    var statusLine = document.getElementById('status');
    var noteLine = document.getElementById('note');
    var ended = document.getElementById('ended');
    // The program's lasting note, the store's, and the download link's answer.
    var notes = {program: '', store: '', download: ''};

    function showNotes() {
        noteLine.textContent =
            [notes.program, notes.store, notes.download].filter(Boolean).join('; ');
    }

    // The screen fills the stage with its 4:3 shape kept, on whole device pixels. At a whole
    // number of device pixels per screen pixel the canvas itself shows it, every pixel the same
    // size. At any other scale nearest-neighbour scaling would make some pixels wider than
    // others, and a browser's smooth scaling some brighter than others; so #view shows it
    // instead, each device pixel the average of the screen pixels it covers, by the share it
    // covers of each: every screen pixel gives the same light, and an edge is at most one
    // device pixel wide.
    var view = document.getElementById('view');
    var viewContext = view.getContext('2d', {alpha: false});
    var shown = new Uint8Array(800 * 600 * 4); // the screen's RGBA, as the canvas has it
    var across = null; // taps(800, view.width)
    var down = null; // taps(600, view.height)
    var rows = null; // the screen's rows scaled across: 3 floats a view column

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
        view.hidden = whole;
        canvas.classList.toggle('under', !whole);
        if (whole) {
            rows = null;
            return;
        }
        place(view);
        if (rows === null || view.width !== dw || view.height !== dh) {
            view.width = dw;
            view.height = dh;
            across = taps(800, dw);
            down = taps(600, dh);
            rows = new Float32Array(600 * dw * 3);
        }
        redraw([[0, 599]]);
    }

    // The nonzero taps of pixel o of a scale, as [from, share, from, share, ...], `from` counted
    // in steps of `step`.
    function nonzero(scale, o, step) {
        var list = [];
        for (var t = 0; t < scale.count; t++) {
            var k = scale.share[o * scale.count + t];
            if (k > 0) list.push((scale.first[o] + t) * step, k);
        }
        return list;
    }

    // Runs of screen rows ([top, bottom] each) have changed in `shown`: the view's rows they
    // reach are drawn again.
    function redraw(runs) {
        if (rows === null) return;
        var dw = view.width;
        runs.forEach(function (run) {
            for (var y = run[0]; y <= run[1]; y++) scaleAcross(y, dw);
        });
        var per = view.height / 600;
        runs.forEach(function (run) {
            var y0 = Math.floor(run[0] * per);
            var y1 = Math.min(view.height, Math.ceil((run[1] + 1) * per));
            var image = viewContext.createImageData(dw, y1 - y0);
            var px = image.data;
            var i = 0;
            for (var q = y0; q < y1; q++) {
                var from = nonzero(down, q, dw * 3);
                if (from.length === 2) {
                    for (var c = from[0], end = c + dw * 3; c < end; c += 3) {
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
                    var f = from[2];
                    for (var e = from[0], stop = e + dw * 3; e < stop; e += 3, f += 3) {
                        px[i] = k0 * rows[e] + k1 * rows[f];
                        px[i + 1] = k0 * rows[e + 1] + k1 * rows[f + 1];
                        px[i + 2] = k0 * rows[e + 2] + k1 * rows[f + 2];
                        px[i + 3] = 255;
                        i += 4;
                    }
                    continue;
                }
                for (var d = 0; d < dw * 3; d += 3) {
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
            viewContext.putImageData(image, 0, y0);
        });
    }

    // Screen row y of `shown`, scaled across into `rows`.
    function scaleAcross(y, dw) {
        var line = y * 800 * 4;
        var out = y * dw * 3;
        var n = across.count;
        if (n === 2) {
            // A view pixel no wider than a screen pixel: two of them at most, the common case.
            var first = across.first, share = across.share;
            for (var p = 0; p < dw; p++) {
                var a = line + first[p] * 4;
                var k0 = share[2 * p], k1 = share[2 * p + 1];
                var c = k1 > 0 ? a + 4 : a;
                rows[out++] = k0 * shown[a] + k1 * shown[c];
                rows[out++] = k0 * shown[a + 1] + k1 * shown[c + 1];
                rows[out++] = k0 * shown[a + 2] + k1 * shown[c + 2];
            }
            return;
        }
        for (var o = 0; o < dw; o++) {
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

    // The rows a frame changes come in several runs; the view is drawn once, after them all.
    // What that costs is counted for the page's benchmarks.
    var changed = null;
    var cost = window.fuelsimView = {frames: 0, ms: 0};
    function rowsChanged(top, bottom, rgba) {
        shown.set(rgba.subarray(top * 800 * 4, (bottom + 1) * 800 * 4), top * 800 * 4);
        if (changed === null) {
            changed = [];
            Promise.resolve().then(function () {
                var runs = changed;
                changed = null;
                if (rows === null) return;
                var t0 = performance.now();
                redraw(runs);
                cost.ms += performance.now() - t0;
                cost.frames++;
            });
        }
        changed.push([top, bottom]);
    }

    window.addEventListener('resize', fit);
    document.addEventListener('fullscreenchange', fit);
    fit();

    canvas.addEventListener('contextmenu', function (e) { e.preventDefault(); });

    // Full screen asks for the picture on its side, which a phone's browser may grant (a
    // desktop's refuses); refused, the picture stays as the device is held. Leaving full
    // screen lets the orientation go again.
    function askLandscape() {
        var o = window.screen.orientation;
        if (!o || !o.lock) return;
        try {
            o.lock('landscape').catch(function () {});
        } catch (e) {
            // a browser that throws instead of refusing
        }
    }
    document.getElementById('fullscreen').addEventListener('click', function () {
        if (document.fullscreenElement) {
            document.exitFullscreen();
        } else if (stage.requestFullscreen) {
            var asked = stage.requestFullscreen();
            if (asked && asked.then) asked.then(askLandscape, function () {});
        }
        canvas.focus();
    });

    var download = document.getElementById('download');
    var downloadUrl = null;
    download.addEventListener('click', function (e) {
        var bytes = window.Module.fuelsimReport ? window.Module.fuelsimReport() : null;
        if (downloadUrl !== null) URL.revokeObjectURL(downloadUrl);
        downloadUrl = null;
        notes.download = bytes === null ? 'There is no report.dat yet: it is written during a run.' : '';
        showNotes();
        if (bytes === null) {
            e.preventDefault();
            return;
        }
        downloadUrl = URL.createObjectURL(new Blob([bytes], {type: 'application/octet-stream'}));
        download.href = downloadUrl;
    });

    // The station's pace: Pause, a speed choice and End run, each big enough to tap. They are
    // the machine's own (as Pause, F9 and F10 in the window): only End run reaches the station,
    // as a key.
    var pace = {word: '', running: false};
    var paceBox = document.createElement('span');
    paceBox.id = 'pace';
    paceBox.style.display = 'inline-flex';
    paceBox.style.gap = '6px';
    function control(tag, id, text) {
        var c = document.createElement(tag);
        c.id = id;
        if (tag === 'button') c.type = 'button';
        if (text) c.textContent = text;
        c.style.minHeight = '44px';
        c.style.minWidth = '44px';
        paceBox.appendChild(c);
        return c;
    }
    var pauseButton = control('button', 'pause', 'Pause');
    var speedChoice = control('select', 'speed', '');
    speedChoice.setAttribute('aria-label', 'Speed');
    [1, 2, 4, 8, 16].forEach(function (f) {
        var o = document.createElement('option');
        o.value = String(f);
        o.textContent = '\u00d7' + f;
        speedChoice.appendChild(o);
    });
    var endButton = control('button', 'end-run', 'End run');
    endButton.disabled = true; // until a run goes on (the run's figures say when)
    document.querySelector('footer').insertBefore(paceBox, download);
    function program(name) {
        var f = window.Module && window.Module['_' + name];
        return typeof f === 'function' && pace.running ? f : null;
    }
    function showPace() {
        if (!pace.running) return;
        statusLine.textContent = pace.word === 'paused' ? 'Paused'
                               : pace.word ? 'Running at ' + pace.word : 'Running';
        pauseButton.textContent = pace.word === 'paused' ? 'Resume' : 'Pause';
        pauseButton.setAttribute('aria-pressed', pace.word === 'paused' ? 'true' : 'false');
    }
    pauseButton.addEventListener('click', function () {
        var f = program('fuelsim_toggle_pause');
        if (f) f();
        canvas.focus();
    });
    speedChoice.addEventListener('change', function () {
        var f = program('fuelsim_set_speed');
        if (f) f(Number(speedChoice.value));
        canvas.focus();
    });
    endButton.addEventListener('click', function () {
        var f = program('fuelsim_end_run');
        if (f) f();
        canvas.focus();
    });

    // The run's figures beside the station, as the program tells them (page_figures): while
    // the run goes on, its time, the queues, the vehicles served and turned away and the pumps'
    // busy shares; once it is over, its card and its events as a CSV file. Only what changed
    // is written, and nothing is while the station is paused or between runs.
    var figures = document.getElementById('figures');
    var card = document.getElementById('card');
    var eventsLink = document.getElementById('events');
    var eventsUrl = null;
    var hourWords = {peak: 'Peak Hour', moderate: 'Moderate Hour', offpeak: 'Off-Peak Hour'};
    function put(id, text) {
        var e = document.getElementById(id);
        if (e.textContent !== text) e.textContent = text;
    }
    function clock(seconds) {
        var s = Math.floor(seconds);
        var m = Math.floor(s / 60);
        var r = s % 60;
        return (m >= 60 ? Math.floor(m / 60) + ':' + String(m % 60).padStart(2, '0') : m) + ':' +
               String(r).padStart(2, '0');
    }
    function percent(share) {
        return Math.round(share * 100) + ' %';
    }
    function showLive(f) {
        if (figures.hidden) figures.hidden = false;
        figures.classList.toggle('one-pump', f.pumps !== 2);
        figures.classList.toggle('running', f.running);
        endButton.disabled = !f.running;
        put('fig-elapsed', clock(f.elapsed_s));
        put('fig-queued1', String(f.queued[0]));
        put('fig-queued2', String(f.queued[1]));
        put('fig-in-station', String(f.in_station));
        put('fig-served', String(f.served));
        put('fig-turned', String(f.turned_away));
        put('fig-busy1', percent(f.busy_share[0]));
        put('fig-busy2', percent(f.busy_share[1]));
        if (f.running) {
            card.hidden = true;
            document.getElementById('live').hidden = false;
            put('figures-title', 'This run');
        }
    }
    function showCard(c) {
        var pumps = c.pumps === 2 ? 'Double Pump' : 'Single Pump';
        put('card-settings', pumps + ', ' + hourWords[c.hour] + ', ' + c.capacity +
            ' litres; began at ' + c.began + ', seed ' + c.seed);
        var seconds = function (v) { return v.toFixed(1) + ' s'; };
        var rows = [
            ['Length', clock(c.length_s) + ' (' + c.length_s + ' s)'],
            ['Arrivals', String(c.arrivals)],
            ['Served', c.served + ' (' + c.vehicles_per_hour.toFixed(1) + ' an hour)'],
            ['Turned away', c.turned_away + ' (' + percent(c.turned_away_share) + ' of arrivals)'],
            ['Still queued at the end', String(c.left_queued)],
            ['Fuel sold', c.litres + ' litres'],
            ['Mean waiting, as recorded', seconds(c.waiting_mean_s)],
            ['Mean time in queue', seconds(c.queue_time_mean_s)],
            ['Mean time in the station', seconds(c.station_time_mean_s)],
            ['Mean queue', c.queued_mean.toFixed(2) + ' vehicles'],
            ['Pump 1 busy', percent(c.pump1_busy_share)],
        ];
        if (c.pumps === 2) rows.push(['Pump 2 busy', percent(c.pump2_busy_share)]);
        var list = document.getElementById('card-figures');
        list.textContent = '';
        rows.forEach(function (r) {
            var dt = document.createElement('dt');
            dt.textContent = r[0];
            var dd = document.createElement('dd');
            dd.textContent = r[1];
            list.appendChild(dt);
            list.appendChild(dd);
        });
        // The card tells all the list told, and more.
        document.getElementById('live').hidden = true;
        card.hidden = false;
        put('figures-title', 'Run card');
    }
    function offerEvents(csv) {
        if (eventsUrl !== null) URL.revokeObjectURL(eventsUrl);
        eventsUrl = URL.createObjectURL(new Blob([csv], {type: 'text/csv'}));
        eventsLink.href = eventsUrl;
    }
    var told = window.fuelsimFigures = {live: null, card: null, events: null};
    function onFigures(kind, text) {
        if (kind === 'live') {
            told.live = JSON.parse(text);
            showLive(told.live);
        } else if (kind === 'card') {
            told.card = JSON.parse(text);
            showCard(told.card);
        } else if (kind === 'events') {
            told.events = text;
            offerEvents(text);
        }
    }

    document.getElementById('again').addEventListener('click', function () {
        window.location.reload();
    });

    // The program has gone: its last picture stays, dimmed, behind a word for the visitor and
    // "Start again", which takes the focus.
    function closed(text) {
        document.getElementById('ended-text').textContent = text;
        stage.classList.add('ended');
        ended.hidden = false;
        document.getElementById('again').focus();
    }

    // ?seed=N seeds every run, so that a run can be had again (and compared with a batch's).
    var seed = new URLSearchParams(window.location.search).get('seed');

    window.Module = {
        canvas: canvas,
        preRun: [function () {
            if (seed !== null) window.Module.ENV.FUELSIM_SEED = seed;
        }],
        setStatus: function (text) {
            if (text) statusLine.textContent = text;
        },
        onRuntimeInitialized: function () {
            statusLine.textContent = 'Running';
            pace.running = true;
            canvas.focus();
        },
        onPace: function (word, factor) {
            pace.word = word;
            speedChoice.value = String(factor);
            showPace();
        },
        onNote: function (text) {
            notes.program = text;
            showNotes();
        },
        onStoreNote: function (text) {
            notes.store = text;
            showNotes();
        },
        // Another tab keeps the stored report.dat; this one offers its own records.
        onSecondTab: function () {
            download.textContent = 'Download this tab\'s report.dat';
        },
        onExit: function (status) {
            pace.running = false;
            statusLine.textContent = 'Closed';
            var kept = window.Module.fuelsimReport() !== null
                ? ' The report of the last run can still be downloaded.' : '';
            closed(status === 0 ? 'fuelsim has closed.' + kept
                                : 'fuelsim has closed after a fault.' + kept);
            window.fuelsimEnded = status;
        },
        onAbort: function (what) {
            statusLine.textContent = 'Stopped by a fault';
            console.warn('fuelsim stopped: ' + what);
            closed('fuelsim has stopped after a fault.');
        },
        // Once report.dat is written, the answer that there was none is out of date.
        onStored: function () {
            if (notes.download && window.Module.fuelsimReport() !== null) {
                notes.download = '';
                showNotes();
            }
        },
        onFigures: onFigures,
        // Screen rows top..bottom have changed on the canvas; rgba holds the whole screen.
        onRows: rowsChanged,
        print: function (text) { console.log(text); },
        printErr: function (text) { console.warn(text); },
    };
})();
