// The page around the station's canvas: it has view.js scale the canvas to the page, shows the
// program's status and notes and the run's figures, offers report.dat and the run's events for
// download, and starts the program again once it has ended. The program itself is fuelsim.js +
// fuelsim.wasm.
//
// Keys reach the station only while its canvas has the focus (a click or a tap on it gives it
// the focus, and the stage shows it); Tab, Enter, Space and the arrows work the page's own
// controls as on any page. The status line follows the program from screen to screen, as the
// program tells it (Module.onFigures: "screen", "live", "card").
'use strict';

(function () {
    var ui = fuelsimElements();
    var frame = ui.frame, stage = ui.stage, canvas = ui.screen, statusLine = ui.status;
    var noteLine = ui.note, ended = ui.ended, pausedSign = ui.pausedSign;
    // The program's lasting note, the store's, the download link's answer and the page's own.
    var notes = {program: '', store: '', download: '', page: '', runs: ''};

    function showNotes() {
        noteLine.textContent = [notes.program, notes.store, notes.download, notes.page, notes.runs]
            .filter(Boolean).join('; ');
    }

    // The screen at the page's scale (view.js).
    window.addEventListener('resize', FuelsimView.fit);
    document.addEventListener('fullscreenchange', function () {
        showFullScreen();
        FuelsimView.fit();
    });
    FuelsimView.fit();

    canvas.addEventListener('contextmenu', function (e) { e.preventDefault(); });
    // The program takes the press for itself (no text selection); the canvas takes the focus
    // all the same, so that keys go to the station from then on.
    function focusCanvas() {
        if (document.activeElement !== canvas) canvas.focus({preventScroll: true});
    }
    canvas.addEventListener('mousedown', focusCanvas);
    canvas.addEventListener('touchstart', focusCanvas, {passive: true});
    canvas.addEventListener('focus', function () { stage.classList.add('focused'); });
    canvas.addEventListener('blur', function () { stage.classList.remove('focused'); });

    // ---- where the program is, in words ------------------------------------------------------

    // The screen the program shows (by the buttons on it), whether a run goes on, its pace.
    var state = {screen: '', running: false, paused: false, factor: 1, hiddenPause: false,
                 closed: '', ran: false};
    var screenWords = {welcome: 'Welcome', options: 'Options', help: 'Help',
                       notice: 'Tank is empty', menu: 'Reports', summary: 'Reports',
                       details: 'Reports', graph: 'Reports'};
    function showState() {
        var key, text;
        if (state.closed) {
            key = 'closed';
            text = state.closed;
        } else if (state.running && state.paused) {
            key = 'paused';
            text = state.hiddenPause ? 'Paused while the tab was hidden' : 'Paused';
        } else if (state.running) {
            key = 'run';
            text = 'Running \u00d7' + state.factor;
        } else if (screenWords[state.screen]) {
            key = state.screen;
            text = screenWords[state.screen];
        } else if (state.ran) {
            key = 'run-over';
            text = 'Run over';
        } else {
            return; // between screens: the words stay
        }
        if (statusLine.textContent !== text) statusLine.textContent = text;
        statusLine.dataset.screen = key;
        pausedSign.hidden = key !== 'paused';
        pauseButton.disabled = !state.running;
        speedChoice.disabled = !state.running;
        endButton.disabled = !state.running;
        pauseButton.textContent = state.paused ? 'Resume' : 'Pause';
        pauseButton.setAttribute('aria-pressed', state.paused ? 'true' : 'false');
        speedChoice.value = String(state.factor);
        zoomButton.disabled = state.running;
        if (state.running && zoomed) zoom(false);
    }

    // ---- the station's pace: Pause, a speed choice and End run -------------------------------
    // They are the machine's own (as Pause, F9 and F10 in the window), during a run only: only
    // End run reaches the station, as a key.
    var pauseButton = document.getElementById('pause');
    var speedChoice = document.getElementById('speed');
    var endButton = document.getElementById('end-run');
    function program(name) {
        var f = window.Module && window.Module['_' + name];
        return typeof f === 'function' && state.running ? f : null;
    }
    pauseButton.addEventListener('click', function () {
        var f = program('fuelsim_toggle_pause');
        state.hiddenPause = false;
        if (f) f();
    });
    speedChoice.addEventListener('change', function () {
        var f = program('fuelsim_set_speed');
        if (f) f(Number(speedChoice.value));
    });
    endButton.addEventListener('click', function () {
        var f = program('fuelsim_end_run');
        if (f) f();
    });
    // A hidden tab gets too little of the browser's time to keep the run's pace: the run is
    // held, and stays held (and says so) until it is resumed.
    document.addEventListener('visibilitychange', function () {
        if (!document.hidden || !state.running || state.paused) return;
        var f = program('fuelsim_set_paused');
        if (!f) return;
        state.hiddenPause = true;
        f(1);
    });

    // ---- download, zoom, full screen ---------------------------------------------------------

    var download = document.getElementById('download');
    var downloadUrl = null;
    download.addEventListener('click', function (e) {
        var bytes = window.Module.fuelsimReport ? window.Module.fuelsimReport() : null;
        if (downloadUrl !== null) URL.revokeObjectURL(downloadUrl);
        downloadUrl = null;
        notes.download =
            bytes === null ? 'There is no report.dat yet: it is written during a run.' : '';
        showNotes();
        if (bytes === null) {
            e.preventDefault();
            return;
        }
        downloadUrl = URL.createObjectURL(new Blob([bytes], {type: 'application/octet-stream'}));
        download.href = downloadUrl;
    });

    // Zoom shows the picture at twice its size, the frame scrolled by a finger or the wheel, so
    // that the reports can be read on a phone; a tap on it is still a click. Not during a run.
    var zoomButton = document.getElementById('zoom');
    var zoomed = false;
    function zoom(on) {
        zoomed = on;
        frame.classList.toggle('zoomed', on);
        zoomButton.setAttribute('aria-pressed', on ? 'true' : 'false');
        zoomButton.textContent = on ? 'Zoom out' : 'Zoom';
        var f = window.Module && window.Module._fuelsim_set_touch_pans;
        if (typeof f === 'function') f(on ? 1 : 0);
        FuelsimView.fit();
    }
    zoomButton.addEventListener('click', function () { zoom(!zoomed); });

    // Full screen takes the whole page: the picture with the controls and the figures beside
    // it (or under it, upright), which can be hidden and shown again. It asks for the picture
    // on its side, which a phone's browser may grant (a desktop's refuses); refused, the
    // picture stays as the device is held. Leaving full screen lets the orientation go again.
    var fullButton = document.getElementById('fullscreen');
    var hideButton = document.getElementById('hide-controls');
    var showButton = document.getElementById('show-controls');
    function askLandscape() {
        var o = window.screen.orientation;
        if (!o || !o.lock) return;
        try {
            o.lock('landscape').catch(function () {});
        } catch (e) {
            // a browser that throws instead of refusing
        }
    }
    function bare(on) {
        document.body.classList.toggle('bare', on);
        showButton.hidden = !on;
        FuelsimView.fit();
        (on ? showButton : hideButton).focus();
    }
    function showFullScreen() {
        var full = document.fullscreenElement !== null && document.fullscreenElement !== undefined;
        document.body.classList.toggle('full', full);
        fullButton.textContent = full ? 'Leave full screen' : 'Full screen';
        hideButton.hidden = !full;
        if (!full && document.body.classList.contains('bare')) bare(false);
    }
    fullButton.addEventListener('click', function () {
        if (document.fullscreenElement) {
            document.exitFullscreen();
            return;
        }
        var whole = document.documentElement;
        if (!whole.requestFullscreen) return;
        var asked = whole.requestFullscreen();
        if (asked && asked.then) asked.then(askLandscape, function () {});
    });
    hideButton.addEventListener('click', function () { bare(true); });
    showButton.addEventListener('click', function () { bare(false); });

    // ---- the run's figures beside the station, as the program tells them (page_figures) -----
    // While the run goes on, its time, the queues, the vehicles served and turned away and the
    // pumps' busy shares; once it is over, its card and its events as a CSV file. Only what
    // changed is written, and nothing is while the station is paused or between runs.
    var figures = document.getElementById('figures');
    var card = document.getElementById('card');
    var liveList = document.getElementById('live');
    var eventsLink = document.getElementById('events');
    var eventsUrl = null;
    var hourWords = {peak: 'Peak Hour', moderate: 'Moderate Hour', offpeak: 'Off-Peak Hour'};
    var NONE = '\u2014'; // a figure with nothing to tell yet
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
            liveList.hidden = false;
            put('figures-title', 'This run');
        }
        if (state.running !== f.running) {
            state.running = f.running;
            if (f.running) {
                state.ran = true;
                state.hiddenPause = false;
            } else {
                state.paused = false;
            }
            showState();
        }
    }
    // The events' count of a kind ("departure").
    function eventsOf(csv, kind) {
        return csv.split('\r\n').filter(function (line) {
            return line.split(',').indexOf(kind) >= 0;
        }).length;
    }
    // A rate an hour says little of a run shorter than a minute.
    var RATE_AFTER_S = 60;
    function cardRows(c, live, departed) {
        var seconds = function (v, n) { return n > 0 ? v.toFixed(1) + ' s' : NONE; };
        var rate = c.length_s >= RATE_AFTER_S ? ' (' + c.vehicles_per_hour.toFixed(1) + ' an hour)'
                                              : '';
        // The pumps' busy shares from the passes, each service from its start: a service under
        // way at the end counts.
        var busy = live ? live.busy_share : [c.pump1_busy_share, c.pump2_busy_share];
        var rows = [
            ['Length', clock(c.length_s) + ' (' + c.length_s + ' s)'],
            ['Arrivals', String(c.arrivals)],
            ['Served', c.served + rate],
            ['Turned away', c.arrivals > 0
                ? c.turned_away + ' (' + percent(c.turned_away_share) + ' of arrivals)'
                : String(c.turned_away)],
            ['Still queued at the end', String(c.left_queued)],
            ['Fuel sold', c.litres + ' litres'],
            ['Mean waiting, as recorded', seconds(c.waiting_mean_s, c.served)],
            ['Mean time in queue', seconds(c.queue_time_mean_s, c.served)],
            ['Mean time in the station', seconds(c.station_time_mean_s, departed)],
            ['Mean queue', c.length_s > 0 ? c.queued_mean.toFixed(2) + ' vehicles' : NONE],
            ['Pump 1 busy', c.length_s > 0 ? percent(busy[0]) : NONE],
        ];
        if (c.pumps === 2) rows.push(['Pump 2 busy', c.length_s > 0 ? percent(busy[1]) : NONE]);
        return rows;
    }
    function showCard(c, live, departed) {
        var pumps = c.pumps === 2 ? 'Double Pump' : 'Single Pump';
        put('card-settings', pumps + ', ' + hourWords[c.hour] + ', ' + c.capacity +
            ' litres; began at ' + c.began + ', seed ' + c.seed);
        var list = document.getElementById('card-figures');
        list.textContent = '';
        cardRows(c, live, departed).forEach(function (r) {
            var dt = document.createElement('dt');
            dt.textContent = r[0];
            var dd = document.createElement('dd');
            dd.textContent = r[1];
            list.appendChild(dt);
            list.appendChild(dd);
        });
        // The card tells all the list told, and more.
        liveList.hidden = true;
        card.hidden = false;
        put('figures-title', 'Run card');
    }
    function offerEvents(csv) {
        if (eventsUrl !== null) URL.revokeObjectURL(eventsUrl);
        eventsUrl = URL.createObjectURL(new Blob([csv], {type: 'text/csv'}));
        eventsLink.href = eventsUrl;
    }
    // The buttons of the screen shown, where they are: the screen's name gives the status
    // line its word.
    function showScreen(s) {
        state.screen = s.screen;
        showState();
    }
    var told = window.fuelsimFigures = {run: null, live: null, card: null, events: null,
                                        screen: null};
    function onFigures(kind, text) {
        if (kind === 'run') {
            told.run = JSON.parse(text);
            runStarted(told.run);
        } else if (kind === 'live') {
            told.live = JSON.parse(text);
            showLive(told.live);
            runGoesOn(told.live);
        } else if (kind === 'card') {
            told.card = JSON.parse(text);
            told.events = null;
        } else if (kind === 'events') {
            // The card's figures come just before its events, which tell the departures.
            told.events = text;
            showCard(told.card, told.live, eventsOf(text, 'departure'));
            offerEvents(text);
            runOver(told.card, told.live, text);
        } else if (kind === 'screen') {
            told.screen = JSON.parse(text);
            showScreen(told.screen);
        }
    }

    // ---- every run kept: its card, its seed and its events, in a table of runs -------------
    // The runs live in the browser's storage (IndexedDB, "fuelsim runs"), so that they are
    // still there after a reload and in the page's other tabs; without storage they last for
    // the visit, and the note line says so. A run is saved as it starts and as it goes on, so
    // that a run cut short by a reload keeps its settings, its seed and its figures so far.
    var query = new URLSearchParams(window.location.search);
    var seedField = document.getElementById('seed');
    if (/^\d+$/.test(query.get('seed') || '')) seedField.value = query.get('seed');
    function chosenSeed() {
        var v = seedField.value.trim();
        return /^\d{1,10}$/.test(v) && Number(v) <= 4294967295 ? Number(v) : -1;
    }
    var runsTable = document.getElementById('runs-table');
    var runsSection = document.getElementById('runs');
    var runsLink = document.getElementById('runs-csv');
    var runsUrl = null;
    var pumpWords = {1: 'Single Pump', 2: 'Double Pump'};
    // This visit's run under way, and the store.
    var current = null;
    var runLockOver = null; // gives back the lock that says the run goes on in this page
    var kept = {db: null, open: false, list: [], saving: false, again: []};

    function keptForVisit(why) {
        kept.db = null;
        notes.runs = 'the table of runs is kept for this visit only: ' + why;
        showNotes();
    }
    function saveRun(r) {
        if (!kept.open) return; // saved once the store has opened
        if (kept.db === null) return;
        if (kept.saving) {
            if (kept.again.indexOf(r) < 0) kept.again.push(r);
            return;
        }
        kept.saving = true;
        var copy = Object.assign({}, r);
        try {
            var t = kept.db.transaction('runs', 'readwrite');
            t.objectStore('runs').put(copy);
            var ended = false;
            t.oncomplete = t.onerror = t.onabort = function () {
                if (ended) return; // an error is followed by an abort
                ended = true;
                kept.saving = false;
                if (t.error) keptForVisit('the browser\'s storage refused a run (' + t.error.name +
                                          ')');
                var next = kept.again.shift();
                if (next) saveRun(next);
            };
        } catch (e) {
            kept.saving = false;
            keptForVisit('the browser\'s storage refused a run');
        }
    }
    // A run that was under way in a page that is gone: cut short. A page holds a lock named
    // after its run while the run goes on, so a run stored as going on is cut short once its
    // lock is free (at once when its page is gone; a run in another tab only when that tab
    // ends it, and by then it is stored as over).
    function cutShort(stored) {
        var say = function (r) {
            notes.page = 'The page was left during a run (' + runName(r) + '): what was saved ' +
                         'of it is kept in the table of runs, and report.dat holds its records ' +
                         'up to then';
            showNotes();
        };
        var locks = navigator.locks;
        stored.filter(function (r) { return r.state === 'running'; }).forEach(function (r) {
            if (!locks || typeof locks.request !== 'function') {
                r.state = 'cut short';
                saveRun(r);
                say(r);
                return;
            }
            locks.request('fuelsim run ' + r.id, function () {
                return new Promise(function (done) {
                    var again = kept.db ? kept.db.transaction('runs').objectStore('runs').get(r.id)
                                        : null;
                    var decide = function (now) {
                        var at = kept.list.indexOf(r);
                        if (now && now.state !== 'running') {
                            if (at >= 0) kept.list[at] = now;
                        } else {
                            r.state = 'cut short';
                            saveRun(r);
                            say(r);
                        }
                        showRuns();
                        done();
                    };
                    if (again === null) return decide(null);
                    again.onsuccess = function () { decide(again.result); };
                    again.onerror = function () { decide(null); };
                });
            }).catch(function () {});
        });
        showRuns();
    }
    function openRuns() {
        var answered = false;
        var opened = function (db, list, why) {
            if (answered) {
                if (db) db.close();
                return;
            }
            answered = true;
            clearTimeout(timer);
            kept.db = db;
            if (why) keptForVisit(why);
            // Runs of this visit told before the store answered come after the stored ones.
            var stored = list || [];
            var early = kept.list;
            kept.list = stored.concat(early);
            kept.open = true;
            early.forEach(saveRun);
            cutShort(stored);
        };
        var timer = setTimeout(function () {
            opened(null, null, 'the browser\'s storage did not answer');
        }, 5000);
        var request;
        try {
            request = window.indexedDB.open('fuelsim runs', 1);
        } catch (e) {
            return opened(null, null, 'this browser gives the page no storage');
        }
        request.onupgradeneeded = function () {
            request.result.createObjectStore('runs', {keyPath: 'id'});
        };
        request.onerror = function () {
            opened(null, null, 'the browser\'s storage could not be opened');
        };
        request.onsuccess = function () {
            var db = request.result;
            try {
                var all = db.transaction('runs').objectStore('runs').getAll();
                all.onsuccess = function () { opened(db, all.result, ''); };
                all.onerror = function () {
                    opened(null, null, 'the browser\'s storage could not be read');
                };
            } catch (e) {
                opened(null, null, 'the browser\'s storage could not be read');
            }
        };
    }

    function runName(r) {
        return pumpWords[r.pumps] + ', ' + hourWords[r.hour] + ', ' + r.capacity +
               ' litres, seed ' + r.seed;
    }
    // What the table and its CSV file say of a run: the card's figures once it is over, the
    // figures so far of one cut short (or under way), nothing where there is nothing to tell.
    function runFigures(r) {
        var c = r.card;
        var l = r.live || {elapsed_s: 0, served: 0, turned_away: 0, busy_share: [0, 0]};
        var length = c ? c.length_s : Math.floor(l.elapsed_s);
        var busy = l.busy_share;
        var departed = r.events ? eventsOf(r.events, 'departure') : 0;
        var f = {
            length_s: length,
            arrivals: c ? c.arrivals : null,
            served: c ? c.served : l.served,
            turned_away: c ? c.turned_away : l.turned_away,
            left_queued: c ? c.left_queued : null,
            litres: c ? c.litres : null,
            waiting_mean_s: c && c.served > 0 ? c.waiting_mean_s : null,
            queue_time_mean_s: c && c.served > 0 ? c.queue_time_mean_s : null,
            station_time_mean_s: c && departed > 0 ? c.station_time_mean_s : null,
            queued_mean: c && length > 0 ? c.queued_mean : null,
            pump1_busy_share: length > 0 ? busy[0] : null,
            pump2_busy_share: length > 0 && r.pumps === 2 ? busy[1] : null,
        };
        return f;
    }
    var RUN_COLUMNS = ['run', 'date', 'began', 'state', 'pumps', 'hour', 'capacity', 'seed',
                       'length_s', 'arrivals', 'served', 'turned_away', 'left_queued', 'litres',
                       'waiting_mean_s', 'queue_time_mean_s', 'station_time_mean_s',
                       'queued_mean', 'pump1_busy_share', 'pump2_busy_share'];
    function runsCsv() {
        var lines = [RUN_COLUMNS.join(',')];
        kept.list.forEach(function (r, i) {
            var f = runFigures(r);
            var row = {run: i + 1, date: r.date, began: r.began, state: r.state, pumps: r.pumps,
                       hour: r.hour, capacity: r.capacity, seed: r.seed};
            lines.push(RUN_COLUMNS.map(function (k) {
                var v = k in row ? row[k] : f[k];
                return v === null || v === undefined ? '' : String(v);
            }).join(','));
        });
        return lines.join('\r\n') + '\r\n';
    }
    function replayAddress(r) {
        return '?seed=' + r.seed + '&pumps=' + r.pumps + '&hour=' + r.hour + '&capacity=' +
               r.capacity;
    }
    function cell(row, text) {
        var td = document.createElement('td');
        td.textContent = text;
        row.appendChild(td);
        return td;
    }
    function runRow(r, i) {
        var f = runFigures(r);
        var tr = document.createElement('tr');
        tr.dataset.state = r.state;
        cell(tr, String(i + 1));
        cell(tr, (r.date || '').slice(0, 10) + ' ' + r.began);
        cell(tr, pumpWords[r.pumps]);
        cell(tr, hourWords[r.hour]);
        cell(tr, r.capacity + ' l');
        cell(tr, String(r.seed));
        cell(tr, clock(f.length_s) + (r.state === 'done' ? '' : r.state === 'running'
                                                               ? ', going on'
                                                               : ', cut short'));
        cell(tr, String(f.served));
        cell(tr, String(f.turned_away));
        cell(tr, f.waiting_mean_s === null ? NONE : f.waiting_mean_s.toFixed(1) + ' s');
        cell(tr, f.queue_time_mean_s === null ? NONE : f.queue_time_mean_s.toFixed(1) + ' s');
        cell(tr, [f.pump1_busy_share, f.pump2_busy_share].filter(function (v) {
            return v !== null;
        }).map(percent).join(' / ') || NONE);
        var links = cell(tr, '');
        var replay = document.createElement('a');
        replay.href = replayAddress(r);
        replay.textContent = 'replay this run';
        replay.id = 'replay-' + (i + 1);
        links.appendChild(replay);
        if (r.events) {
            var ev = document.createElement('a');
            ev.href = '#';
            ev.download = 'events-' + (i + 1) + '.csv';
            ev.textContent = 'events';
            ev.id = 'events-' + (i + 1);
            ev.addEventListener('click', function () {
                if (ev.href.indexOf('blob:') === 0) URL.revokeObjectURL(ev.href);
                ev.href = URL.createObjectURL(new Blob([r.events], {type: 'text/csv'}));
            });
            links.appendChild(document.createTextNode(' '));
            links.appendChild(ev);
        }
        return tr;
    }
    function showRuns() {
        var body = runsTable.tBodies[0];
        body.textContent = '';
        kept.list.forEach(function (r, i) { body.appendChild(runRow(r, i)); });
        runsSection.hidden = false;
        runsTable.hidden = runsLink.hidden = kept.list.length === 0;
        document.getElementById('runs-none').hidden = kept.list.length > 0;
    }
    runsLink.addEventListener('click', function () {
        if (runsUrl !== null) URL.revokeObjectURL(runsUrl);
        runsUrl = URL.createObjectURL(new Blob([runsCsv()], {type: 'text/csv'}));
        runsLink.href = runsUrl;
    });
    // The address ?seed=N&pumps=P&hour=H&capacity=C replays a run: the seed is in its field,
    // and the choices, which are the station's own, are asked for.
    var replayOf = null;
    if (query.get('seed') !== null && pumpWords[query.get('pumps')] &&
        hourWords[query.get('hour')] && /^\d+$/.test(query.get('capacity') || '')) {
        replayOf = {seed: Number(query.get('seed')), pumps: Number(query.get('pumps')),
                    hour: query.get('hour'), capacity: Number(query.get('capacity'))};
        notes.page = 'To replay the run, choose ' + pumpWords[replayOf.pumps] + ', ' +
                     hourWords[replayOf.hour] + ' and ' + replayOf.capacity +
                     ' litres, then Start (seed ' + replayOf.seed + ')';
        showNotes();
    }
    function runStarted(r) {
        current = {id: Date.now() * 1000 + Math.floor(Math.random() * 1000), state: 'running',
                   date: new Date().toISOString(), began: r.began, seed: r.seed, pumps: r.pumps,
                   hour: r.hour, capacity: r.capacity, live: null, card: null, events: null};
        if (navigator.locks && typeof navigator.locks.request === 'function') {
            navigator.locks.request('fuelsim run ' + current.id, function () {
                return new Promise(function (over) { runLockOver = over; });
            }).catch(function () {});
        }
        kept.list.push(current);
        saveRun(current);
        showRuns();
        if (replayOf !== null) {
            var same = r.seed === replayOf.seed && r.pumps === replayOf.pumps &&
                       r.hour === replayOf.hour && r.capacity === replayOf.capacity;
            notes.page = same ? 'This run replays seed ' + r.seed + ' with the same choices'
                              : 'This run\'s choices differ from the run replayed (' +
                                runName(replayOf) + ')';
            showNotes();
        }
    }
    function runGoesOn(live) {
        if (current === null) return;
        current.live = live;
        saveRun(current);
        // Its row anew (the figures are told when what they show changes).
        var at = kept.list.indexOf(current);
        var rows = runsTable.tBodies[0].rows;
        if (at < 0 || at >= rows.length) return;
        // Text only, so that a link of the row keeps the focus.
        var fresh = runRow(current, at);
        for (var c = 0; c < fresh.cells.length - 1; ++c) {
            if (rows[at].cells[c].textContent !== fresh.cells[c].textContent)
                rows[at].cells[c].textContent = fresh.cells[c].textContent;
        }
    }
    function runOver(cardFigures, live, events) {
        if (current === null) return;
        current.card = cardFigures;
        current.live = live;
        current.events = events;
        current.state = 'done';
        saveRun(current);
        if (runLockOver) runLockOver();
        runLockOver = null;
        current = null;
        showRuns();
    }
    openRuns();

    // "Start again": the program anew (a new Module and instance of fuelsim.js) in the same
    // page, which keeps its table of runs.
    document.getElementById('again').addEventListener('click', function () {
        state.screen = '';
        state.running = state.paused = state.hiddenPause = state.ran = false;
        state.factor = 1;
        state.closed = '';
        told.run = told.live = told.card = told.events = told.screen = null;
        window.fuelsimEnded = undefined;
        delete statusLine.dataset.screen;
        statusLine.textContent = 'Starting';
        pausedSign.hidden = true;
        ended.hidden = true;
        stage.classList.remove('ended');
        figures.hidden = true;
        card.hidden = true;
        liveList.hidden = false;
        notes.program = notes.download = '';
        showNotes();
        focusCanvas();
        window.Module = newModule();
        // fuelsim.js declares its state in the page's global scope; what it declares with no
        // first value (as "var calledRun;") would keep the ended program's value.
        ['calledRun', 'wasmBinary', 'wasmMemory', 'wasmTable', 'EXITSTATUS'].forEach(function (n) {
            if (n in window) window[n] = undefined;
        });
        var script = document.createElement('script');
        script.src = 'fuelsim.js';
        document.body.appendChild(script);
    });

    // The program has gone: its last picture stays, dimmed, behind a word for the visitor and
    // "Start again", which takes the focus.
    function closed(status, text) {
        state.closed = status;
        state.running = false;
        state.paused = false;
        showState();
        document.getElementById('ended-text').textContent = text;
        stage.classList.add('ended');
        ended.hidden = false;
        document.getElementById('again').focus();
    }

    function newModule() { return {
        canvas: canvas,
        // The seed field (which ?seed=N fills) seeds each run as it starts.
        fuelsimChosenSeed: chosenSeed,
        setStatus: function (text) {
            if (text && !statusLine.dataset.screen) statusLine.textContent = text;
        },
        onRuntimeInitialized: function () {
            if (!statusLine.dataset.screen) statusLine.textContent = 'Starting';
            canvas.focus({preventScroll: true});
        },
        onPace: function (word, factor) {
            state.paused = word === 'paused';
            if (!state.paused) state.hiddenPause = false;
            state.factor = factor;
            showState();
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
            var kept = window.Module.fuelsimReport() !== null
                ? ' The report of the last run can still be downloaded.' : '';
            closed('Closed', status === 0 ? 'fuelsim has closed.' + kept
                                          : 'fuelsim has closed after a fault.' + kept);
            window.fuelsimEnded = status;
        },
        onAbort: function (what) {
            console.warn('fuelsim stopped: ' + what);
            closed('Stopped by a fault', 'fuelsim has stopped after a fault.');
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
        onRows: FuelsimView.rows,
        // They are all there (a frame's areas).
        onRowsDone: FuelsimView.rowsDone,
        print: function (text) { console.log(text); },
        printErr: function (text) { console.warn(text); },
    }; }
    window.Module = newModule();
})();
