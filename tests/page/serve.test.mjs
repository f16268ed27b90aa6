// The page's file server: only files inside the folders it was given, by
// GET, whatever the path's dots, escapes, slashes and links say; only to
// requests addressed to loopback; never in another page's frame.
//   node --test serve.test.mjs
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { request } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { serve } from "../../scripts/web/serve.mjs";

// web/ is served at "/", web/stand-in-files/ at "/stand-in/"; beside them a
// secret, a folder whose name begins with the served one's, and links from
// inside to both (and one to a file inside). "linked" is a link to web/.
let root, served, servedThroughLink;

before (async () => {
    root = mkdtempSync (join (tmpdir(), "fennick-serve-"));
    for (const folder of ["web", "web/stand-in-files", "web2"])
        mkdirSync (join (root, folder));
    writeFileSync (join (root, "web/index.html"), "the page");
    writeFileSync (join (root, "web/fennick.wasm"), "wasm");
    writeFileSync (join (root, "web/stand-in-files/stand_in.js"), "stand-in");
    writeFileSync (join (root, "secret.txt"), "secret");
    writeFileSync (join (root, "web2/secret.txt"), "secret");
    symlinkSync (join (root, "secret.txt"), join (root, "web/out.txt"));
    symlinkSync ("../../web2", join (root, "web/stand-in-files/out"));
    symlinkSync (join (root, "web2/secret.txt"), join (root, "web/stand-in-files/out.js"));
    symlinkSync ("index.html", join (root, "web/home.html"));
    symlinkSync ("web", join (root, "linked"));
    served = await serve ({ "/": join (root, "web"), "/stand-in/": join (root, "web/stand-in-files") });
    servedThroughLink = await serve ({ "/": join (root, "linked") });
});

after (() => {
    served?.server.close();
    servedThroughLink?.server.close();
    rmSync (root, { recursive: true, force: true });
});

/** The raw path is sent as it is: no client tidies its dots or escapes first.
    `host` is the Host header (what a browser sends for the page's origin): by default
    the address and port, null sends none. */
function fetchRaw (path, method = "GET", { host, to = served } = {}) {
    const { port } = to.server.address();
    const headers = host ? { host } : {};
    return new Promise ((done, fail) => {
        const req = request ({ host: "127.0.0.1", port, path, method, headers, setHost: host === undefined }, (response) => {
            let body = "";
            response.on ("data", (chunk) => (body += chunk));
            response.on ("end", () => done ({ status: response.statusCode, headers: response.headers, body }));
        });
        req.on ("error", fail);
        req.end();
    });
}

describe ("the page's file server", () => {
    const cases = [
        // path, method, status, body
        ["/", "GET", 200, "the page"],
        ["/index.html", "GET", 200, "the page"],
        ["/stand-in/stand_in.js", "GET", 200, "stand-in"],
        ["/../secret.txt", "GET", 404],
        ["/%2e%2e/secret.txt", "GET", 404],
        ["/%2e%2e%2fsecret.txt", "GET", 404],
        ["/..%5csecret.txt", "GET", 404],
        // The URL's own dots (plain or escaped) are folded away before the server
        // sees them; an escaped slash is not, and so leads out if anything does.
        ["/../web2/secret.txt", "GET", 404],
        ["/..%2fweb2%2fsecret.txt", "GET", 404],
        ["/stand-in/../../secret.txt", "GET", 404],
        ["/stand-in/..%2f..%2fsecret.txt", "GET", 404],
        ["/stand-in/..%2findex.html", "GET", 404],
        ["/%00", "GET", 404],
        ["/missing.js", "GET", 404],
        ["/stand-in-files", "GET", 404],
        ["/%E0%A4%A", "GET", 400],
        ["/index.html", "POST", 404],
        ["/index.html", "PUT", 404],
        // Links: by where they really lead.
        ["/home.html", "GET", 200, "the page"],
        ["/out.txt", "GET", 404],
        ["/stand-in/out.js", "GET", 404],
        ["/stand-in/out/secret.txt", "GET", 404],
        ["/stand-in-files/out/secret.txt", "GET", 404],
    ];

    for (const [path, method, status, body] of cases)
        it (`${method} ${path} is ${status}`, async () => {
            const got = await fetchRaw (path, method);
            assert.equal (got.status, status);
            if (body !== undefined)
                assert.equal (got.body, body);
            else
                assert.doesNotMatch (got.body, /secret/);
        });

    it ("names each file's type, and forbids the browser guessing another", async () => {
        const page = await fetchRaw ("/");
        assert.equal (page.headers["content-type"], "text/html; charset=utf-8");
        assert.equal (page.headers["x-content-type-options"], "nosniff");
        const wasm = await fetchRaw ("/fennick.wasm");
        assert.equal (wasm.headers["content-type"], "application/wasm"); // streaming compilation needs exactly this
    });

    it ("serves a folder given by a link to it", async () => {
        const got = await fetchRaw ("/", "GET", { to: servedThroughLink });
        assert.equal (got.status, 200);
        assert.equal (got.body, "the page");
        assert.equal ((await fetchRaw ("/out.txt", "GET", { to: servedThroughLink })).status, 404);
    });

    describe ("answers only requests addressed to loopback, by name or address, with its port", () => {
        // Host header ("PORT": the one it listens on), answered
        const hosts = [
            ["localhost:PORT", true],
            ["LOCALHOST:PORT", true],
            ["127.0.0.1:PORT", true],
            ["[::1]:PORT", true],
            // A page of another origin whose name now resolves to 127.0.0.1 (DNS rebinding) sends its own name.
            ["evil.example:PORT", false],
            ["evil.example", false],
            ["localhost.evil.example:PORT", false],
            ["127.0.0.1.evil.example:PORT", false],
            ["localhost:PORT0", false],
            ["localhost", false],
            ["127.0.0.2:PORT", false],
            [null, false], // node's server itself refuses this one, with 400
        ];
        for (const [host, answered] of hosts)
            for (const path of ["/", "/stand-in/stand_in.js", "/missing.js"])
                it (`Host ${host} ${path}: ${answered ? "answered" : "421, nothing of the folder"}`, async () => {
                    const got = await fetchRaw (path, "GET", { host: host && host.replace ("PORT", served.server.address().port) });
                    if (answered)
                        assert.notEqual (got.status, 421);
                    else {
                        assert.equal (got.status, host === null ? 400 : 421);
                        assert.equal (got.body, "");
                        assert.equal (got.headers["content-type"], undefined);
                    }
                });
    });

    it ("forbids every other page to frame it, on every answer", async () => {
        for (const [path, host] of [["/", undefined], ["/missing.js", undefined], ["/%E0%A4%A", undefined], ["/", "evil.example"]]) {
            const got = await fetchRaw (path, "GET", { host });
            assert.equal (got.headers["content-security-policy"], "frame-ancestors 'none'", `${path} for ${host}`);
            assert.equal (got.headers["x-frame-options"], "DENY", `${path} for ${host}`);
        }
    });

    it ("listens on loopback only", () => {
        assert.equal (served.server.address().address, "127.0.0.1");
    });
});
