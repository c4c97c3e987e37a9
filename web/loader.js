// Loads the program (fuelsim.js, fuelsim.wasm, fuelsim.data) for the page (page.js has set up
// Module), with a progress bar while the files come, and ends every way the page can fail to
// start in a plain word on the page saying what to do: a page opened as a file, a browser
// without WebAssembly, a frame that keeps the page from its files, a file missing, damaged or
// from another build, a program that stops before it runs. Each file is checked against the
// size and digest that site.js (made at the build) gives it. Then the service worker (sw.js)
// is registered, which keeps the site for visits without the network.
'use strict';

(function () {
    var ui = fuelsimElements();
    var box = ui.loading, text = ui.loadingText, bar = ui.progress, statusLine = ui.status;
    var site = window.fuelsimSite;
    // What the page's tests read: 'downloading', 'starting', 'running' or 'failed', and the
    // word shown.
    // The state is on #loading too (data-state), for what sees only the page's elements.
    var state = window.fuelsimLoading = {state: 'downloading', message: ''};
    function enter(name) {
        state.state = name;
        box.dataset.state = name;
    }
    enter('downloading');
    var wasController = false;
    try {
        wasController = !!(navigator.serviceWorker && navigator.serviceWorker.controller);
    } catch (e) {
        // a frame whose sandbox denies the page its workers
    }

    function say(words) {
        text.textContent = words;
    }

    // The page cannot start: the reason and what to do take the place of the progress bar.
    function fail(message) {
        if (state.state === 'failed' || state.state === 'running') return;
        state.message = message;
        enter('failed');
        bar.hidden = true;
        box.classList.add('failed');
        box.setAttribute('role', 'alert');
        say(message);
        statusLine.textContent = 'Not started';
        console.warn('fuelsim: ' + message);
    }

    var sandboxed = window.origin === 'null';
    var RELOAD = ' Reload the page to try again.';
    var WHOLE_SITE = ' The site is incomplete or mixes two builds: put the whole folder of the ' +
                     'page (build-web/site) on the server again, then reload.';
    var FRAMED = 'The page is shown in a sandboxed frame that keeps it from its own files. The ' +
                 'site that embeds it must allow that (sandbox="allow-scripts ' +
                 'allow-same-origin"), or open the station in a tab of its own: ' +
                 window.location.href.split('#')[0];

    // Why a file could not be had, from what fetch() said.
    function unreachable(name, why) {
        if (sandboxed) return FRAMED;
        if (!navigator.onLine)
            return name + ' could not be downloaded: this device is offline, and the page was ' +
                   'not kept from an earlier visit. Connect to the network and reload.';
        return name + ' could not be downloaded (' + why + '): the server did not answer. ' +
               'Check the connection and that the server still runs.' + RELOAD;
    }

    if (window.location.protocol === 'file:')
        return fail('This page must be served over http(s), not opened as a file: a browser ' +
                    'does not let a page opened from a file download its program. In the ' +
                    'folder that holds it, run: python3 -m http.server -b 127.0.0.1 8000 ' +
                    '(or, in fuelsim\'s source: python3 tools/serve_site.py), then open ' +
                    'http://127.0.0.1:8000/');
    if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function')
        return fail('This browser cannot run the station: it has no WebAssembly (it is too old, ' +
                    'or WebAssembly is turned off, as some hardened settings do). Open the page ' +
                    'in a current Firefox, Chrome, Edge or Safari, or allow WebAssembly for it.');
    if (!site || !site.files)
        return fail('The site has no site.js, the list of the page\'s files.' + WHOLE_SITE);

    // How long a kept page waits for the server to say whether the site has changed, and then
    // for a new build to download, before it starts on what it has.
    var UPDATE_CHECK_MS = 10000;
    var UPDATE_DOWNLOAD_MS = 60000;
    var reloading = false;

    // A new build came while the station runs: it goes on, and a word says how to have the new.
    function updated() {
        var word = document.createElement('p');
        word.id = 'updated';
        word.setAttribute('role', 'status');
        word.textContent = 'A new version of fuelsim has been downloaded: it starts the next ' +
                           'time the page is opened or reloaded.';
        word.title = 'Click to put this away';
        word.addEventListener('click', function () { word.remove(); });
        document.body.appendChild(word);
    }

    var NAMES = ['fuelsim.js', 'fuelsim.wasm', 'fuelsim.data'];
    var total = 0;
    var got = {};
    NAMES.forEach(function (n) {
        total += site.files[n].size;
        got[n] = 0;
    });
    bar.max = total;

    function kB(n) {
        return Math.round(n / 1000).toLocaleString('en') + ' kB';
    }
    function progress() {
        if (state.state !== 'downloading') return;
        var sum = 0;
        NAMES.forEach(function (n) { sum += got[n]; });
        bar.value = sum;
        var words = 'Downloading the station: ' + Math.floor(100 * sum / total) + ' % (' +
                    kB(sum) + ' of ' + kB(total) + ')';
        bar.setAttribute('aria-valuetext', words);
        bar.textContent = words;
        say(words);
        // A download that stops without failing (a server or a network that no longer
        // answers) is said to have stopped; the bar goes on if the bytes come again.
        clearTimeout(stalled);
        stalled = setTimeout(function () {
            if (state.state !== 'downloading') return;
            say('The download has stopped: nothing has come for ' + STALL_MS / 1000 +
                ' seconds (' + kB(sum) + ' of ' + kB(total) + '). Check the connection and ' +
                'that the server still runs, then reload the page.');
        }, STALL_MS);
    }
    // How long a download may bring nothing before the page says it has stopped (a test may
    // set it shorter).
    var STALL_MS = window.fuelsimStallMs || 30000;
    var stalled = null;

    function hex(buffer) {
        return Array.from(new Uint8Array(buffer), function (b) {
            return (b < 16 ? '0' : '') + b.toString(16);
        }).join('');
    }

    // The file's bytes, counted into the progress as they come; checked against site.js (the
    // digest where the browser offers one: only a secure page has crypto.subtle).
    function download(name) {
        var want = site.files[name];
        return fetch(name).catch(function (e) {
            throw new Error(unreachable(name, e.message || String(e)));
        }).then(function (response) {
            if (!response.ok)
                throw new Error('The site has no ' + name + ' (the server answered ' +
                                response.status + ' ' + response.statusText + ').' + WHOLE_SITE);
            if (!response.body || !response.body.getReader)
                return response.arrayBuffer().then(function (b) { return new Uint8Array(b); });
            var reader = response.body.getReader();
            var parts = [];
            var length = 0;
            var read = function () {
                return reader.read().then(function (r) {
                    if (r.done) return;
                    parts.push(r.value);
                    length += r.value.length;
                    got[name] = Math.min(length, want.size);
                    progress();
                    return read();
                });
            };
            return read().catch(function (e) {
                throw new Error(unreachable(name, e.message || String(e)));
            }).then(function () {
                var bytes = new Uint8Array(length);
                var at = 0;
                parts.forEach(function (p) {
                    bytes.set(p, at);
                    at += p.length;
                });
                return bytes;
            });
        }).then(function (bytes) {
            var damaged = name + ' is damaged: it has ' + bytes.length.toLocaleString('en') +
                          ' bytes where ' + want.size.toLocaleString('en') + ' were expected.' +
                          WHOLE_SITE;
            if (bytes.length !== want.size) throw new Error(damaged);
            var subtle = window.crypto && window.crypto.subtle;
            if (!subtle) return bytes;
            return subtle.digest('SHA-256', bytes).then(function (d) {
                if (hex(d) !== want.sha256)
                    throw new Error(name + ' is damaged: its contents are not those of this ' +
                                    'build.' + WHOLE_SITE);
                return bytes;
            });
        });
    }

    var program = window.Module;
    if (!program)
        return fail('The page\'s own scripts (view.js, page.js) did not run.' + WHOLE_SITE);
    var pageStarted = program.onRuntimeInitialized;
    program.onRuntimeInitialized = function () {
        enter('running');
        box.hidden = true;
        if (pageStarted) pageStarted();
    };
    // The program stopped before it ran (its WebAssembly refused, a file it needs missing).
    var pageAbort = program.onAbort;
    program.onAbort = function (what) {
        if (state.state !== 'running')
            return fail('fuelsim could not start: ' + what + '.' + RELOAD + ' If this comes ' +
                        'again, the site\'s files may be damaged.' + WHOLE_SITE);
        if (pageAbort) pageAbort(what);
    };
    // Whatever else goes wrong before the program runs.
    window.addEventListener('error', function (e) {
        if (state.state === 'starting')
            fail('fuelsim could not start: ' + (e.message || 'a script failed') + '.' + RELOAD);
    });
    window.addEventListener('unhandledrejection', function (e) {
        if (state.state === 'starting')
            fail('fuelsim could not start: ' + String(e.reason) + '.' + RELOAD);
    });

    // A page kept from an earlier visit first asks the server whether the site has changed: a
    // new build's worker then downloads it and takes over, and the page starts again on the new
    // files (below), so that an update is seen at the first visit after it. Offline, or when
    // the server does not answer in time, the kept site starts.
    function wait(ms) {
        return new Promise(function (resolve) { setTimeout(resolve, ms); });
    }
    function freshness() {
        if (!wasController) return Promise.resolve();
        say('Looking for a new version of the station…');
        var look = navigator.serviceWorker.getRegistration().then(function (reg) {
            if (!reg) return;
            return reg.update().then(function () {
                var coming = reg.installing || reg.waiting;
                if (!coming) return;
                say('Downloading the new version of the station…');
                bar.removeAttribute('value');
                // Until it takes over (the page starts again) or fails (the kept site starts).
                return Promise.race([wait(UPDATE_DOWNLOAD_MS), new Promise(function (resolve) {
                    coming.addEventListener('statechange', function () {
                        if (coming.state === 'redundant') resolve();
                    });
                })]);
            });
        }).catch(function () {
            // no network: the kept site
        });
        return Promise.race([look, wait(UPDATE_CHECK_MS)]);
    }

    freshness().then(function () {
        if (reloading) return new Promise(function () {}); // the page starts again
        enter('downloading');
        progress();
        return Promise.all(NAMES.map(download));
    }).then(function (files) {
        var wasm = files[1];
        if (!WebAssembly.validate(wasm))
            throw new Error('fuelsim.wasm is damaged: the browser cannot read it as ' +
                            'WebAssembly.' + WHOLE_SITE);
        enter('starting');
        say('Starting the station…');
        bar.removeAttribute('value'); // no more to count: the bar says it is busy
        bar.setAttribute('aria-valuetext', 'Starting the station');
        program.wasmBinary = wasm;
        var data = files[2];
        program.getPreloadedPackage = function () {
            return data.buffer;
        };
        // The program's script, as checked, run in the page's global scope (as a <script> of
        // its own would be, without fetching it again).
        var source = new TextDecoder().decode(files[0]) + '\n//# sourceURL=fuelsim.js\n';
        try {
            (0, eval)(source);
        } catch (e) {
            throw new Error('fuelsim.js could not be run (' + (e.message || e) + ').' + WHOLE_SITE);
        }
    }).catch(function (e) {
        fail(e.message || String(e));
    });

    // ---- the service worker: the site kept for visits without the network ---------------------
    // A new build's worker takes over while the page may still be loading the old one's files:
    // then the page starts again, on the new files.
    try {
        if (!sandboxed && 'serviceWorker' in navigator && window.isSecureContext) {
            navigator.serviceWorker.addEventListener('controllerchange', function () {
                if (!wasController) return; // the first visit's worker: the same files
                if (state.state !== 'running') {
                    reloading = true;
                    window.location.reload();
                } else {
                    updated();
                }
            });
            navigator.serviceWorker.register('sw.js', {updateViaCache: 'none'})
                .catch(function (e) { console.warn('fuelsim: no service worker: ' + e); });
        }
    } catch (e) {
        console.warn('fuelsim: no service worker: ' + e);
    }
})();
