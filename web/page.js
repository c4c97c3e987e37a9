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
    // The program's lasting note, the store's, and the download link's answer.
    var notes = {program: '', store: '', download: ''};

    function showNotes() {
        noteLine.textContent =
            [notes.program, notes.store, notes.download].filter(Boolean).join('; ');
    }

    // The screen fills the stage with its 4:3 shape kept, on whole device pixels. At a whole
    // number of device pixels per screen pixel the canvas itself shows it, every pixel the same
    // size. At any other scale nearest-neighbour scaling would make some pixels wider than
    // others, so #view shows it instead, as the window does: the screen scaled up by the next
    // whole factor (every pixel the same size), then filtered down smoothly to the stage.
    var view = document.getElementById('view');
    var viewContext = view.getContext('2d', {alpha: false});
    var big = document.createElement('canvas');
    var bigContext = big.getContext('2d', {alpha: false});
    var factor = 1; // of the big canvas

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
        if (whole) return;
        place(view);
        view.width = dw;
        view.height = dh;
        factor = Math.max(1, Math.ceil(dw / 800));
        big.width = 800 * factor;
        big.height = 600 * factor;
        bigContext.imageSmoothingEnabled = false;
        redraw(0, 599);
    }

    // Screen rows top..bottom have changed on the canvas: they go to #view.
    function redraw(top, bottom) {
        if (view.hidden) return;
        var n = bottom - top + 1;
        bigContext.drawImage(canvas, 0, top, 800, n, 0, top * factor, 800 * factor, n * factor);
        // Only the view's rows those screen rows reach (and one either side, which the filter
        // takes from) are drawn again.
        var y0 = Math.max(0, Math.floor(top * view.height / 600) - 1);
        var y1 = Math.min(view.height, Math.ceil((bottom + 1) * view.height / 600) + 1);
        viewContext.save();
        viewContext.beginPath();
        viewContext.rect(0, y0, view.width, y1 - y0);
        viewContext.clip();
        viewContext.imageSmoothingEnabled = true;
        viewContext.imageSmoothingQuality = 'low'; // bilinear, as the window's sharp scaling
        viewContext.drawImage(big, 0, 0, view.width, view.height);
        viewContext.restore();
    }
    // The rows a frame changes come in several runs; the view is drawn once, after them.
    var band = null;
    function rowsChanged(top, bottom) {
        if (band === null) {
            band = {top: top, bottom: bottom};
            Promise.resolve().then(function () {
                var b = band;
                band = null;
                redraw(b.top, b.bottom);
            });
            return;
        }
        band.top = Math.min(band.top, top);
        band.bottom = Math.max(band.bottom, bottom);
    }

    window.addEventListener('resize', fit);
    document.addEventListener('fullscreenchange', fit);
    fit();

    canvas.addEventListener('contextmenu', function (e) { e.preventDefault(); });

    // On a phone, full screen asks for the screen on its side, where the browser lets a page
    // ask; where it does not, the screen stays as it is held.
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
        if (bytes === null) {
            e.preventDefault();
            notes.download = 'There is no report.dat yet: it is written during a run.';
            showNotes();
            return;
        }
        downloadUrl = URL.createObjectURL(new Blob([bytes], {type: 'application/octet-stream'}));
        download.href = downloadUrl;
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
        onExit: function (status) {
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
        // Screen rows top..bottom have changed on the canvas.
        onRows: rowsChanged,
        print: function (text) { console.log(text); },
        printErr: function (text) { console.warn(text); },
    };
})();
