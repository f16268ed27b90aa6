// Serves a folder (the page, build/web) on http://localhost, which browsers
// count as a secure context, so Web MIDI is offered there. Files only, from
// inside the folders given: a path that leads out of one is not found, and
// neither is a link whose real file lies outside. It answers only requests
// addressed to loopback by name or number (a page of another origin that
// points its own name at 127.0.0.1 sends its own Host, and gets 421), and no
// other origin may put it in a frame.
//   node scripts/web/serve.mjs FOLDER [PORT]     (PORT 0 or none: a free one)
// As a module: serve ({ "/": folder, "/stand-in/": other }, port) resolves with the server and its address.
import { createServer } from "node:http";
import { readFile, realpath } from "node:fs/promises";
import { extname, join, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";

const types = {
    ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8", ".mjs": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8", ".wasm": "application/wasm", ".mid": "audio/midi", ".png": "image/png",
};

const listenAddress = "127.0.0.1";

/** Sent on every answer, errors too: the page must not be framed by anyone (a meta CSP cannot say this). */
const frameHeaders = { "Content-Security-Policy": "frame-ancestors 'none'", "X-Frame-Options": "DENY" };

/** The Host values that name this server: loopback's names and its address, with the port it listens on
    (which a client leaves out when it is HTTP's own). */
function hostsFor (port) {
    const names = ["localhost", listenAddress, "[::1]"];
    return new Set ([...names.map ((name) => `${name}:${port}`), ...(port === 80 ? names : [])]);
}

/** True if the real path `file` is `folder` itself or lies below it. */
function isInside (file, folder) {
    return file === folder || file.startsWith (folder.endsWith (sep) ? folder : folder + sep);
}

export async function serve (mounts, port = 0) {
    // The folders by their real paths, so that a served folder may itself be a link.
    const roots = (await Promise.all (Object.entries (mounts).map (async ([prefix, folder]) => [prefix, await realpath (resolve (folder))])))
                      .sort ((a, b) => b[0].length - a[0].length);
    let hosts = new Set();
    const server = createServer (async (request, response) => {
        for (const [name, value] of Object.entries (frameHeaders))
            response.setHeader (name, value);

        if (! hosts.has ((request.headers.host || "").toLowerCase())) {
            response.writeHead (421).end();
            return;
        }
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
            // The real path, not the asked one: a link inside that leads out is not found.
            const real = await realpath (file);
            if (! isInside (real, mount[1]))
                throw new Error ("outside the folder");
            const body = await readFile (real);
            response.writeHead (200, { "Content-Type": types[extname (file)] || "application/octet-stream",
                                       "Cache-Control": "no-cache", "X-Content-Type-Options": "nosniff" });
            response.end (body);
        } catch {
            response.writeHead (404).end();
        }
    });
    return new Promise ((done, fail) => {
        server.once ("error", fail);
        server.listen (port, listenAddress, () => {
            hosts = hostsFor (server.address().port);
            done ({ server, url: `http://localhost:${server.address().port}/` });
        });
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
