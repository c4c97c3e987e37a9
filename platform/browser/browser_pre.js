// The page's side of the browser back end (browser_backend.cpp): resting with a wake-up, the
// canvas, the note line and the lasting file store. The page (web/page.js) sets up Module
// with onExit and fuelsimNote before this runs.

(function () {
    // Resumes the resting program. When it then ends (exit), the runtime says so by throwing
    // ExitStatus, which has done its work once onExit has run.
    function resume(wakeUp) {
        try {
            wakeUp();
        } catch (e) {
            if (!(e instanceof ExitStatus) && e !== 'unwind') throw e;
        }
    }

    var resting = null;
    // Rests ms milliseconds; a wakeable rest ends early at the next input.
    Module.fuelsimRest = function (ms, wakeable, wakeUp) {
        var done = false;
        var timer = 0;
        var finish = function () {
            if (done) return;
            done = true;
            clearTimeout(timer);
            resting = null;
            resume(wakeUp);
        };
        timer = setTimeout(finish, ms);
        resting = wakeable ? finish : null;
    };
    // Called from the input callbacks, which run inside the program: the rest ends once they
    // have returned.
    Module.fuelsimWake = function () {
        if (resting === null) return;
        var f = resting;
        resting = null;
        Promise.resolve().then(f);
    };

    function canvas() {
        return Module.canvas || document.getElementById('screen');
    }
    Module.fuelsimCanvasRect = function () {
        return canvas().getBoundingClientRect();
    };
    // The HTML5 API gives whole CSS pixels; the event's own fractional position is kept here,
    // seen before the program's listeners, so that the arrow sits exactly under the pointer
    // when a CSS pixel is more than one screen pixel.
    Module.fuelsimPointer = null;
    function keep(x, y) {
        Module.fuelsimPointer = {x: x, y: y};
    }
    ['mousemove', 'mousedown', 'mouseup'].forEach(function (name) {
        window.addEventListener(name, function (e) { keep(e.clientX, e.clientY); }, true);
    });
    ['touchstart', 'touchmove', 'touchend', 'touchcancel'].forEach(function (name) {
        window.addEventListener(name, function (e) {
            var t = e.changedTouches[0] || e.touches[0];
            if (t) keep(t.clientX, t.clientY);
        }, {capture: true, passive: true});
    });
    // The precise position of the event at (x, y) in whole CSS pixels.
    Module.fuelsimPrecise = function (x, y) {
        var p = Module.fuelsimPointer;
        if (p !== null && Math.abs(p.x - x) < 1 && Math.abs(p.y - y) < 1) return p;
        return {x: x, y: y};
    };

    var context = null;
    var image = null;
    // The frame's RGBA pixels are seen in place in the program's memory; rows top..bottom go
    // to the canvas.
    Module.fuelsimPutRows = function (ptr, top, bottom) {
        if (context === null) context = canvas().getContext('2d', {alpha: false});
        if (image === null || image.data.buffer !== HEAPU8.buffer || image.data.byteOffset !== ptr)
            image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, ptr, 800 * 600 * 4), 800, 600);
        context.putImageData(image, 0, 0, 0, top, 800, bottom - top + 1);
        // The page may show the screen through a view of its own (web/page.js).
        if (Module.onRows) Module.onRows(top, bottom, image.data);
    };

    Module.fuelsimNote = function (text) {
        if (Module.onNote) Module.onNote(text);
    };

    // report.dat lives in /save, kept in IndexedDB across visits.
    var syncing = false;
    var again = false;
    var waiting = [];
    var storeNote = '';
    function storeFailed(err) {
        storeNote = 'report.dat is kept only until the page is closed (' + err + ')';
        if (Module.onStoreNote) Module.onStoreNote(storeNote);
    }
    Module.fuelsimSync = function (populate, done) {
        if (populate) {
            FS.mkdir('/save');
            FS.mount(IDBFS, {}, '/save');
            FS.chdir('/save');
            FS.syncfs(true, function (err) {
                if (err) storeFailed(err);
                resume(done);
            });
            return;
        }
        if (done) waiting.push(done);
        if (syncing) {
            again = true;
            return;
        }
        syncing = true;
        FS.syncfs(false, function (err) {
            syncing = false;
            if (err && storeNote === '') storeFailed(err);
            if (again) {
                again = false;
                Module.fuelsimSync(false, null);
                return;
            }
            var w = waiting;
            waiting = [];
            w.forEach(resume);
            if (Module.onStored) Module.onStored();
        });
    };
    // The bytes of report.dat, or null when there is none.
    Module.fuelsimReport = function () {
        try {
            return FS.readFile('/save/report.dat');
        } catch (e) {
            return null;
        }
    };
})();
