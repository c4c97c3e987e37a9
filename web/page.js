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
    var frame = document.getElementById('frame');
    var stage = document.getElementById('stage');
    var canvas = document.getElementById('screen');
    var statusLine = document.getElementById('status');
    var noteLine = document.getElementById('note');
    var ended = document.getElementById('ended');
    var pausedSign = document.getElementById('paused-sign');
    // The program's lasting note, the store's, the download link's answer and the page's own.
    var notes = {program: '', store: '', download: '', page: ''};

    function showNotes() {
        noteLine.textContent = [notes.program, notes.store, notes.download, notes.page]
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
    var told = window.fuelsimFigures = {live: null, card: null, events: null, screen: null};
    function onFigures(kind, text) {
        if (kind === 'live') {
            told.live = JSON.parse(text);
            showLive(told.live);
        } else if (kind === 'card') {
            told.card = JSON.parse(text);
            told.events = null;
        } else if (kind === 'events') {
            // The card's figures come just before its events, which tell the departures.
            told.events = text;
            showCard(told.card, told.live, eventsOf(text, 'departure'));
            offerEvents(text);
        } else if (kind === 'screen') {
            told.screen = JSON.parse(text);
            showScreen(told.screen);
        }
    }

    document.getElementById('again').addEventListener('click', function () {
        window.location.reload();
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

    // ?seed=N seeds every run, so that a run can be had again (and compared with a batch's).
    var seed = new URLSearchParams(window.location.search).get('seed');

    window.Module = {
        canvas: canvas,
        preRun: [function () {
            if (seed !== null) window.Module.ENV.FUELSIM_SEED = seed;
        }],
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
        print: function (text) { console.log(text); },
        printErr: function (text) { console.warn(text); },
    };
})();
