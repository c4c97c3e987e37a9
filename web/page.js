// The page around the station's canvas: it scales the canvas to the page, shows the
// program's status and notes, offers report.dat for download, and starts the program again
// once it has ended. The program itself is fuelsim.js + fuelsim.wasm.
'use strict';

(function () {
    var stage = document.getElementById('stage');
    var canvas = document.getElementById('screen');
    var statusLine = document.getElementById('status');
    var noteLine = document.getElementById('note');
    var ended = document.getElementById('ended');
    var notes = {program: '', store: '', download: ''};

    function showNotes() {
        noteLine.textContent =
            [notes.program, notes.store, notes.download].filter(Boolean).join('; ');
    }

    // The canvas fills the stage with its 4:3 shape kept. Close to a whole number of device
    // pixels per screen pixel it takes that whole number, so that every pixel has the same
    // size; it sits on whole CSS pixels.
    function fit() {
        var dpr = window.devicePixelRatio || 1;
        var w = stage.clientWidth;
        var h = stage.clientHeight;
        var scale = Math.min(w / 800, h / 600);
        var device = scale * dpr;
        var whole = Math.floor(device);
        if (whole >= 1 && whole / device > 0.85) scale = whole / dpr;
        var cw = 800 * scale;
        var ch = 600 * scale;
        canvas.style.width = cw + 'px';
        canvas.style.height = ch + 'px';
        canvas.style.left = Math.floor((w - cw) / 2) + 'px';
        canvas.style.top = Math.floor((h - ch) / 2) + 'px';
    }
    window.addEventListener('resize', fit);
    document.addEventListener('fullscreenchange', fit);
    fit();

    canvas.addEventListener('contextmenu', function (e) { e.preventDefault(); });

    document.getElementById('fullscreen').addEventListener('click', function () {
        if (document.fullscreenElement) document.exitFullscreen();
        else if (stage.requestFullscreen) stage.requestFullscreen();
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

    document.getElementById('again').addEventListener('click', function () {
        window.location.reload();
    });

    window.Module = {
        canvas: canvas,
        setStatus: function (text) {
            if (text) statusLine.textContent = text;
        },
        onRuntimeInitialized: function () {
            statusLine.textContent = 'Running';
            canvas.focus();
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
            statusLine.textContent = 'Ended (status ' + status + ')';
            document.getElementById('ended-text').textContent =
                'The program has ended with status ' + status + '.';
            ended.hidden = false;
            window.fuelsimEnded = status;
        },
        onAbort: function (what) {
            statusLine.textContent = 'The program stopped: ' + what;
            ended.hidden = false;
        },
        print: function (text) { console.log(text); },
        printErr: function (text) { console.warn(text); },
    };
})();
