// The page around the station's canvas: it has view.js scale the canvas to the page, shows the
// program's status and notes, offers report.dat for download, and starts the program again
// once it has ended. The program itself is fuelsim.js + fuelsim.wasm.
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

    window.Module = {
        canvas: canvas,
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
        onRows: FuelsimView.rows,
        print: function (text) { console.log(text); },
        printErr: function (text) { console.warn(text); },
    };
})();
