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
    // How much longer than its time a rest until the next animation frame may last, should
    // the page get no frames (a tab hidden meanwhile, a frame of another site scrolled out of
    // sight). Then the rests go by the clock until frames come again.
    var frameGrace = 50;
    var framesLate = false;
    function framesLateNow() {
        if (framesLate) return;
        framesLate = true;
        requestAnimationFrame(function () { framesLate = false; });
    }
    // Rests ms milliseconds; a wakeable rest ends early at the next input. A rest on a frame
    // ends at the next animation frame instead, where the page has them.
    Module.fuelsimRest = function (ms, wakeable, wakeUp, onFrame) {
        var done = false;
        var timer = 0;
        var frame = 0;
        var finish = function () {
            if (done) return;
            done = true;
            clearTimeout(timer);
            if (frame) cancelAnimationFrame(frame);
            resting = null;
            resume(wakeUp);
        };
        if (onFrame && !document.hidden && !framesLate) {
            frame = requestAnimationFrame(function () {
                frame = 0;
                finish();
            });
            timer = setTimeout(function () {
                framesLateNow();
                finish();
            }, ms + frameGrace);
        } else {
            timer = setTimeout(finish, ms);
        }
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
        window.Module.fuelsimPointer = {x: x, y: y};
    }
    // The page may start the program again (a new Module, the same window): the listeners
    // are the window's, added once, and keep the position for whichever Module is current.
    if (!window.fuelsimKeepsPointer) {
        window.fuelsimKeepsPointer = true;
        ['mousemove', 'mousedown', 'mouseup'].forEach(function (name) {
            window.addEventListener(name, function (e) { keep(e.clientX, e.clientY); }, true);
        });
        ['touchstart', 'touchmove', 'touchend', 'touchcancel'].forEach(function (name) {
            window.addEventListener(name, function (e) {
                var t = e.changedTouches[0] || e.touches[0];
                if (t) keep(t.clientX, t.clientY);
            }, {capture: true, passive: true});
        });
    }
    // The precise position of the event at (x, y) in whole CSS pixels.
    Module.fuelsimPrecise = function (x, y) {
        var p = Module.fuelsimPointer;
        if (p !== null && Math.abs(p.x - x) < 1 && Math.abs(p.y - y) < 1) return p;
        return {x: x, y: y};
    };

    var context = null;
    var image = null;
    // The frame's RGBA pixels are seen in place in the program's memory; columns left..right
    // of rows top..bottom go to the canvas.
    Module.fuelsimPutArea = function (ptr, left, top, right, bottom) {
        if (context === null) context = canvas().getContext('2d', {alpha: false});
        if (image === null || image.data.buffer !== HEAPU8.buffer || image.data.byteOffset !== ptr)
            image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, ptr, 800 * 600 * 4), 800, 600);
        context.putImageData(image, 0, 0, left, top, right - left + 1, bottom - top + 1);
        // The page may show the screen through a view of its own (web/page.js).
        if (Module.onRows) Module.onRows(top, bottom, image.data, left, right);
    };
    // The frame's areas are all on the canvas: the view may draw them now.
    Module.fuelsimPutDone = function () {
        if (Module.onRowsDone) Module.onRowsDone();
    };

    Module.fuelsimNote = function (text) {
        if (Module.onNote) Module.onNote(text);
    };
    // The station's pace: word is "paused", "×8" or "" (×1); factor the speed behind it.
    Module.fuelsimPace = function (word, factor) {
        if (Module.onPace) Module.onPace(word, factor);
    };

    // What the program tells the page beside the station: the run's live figures, its card,
    // its events (kind "live", "card", "events").
    Module.fuelsimTell = function (kind, text) {
        if (Module.onFigures) Module.onFigures(kind, text);
    };

    // report.dat lives in /save, kept in IndexedDB across visits, when this tab owns that
    // store. Otherwise (no IndexedDB, a store that cannot be opened or does not answer, or
    // the station already open in another tab) it lives in /visit, in memory, for this visit
    // only: the station runs all the same and the note line says so.
    var storeName = 'fuelsim report.dat';
    // How long opening the store may take before the page runs without it.
    var storeWait = 5000;
    var stored = false;
    var folder = '/save';
    var syncing = false;
    var again = false;
    var waiting = [];
    var storeNote = '';
    function tell(note) {
        storeNote = note;
        if (Module.onStoreNote) Module.onStoreNote(note);
    }
    function storeFailed(err) {
        tell('report.dat is kept only until the page is closed (' + err + ')');
    }
    function inMemory(note) {
        stored = false;
        folder = '/visit';
        FS.mkdir(folder);
        FS.chdir(folder);
        tell(note);
    }
    // Asks for the store for this tab, held until the tab is closed or loads another page:
    // owner(true) when this tab has it, owner(false) when another tab holds it. A page that
    // is reloaded finds the store still held by the page it replaces for a moment, so the
    // store is waited for a while before it counts as another tab's. Without the Web Locks
    // API (a page served insecurely) every tab takes the store as its own.
    var lockWait = 3000;
    function claimStore(owner) {
        var locks = navigator.locks;
        if (!locks || typeof locks.request !== 'function') return owner(true);
        // The program started again in the same page: the page holds the store already, or
        // another tab does.
        if (window.fuelsimStoreHeld !== undefined) return owner(window.fuelsimStoreHeld);
        var decided = false;
        var giveUp = 0;
        var controller = new AbortController();
        // The program goes on outside the lock's callback, so that what it throws is not
        // taken for the lock's end.
        var decide = function (held) {
            if (decided) return;
            decided = true;
            window.fuelsimStoreHeld = held;
            clearTimeout(giveUp);
            setTimeout(function () { owner(held); }, 0);
        };
        giveUp = setTimeout(function () {
            controller.abort();
            decide(false);
        }, lockWait);
        try {
            locks.request(storeName, {signal: controller.signal}, function () {
                if (decided) return; // too late: given back at once
                decide(true);
                return new Promise(function () {});
            }).catch(function () {});
        } catch (e) {
            decide(true);
        }
    }
    // Reads the store into /save; opened(null) once that is done, opened(why) when it
    // failed or did not answer in time (whatever it does later is then ignored).
    function openStore(opened) {
        var answered = false;
        var waited = false;
        var answer = function (why) {
            if (answered) return;
            answered = true;
            clearTimeout(slow);
            clearTimeout(timer);
            if (waited && why === null) tell('');
            opened(why);
        };
        // A store that is merely slow is said to be waited for, so that the black screen
        // has a reason.
        var slow = setTimeout(function () {
            waited = true;
            tell('waiting for the browser\'s storage');
        }, 1000);
        var timer = setTimeout(function () { answer('timeout'); }, storeWait);
        try {
            FS.mount(IDBFS, {}, '/save');
            FS.chdir('/save');
            FS.syncfs(true, function (err) { answer(err ? String(err) : null); });
        } catch (e) {
            answer(String(e));
        }
    }
    function readStore(done) {
        FS.mkdir('/save');
        var indexedDBThere = false;
        try {
            indexedDBThere = !!window.indexedDB;
        } catch (e) {}
        if (!indexedDBThere) {
            inMemory('report.dat is not kept: this browser gives the page no storage, so the ' +
                     'records last until the page is closed');
            return resume(done);
        }
        claimStore(function (owner) {
            if (!owner) {
                inMemory('report.dat is kept for this visit only: the station is open in another ' +
                         'tab, which keeps its own; download this tab\'s records before closing it');
                if (Module.onSecondTab) Module.onSecondTab();
                return resume(done);
            }
            openStore(function (why) {
                if (why === null) {
                    stored = true;
                } else if (why === 'timeout') {
                    inMemory('report.dat is not kept: the browser\'s storage did not answer, so ' +
                             'the records last until the page is closed');
                } else {
                    // What the storage said is seldom telling (Emscripten's IDBFS loses the
                    // error of a failed open); it goes to the console.
                    console.warn('fuelsim: the browser\'s storage could not be opened: ' + why);
                    inMemory('report.dat is not kept: the browser\'s storage could not be ' +
                             'opened, so the records last until the page is closed');
                }
                resume(done);
            });
        });
    }
    Module.fuelsimSync = function (populate, done) {
        if (populate) return readStore(done);
        if (!stored) {
            if (done) resume(done);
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
    // The bytes of this visit's report.dat, or null when there is none.
    Module.fuelsimReport = function () {
        try {
            return FS.readFile(folder + '/report.dat');
        } catch (e) {
            return null;
        }
    };
})();
