// Keeps the page's own files, so that it opens and converts without a network once loaded. The
// build names the cache after a digest of those files: a new build replaces the old copy.
const CACHE = "duxo-@CACHE_VERSION@";
const FILES = ["./", "index.html", "style.css", "app.js", "zip.js", "worker.js", "duxo.js", "duxo.wasm", "plan.dwg"];

self.addEventListener("install", (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name.startsWith("duxo-") && name !== CACHE)
      .map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

// The page's files come from the cache (the page itself whatever its ?file= query), anything else
// (a drawing named by ?file=) from the network.
self.addEventListener("fetch", (event) => {
  const request = event.request;
  if (request.method !== "GET" || new URL(request.url).origin !== location.origin) return;
  const page = request.mode === "navigate";
  event.respondWith(caches.open(CACHE).then(async (cache) => {
    const kept = await cache.match(request, { ignoreSearch: page });
    if (kept) return kept;
    return fetch(request);
  }));
});
