// The site's service worker: after one visit the game plays with the
// network gone. It keeps every file of the site (the build names them and
// gives their version), answers from what it keeps, and replaces it all
// when a new build comes.
'use strict';

const VERSION = '@MAZE_SITE_VERSION@';
const FILES = [@MAZE_SITE_FILES@];
const CACHE = 'maze-site-' + VERSION;

self.addEventListener('install', function (event) {
    event.waitUntil(caches.open(CACHE).then(function (cache) {
        return cache.addAll(FILES);
    }).then(function () {
        return self.skipWaiting();
    }));
});

self.addEventListener('activate', function (event) {
    event.waitUntil(caches.keys().then(function (names) {
        return Promise.all(names.filter(function (name) {
            return name.startsWith('maze-site-') && name !== CACHE;
        }).map(function (name) {
            return caches.delete(name);
        }));
    }).then(function () {
        return self.clients.claim();
    }));
});

self.addEventListener('fetch', function (event) {
    if (event.request.method !== 'GET') {
        return;
    }
    event.respondWith(caches.open(CACHE).then(function (cache) {
        return cache.match(event.request, {ignoreSearch: true}).then(function (kept) {
            return kept || fetch(event.request);
        });
    }));
});
