// Serves a folder (the page, build/web) on http://localhost, which browsers
// count as a secure context, so Web MIDI is offered there. Files only, from
// inside the folders given: a path that leads out of one is not found.
//   node scripts/web/serve.mjs FOLDER [PORT]     (PORT 0 or none: a free one)
// As a module: serve ({ "/": folder, "/stand-in/": other }, port) resolves with the server and its address.
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { extname, join, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";

const types = {
    ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8", ".mjs": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8", ".wasm": "application/wasm", ".mid": "audio/midi", ".png": "image/png",
};

export function serve (mounts, port = 0) {
    const roots = Object.entries (mounts).map (([prefix, folder]) => [prefix, resolve (folder)])
                                         .sort ((a, b) => b[0].length - a[0].length);
    const server = createServer (async (request, response) => {
        let path;
        try {
            path = decodeURIComponent (new URL (request.url, "http://localhost").pathname);
        } catch {
            response.writeHead (400).end();
            return;
        }
        const mount = roots.find (([prefix]) => path.startsWith (prefix));
        const file = mount && resolve (join (mount[1], path.slice (mount[0].length) || "index.html"));

        if (request.method !== "GET" || ! file || ! (file + sep).startsWith (mount[1] + sep)) {
            response.writeHead (404).end();
            return;
        }
        try {
            const body = await readFile (file);
            response.writeHead (200, { "Content-Type": types[extname (file)] || "application/octet-stream",
                                       "Cache-Control": "no-cache", "X-Content-Type-Options": "nosniff" });
            response.end (body);
        } catch {
            response.writeHead (404).end();
        }
    });
    return new Promise ((done, fail) => {
        server.once ("error", fail);
        server.listen (port, "127.0.0.1", () => done ({ server, url: `http://localhost:${server.address().port}/` }));
    });
}

if (process.argv[1] === fileURLToPath (import.meta.url)) {
    const [folder, port] = process.argv.slice (2);
    if (! folder) {
        console.error ("usage: node scripts/web/serve.mjs FOLDER [PORT]");
        process.exit (2);
    }
    serve ({ "/": folder }, Number (port || 0)).then (({ url }) => console.log (`Fennick's page: ${url}  (Ctrl+C ends)`),
                                                       (e) => { console.error (`could not serve: ${e.message}`); process.exit (1); });
}
