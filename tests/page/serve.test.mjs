// The page's file server: only files inside the folders it was given, by
// GET, whatever the path's dots, escapes and slashes say.
//   node --test serve.test.mjs
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { request } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { serve } from "../../scripts/web/serve.mjs";

// web/ is served at "/", web/stand-in-files/ at "/stand-in/"; beside them a
// secret, and a folder whose name begins with the served one's.
let root, served;

before (async () => {
    root = mkdtempSync (join (tmpdir(), "fennick-serve-"));
    for (const folder of ["web", "web/stand-in-files", "web2"])
        mkdirSync (join (root, folder));
    writeFileSync (join (root, "web/index.html"), "the page");
    writeFileSync (join (root, "web/fennick.wasm"), "wasm");
    writeFileSync (join (root, "web/stand-in-files/stand_in.js"), "stand-in");
    writeFileSync (join (root, "secret.txt"), "secret");
    writeFileSync (join (root, "web2/secret.txt"), "secret");
    served = await serve ({ "/": join (root, "web"), "/stand-in/": join (root, "web/stand-in-files") });
});

after (() => {
    served?.server.close();
    rmSync (root, { recursive: true, force: true });
});

/** The raw path is sent as it is: no client tidies its dots or escapes first. */
function fetchRaw (path, method = "GET") {
    const { port } = served.server.address();
    return new Promise ((done, fail) => {
        const req = request ({ host: "127.0.0.1", port, path, method }, (response) => {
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

    it ("listens on loopback only", () => {
        assert.equal (served.server.address().address, "127.0.0.1");
    });
});
