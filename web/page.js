// The page around the station's canvas: it has view.js scale the canvas to the page, shows the
// program's status and notes and the run's figures, offers report.dat and the run's events for
// download, and starts the program again once it has ended. The program itself is fuelsim.js +
// fuelsim.wasm.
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

    // The screen at the page's scale (view.js).
    window.addEventListener('resize', FuelsimView.fit);
    document.addEventListener('fullscreenchange', FuelsimView.fit);
    FuelsimView.fit();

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
    var liveList = document.getElementById('live');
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
            liveList.hidden = false;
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
        liveList.hidden = true;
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
        onRows: FuelsimView.rows,
        print: function (text) { console.log(text); },
        printErr: function (text) { console.warn(text); },
    };
})();
