// The page's service worker: after one visit the page starts without the network. It keeps the
// files of site.js (made at the build: the files the page needs, their sizes and digests) in a
// cache named by the program's version and the files' digest, and answers the page's requests
// from there, the page itself under any address of this folder (?seed=7 too). A new build has
// a new site.js, so the browser installs this worker again: it caches the new files beside the
// old ones, takes over, and drops the old cache; the page, if it is still loading, starts again
// on the new files (loader.js), and a page already running goes on with what it has.
'use strict';

importScripts('site.js');

var site = self.fuelsimSite;
var CACHE = 'fuelsim-' + site.version + '-' + site.build;
var PAGE = new URL('./', self.location).href;

function hex(buffer) {
    return Array.from(new Uint8Array(buffer), function (b) {
        return (b < 16 ? '0' : '') + b.toString(16);
    }).join('');
}

// The files as the site has them now, each checked against site.js's size and digest: a site
// caught half updated is not cached (the install fails, and is tried again at the next visit).
function fetchChecked(name) {
    return fetch(new Request(name, {cache: 'reload'})).then(function (response) {
        if (!response.ok) throw new Error(name + ': ' + response.status);
        return response.clone().arrayBuffer().then(function (bytes) {
            var want = site.files[name];
            if (!want) return response; // site.js itself
            if (bytes.byteLength !== want.size)
                throw new Error(name + ': ' + bytes.byteLength + ' bytes, not ' + want.size);
            return crypto.subtle.digest('SHA-256', bytes).then(function (d) {
                if (hex(d) !== want.sha256) throw new Error(name + ': not this build\'s');
                return response;
            });
        });
    });
}

self.addEventListener('install', function (event) {
    var names = Object.keys(site.files).concat(['site.js']);
    event.waitUntil(caches.open(CACHE).then(function (cache) {
        return Promise.all(names.map(function (name) {
            return fetchChecked(name).then(function (response) {
                var put = cache.put(new URL(name, self.location).href, response.clone());
                return name === 'index.html' ? Promise.all([put, cache.put(PAGE, response)])
                                             : put;
            });
        }));
    }).then(function () { return self.skipWaiting(); }));
});

self.addEventListener('activate', function (event) {
    event.waitUntil(caches.keys().then(function (keys) {
        return Promise.all(keys.filter(function (k) {
            return k.indexOf('fuelsim-') === 0 && k !== CACHE;
        }).map(function (k) { return caches.delete(k); }));
    }).then(function () { return self.clients.claim(); }));
});

self.addEventListener('fetch', function (event) {
    var request = event.request;
    if (request.method !== 'GET') return;
    var url = new URL(request.url);
    if (url.origin !== self.location.origin) return;
    // The page, whatever its query (?seed=N, ?view=js): the cached page.
    var key = request.mode === 'navigate' && (url.href.split('?')[0] === PAGE ||
                                              url.pathname === new URL('index.html', PAGE).pathname)
        ? PAGE : url.origin + url.pathname;
    event.respondWith(caches.open(CACHE).then(function (cache) {
        return cache.match(key).then(function (hit) { return hit || fetch(request); });
    }));
});
