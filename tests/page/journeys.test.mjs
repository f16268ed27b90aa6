// The page's journeys in headless Chromium against the emulated interfaces
// behind the Web MIDI stand-in: each as a person walks it, by the controls'
// accessible names, judged by what the page shows and what the emulator got.
//   node --test journeys.test.mjs   (FENNICK_PAGE_DIR, FENNICK_STAND_IN_DIR, FENNICK_SCREENSHOTS)
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { closeSync, mkdtempSync, openSync, readFileSync, rmSync, truncateSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { launch, newPage, openPage, ready, rows, screenshot, servePage, standIn, takeAlert } from "./PageDriver.mjs";

const pageDir = process.env.FENNICK_PAGE_DIR, standInDir = process.env.FENNICK_STAND_IN_DIR;
const shots = process.env.FENNICK_SCREENSHOTS || "screenshots";
const here = dirname (fileURLToPath (import.meta.url));
const harlune = 6, culvast = 13; // product IDs: a Harlune in its boot loader, a Culvast running its application
let browser, served;

before (async () => {
    served = await servePage (pageDir, standInDir);
    browser = await launch();
});

after (async () => {
    await browser?.close();
    served?.server.close();
});

/** A page with a Harlune (boot loader) and a Culvast (application) on pairs of their own, searched for. */
async function searchedPage (settings) {
    const page = await openPage (browser, served.url, settings);
    await ready (page);
    await standIn (page, "addInterface", harlune, 0x12345678, true);
    await standIn (page, "addInterface", culvast, 1, false);
    await page.getByRole ("button", { name: "Search" }).click();
    await assert.doesNotReject (page.waitForFunction (() => document.querySelectorAll ("#deviceListBox option").length === 2));
    return page;
}

async function select (page, rowText) {
    await page.getByRole ("listbox", { name: "Select Interface" }).selectOption ({ label: rowText });
}

/** Get Settings answered: a file of frames chosen through Select File. */
async function withFile (page, productId, frames, name = "update.mid") {
    await page.getByRole ("button", { name: "Get Settings" }).click();
    await page.getByRole ("button", { name: "Select File" }).and (page.locator (":enabled")).waitFor();
    const bytes = await standIn (page, "makeFirmwareFile", productId, frames);
    const chooser = page.waitForEvent ("filechooser");
    await page.getByRole ("button", { name: "Select File" }).click();
    await (await chooser).setFiles ({ name, mimeType: "audio/midi", buffer: Buffer.from (Object.values (bytes)) });
    await page.locator ("#fileLabel", { hasText: "File: " + name }).waitFor();
    return Object.values (bytes);
}

const status = (page) => page.getByRole ("status").textContent();
const waitForStatus = (page, text) => page.getByRole ("status").filter ({ hasText: new RegExp ("^" + text + "$") }).waitFor ({ timeout: 20000 });

describe ("the page", () => {
    it ("shows the window's controls, in its order, with the window's names and descriptions", async () => {
        const page = await openPage (browser, served.url);
        await ready (page);
        const names = await page.evaluate (() =>
            [...document.querySelectorAll ("button:not([hidden]), select, input[type=checkbox], [role=log], progress")]
                .filter ((e) => e.offsetParent !== null)
                .map ((e) => e.getAttribute ("aria-label") || (e.labels && e.labels[0] ? e.labels[0].textContent : e.textContent)));
        assert.deepEqual (names, ["Search", "Select Interface", "Get Settings", "Restart Boot", "Restart App",
                                  "Restart it into its boot loader first", "Show MIDI Messages", "Clear Log", "MIDI Message Log",
                                  "Select File", "Restart it into its application when finished", "Start Update", "Update",
                                  "Download History"]);
        assert.match (await page.getByRole ("listbox", { name: "Select Interface" }).getAttribute ("aria-description"), /\[Boot\] marks one/);
        assert.equal (await page.locator ("#fileLabel").textContent(), "File:");
        assert.equal (await status (page), "Status:");
        assert.match (await page.locator ("#fileStaysHere").textContent(), /never leaves your computer/);
        assert.match (await page.locator ("#otherPrograms").textContent(), /^Close Fennick, fennick-cli and any other updater before you start/);
        for (const locked of ["Select File", "Start Update"])
            assert.ok (await page.getByRole ("button", { name: locked }).isDisabled(), locked + " waits for Get Settings");
        await screenshot (page, shots, "page-at-start");
        assert.deepEqual (page.errors, []);
        await page.context().close();
    });

    it ("names the application in a heading, and keeps every control inside its panel at 400 px and at 800 px", async () => {
        // A log of long lines (Show MIDI Messages, a search) and every row shown, at a phone's width and the window's.
        const page = await searchedPage();
        await page.getByRole ("checkbox", { name: "Show MIDI Messages" }).check();
        await page.getByRole ("button", { name: "Search" }).click();
        await select (page, "Harlune SN: 12345678 [Boot]");
        await withFile (page, harlune, 1001);
        await page.waitForFunction (() => window.fennickLog.lines.length >= 4);
        for (const width of [400, 800]) {
            await page.setViewportSize ({ width, height: 900 });
            const heading = page.getByRole ("heading", { level: 1 });
            assert.equal (await heading.textContent(), "Fennick");
            assert.ok (await heading.isVisible(), "the heading is seen at " + width + " px");
            const spills = await page.evaluate (() => {
                const panel = document.getElementById ("window").getBoundingClientRect();
                const inside = (r) => r.left >= panel.left - 0.5 && r.right <= panel.right + 0.5 && r.top >= panel.top - 0.5 && r.bottom <= panel.bottom + 0.5;
                const shown = [...document.querySelectorAll ("#window h1, #window button, #window select, #window label, #window progress, "
                                                           + "#window [role=log], #window .version, #window .label, #window .hint, #window fieldset")]
                    .filter ((e) => e.offsetParent !== null);
                return shown.filter ((e) => ! inside (e.getBoundingClientRect())).map ((e) => e.id || e.textContent.slice (0, 30))
                    .concat (document.documentElement.scrollWidth > window.innerWidth ? ["the page scrolls sideways"] : []);
            });
            assert.deepEqual (spills, [], "spills past the panel at " + width + " px");
            await screenshot (page, shots, "page-at-" + width + "px");
        }
        assert.deepEqual (page.errors, []);
        await page.context().close();
    });

    it ("finds the interfaces, and updates one to \"Status: Update Finished\" with every frame as in the file", async () => {
        const page = await searchedPage();
        assert.deepEqual (await rows (page), ["Harlune SN: 12345678 [Boot]", "Culvast SN: 00000001"]);
        await page.getByRole ("checkbox", { name: "Show MIDI Messages" }).check();
        await select (page, "Harlune SN: 12345678 [Boot]");
        const file = await withFile (page, harlune, 1001);
        await page.getByRole ("button", { name: "Start Update" }).click();
        await waitForStatus (page, "Status: Update Finished");
        assert.equal (await standIn (page, "framesReceived", 0), 1001);
        assert.ok (await standIn (page, "receivedTheFile", 0, file), "the frames it got are the file's, in order, byte for byte");
        // The progress is shown once a frame of the screen: the last one shown is the last one made.
        await page.waitForFunction (() => { const bar = document.getElementById ("progressBar"); return bar.value === bar.max && bar.max === 1001; });
        assert.equal (await page.locator ("#progressText").textContent(), "100%  It runs its boot loader: Restart App starts the new firmware");
        assert.equal (await page.getByRole ("button", { name: "Start Update" }).count(), 1, "the button reads Start Update again");

        // The log numbers every message; 1001 frames and their ACKs, the search and Get Settings
        // before them. Copied as a person copies it: Ctrl+A, Ctrl+C on the log.
        await page.waitForFunction (() => window.fennickLog.lines.length >= 2004);
        await page.context().grantPermissions (["clipboard-read", "clipboard-write"], { origin: new URL (served.url).origin });
        await page.getByRole ("log", { name: "MIDI Message Log" }).click();
        await page.keyboard.press ("Control+A");
        await page.keyboard.press ("Control+C");
        const log = (await page.evaluate (() => navigator.clipboard.readText())).split ("\n");
        assert.equal (log.length, await page.evaluate (() => window.fennickLog.lines.length), "every line copied");
        assert.match (log[0], /^1 - \d\d:\d\d:\d\d\.\d\d\d S /);
        const numbers = log.filter ((l) => /^\d+ - /.test (l)).map ((l) => Number (l.split (" ")[0]));
        assert.deepEqual (numbers, numbers.map ((_, i) => i + 1), "numbered from 1 without a gap");
        await screenshot (page, shots, "update-finished");
        await page.getByRole ("button", { name: "Clear Log" }).click();
        assert.equal (await page.evaluate (() => window.fennickLog.text()), "");
        assert.deepEqual (page.errors, []);
        await page.context().close();
    });

    it ("shows at a frame of the screen the progress reported last, however many firmware frames went before it", async () => {
        const page = await searchedPage();
        await select (page, "Harlune SN: 12345678 [Boot]");
        await withFile (page, harlune, 1001);
        // The screen's frames held back for the whole update, then let go.
        await page.evaluate (() => {
            window.heldFrames = [];
            window.requestAnimationFrame = (callback) => window.heldFrames.push (callback);
        });
        await page.getByRole ("button", { name: "Start Update" }).click();
        await waitForStatus (page, "Status: Update Finished");
        const asked = await page.evaluate (() => {
            const frames = window.heldFrames.splice (0);
            frames.forEach ((frame) => frame (performance.now()));
            return frames.length;
        });
        assert.equal (asked, 1, "one frame of the screen asked for, not one a firmware frame");
        assert.deepEqual (await page.evaluate (() => [document.getElementById ("progressBar").value, document.getElementById ("progressBar").max]),
                          [1001, 1001]);
        assert.equal (await page.locator ("#progressText").textContent(), "100%  It runs its boot loader: Restart App starts the new firmware");
        assert.deepEqual (page.errors, []);
        await page.context().close();
    });

    it ("keeps each update in the browser's history, the newest lines only, and Download History saves it as history.jsonl", async () => {
        const page = await searchedPage();
        // A history at its limit already: the oldest line goes, and the log says so.
        const limit = await page.evaluate (() => {
            const old = JSON.stringify ({ serial: "00000009", productId: "0x0006", outcome: "updated" });
            localStorage.setItem ("fennick.history", (old + "\n").repeat (2000));
            return 2000;
        });
        await standIn (page, "setFault", 0, "nakAtFrame", 10);
        await select (page, "Harlune SN: 12345678 [Boot]");
        const file = await withFile (page, harlune, 1001);
        await page.getByRole ("button", { name: "Start Update" }).click();
        await takeAlert (page);
        await waitForStatus (page, "Status: Update Cancelled");
        await standIn (page, "setFault", 0, "nakAtFrame", -1);
        await page.getByRole ("button", { name: "Start Update" }).click();
        await waitForStatus (page, "Status: Update Finished");

        const stored = (await page.evaluate (() => localStorage.getItem ("fennick.history"))).split ("\n").filter ((l) => l);
        assert.equal (stored.length, limit, "bounded to its newest lines");
        const [refused, updated] = stored.slice (-2).map ((l) => JSON.parse (l));
        const keys = ["time", "serial", "productId", "product", "input", "output", "file", "fileSize", "sha256",
                      "framesSent", "framesTotal", "outcome", "reason", "durationSeconds", "confirmed"];
        assert.deepEqual (Object.keys (updated), keys, "the same keys, in the same order, as fennick-cli's");
        const sha256 = createHash ("sha256").update (Buffer.from (file)).digest ("hex");
        assert.deepEqual ([refused.serial, refused.outcome, refused.framesSent, refused.framesTotal, refused.sha256],
                          ["12345678", "failed", 10, 1001, sha256]);
        assert.deepEqual ([updated.serial, updated.outcome, updated.framesSent, updated.framesTotal, updated.file, updated.fileSize, updated.sha256],
                          ["12345678", "updated", 1001, 1001, "update.mid", file.length, sha256]);
        const log = await page.evaluate (() => window.fennickLog.lines.join ("\n"));
        assert.match (log, /keeps its newest lines: the oldest 1 was dropped/);

        const download = page.waitForEvent ("download");
        await page.getByRole ("button", { name: "Download History" }).click();
        const saved = await download;
        assert.equal (saved.suggestedFilename(), "history.jsonl");
        const savedPath = join (mkdtempSync (join (tmpdir(), "history-")), "history.jsonl");
        await saved.saveAs (savedPath);
        assert.deepEqual (readFileSync (savedPath, "utf8").split ("\n").filter ((l) => l), stored);
        rmSync (dirname (savedPath), { recursive: true });
        assert.deepEqual (page.errors, []);
        await page.context().close();
    });

    it ("says the interface's refusal, a time-out and a mode it cannot be updated in, each in the window's alert", async () => {
        const cases = [
            { fault: ["nakAtFrame", 10], alert: { title: "Ack Error", message: "Update failed. The interface refused frame 11. It stays in its boot loader: start the update again from the beginning; if it is refused again, get a fresh copy of the file." } },
            { fault: ["silentAtFrame", 10], alert: { title: "Time Out Error", message: "Something went wrong, was expecting a message from interface but did not receive one. No answer came to frame 11. It stays in its boot loader: start the update again from the beginning. Connect it directly rather than through a hub, try another cable or port, and close other MIDI programs." } },
        ];
        for (const { fault, alert } of cases) {
            const page = await searchedPage();
            await standIn (page, "setFault", 0, ...fault);
            await select (page, "Harlune SN: 12345678 [Boot]");
            await withFile (page, harlune, 1001);
            await page.getByRole ("button", { name: "Start Update" }).click();
            assert.deepEqual (await takeAlert (page, { folder: shots, name: "alert-" + fault[0] }), alert, fault[0]);
            await waitForStatus (page, "Status: Update Cancelled");
            assert.match (await page.locator ("#progressText").textContent(),
                          /^10 of \d+ frames\. It runs its boot loader: Start Update starts over$/);
            await screenshot (page, shots, "cancelled-" + fault[0]);
            assert.equal (await standIn (page, "framesReceived", 0), 11, "nothing sent after frame " + fault[1]);
            await page.context().close();
        }

        const page = await searchedPage();
        await select (page, "Culvast SN: 00000001");
        await page.getByRole ("button", { name: "Get Settings" }).click();
        assert.deepEqual (await takeAlert (page), { title: "Mode Error", message: "Device must be in Bootloader mode before you can update the firmware. Use the Restart Boot button to put device into Bootloader mode." });
        assert.ok (await page.getByRole ("button", { name: "Select File" }).isDisabled());
        await page.context().close();
    });

    it ("refuses a file with nothing for the interface, an empty one, and one over the limit without reading it; takes one dropped onto the page", async () => {
        const page = await searchedPage();
        await select (page, "Harlune SN: 12345678 [Boot]");
        await page.getByRole ("button", { name: "Get Settings" }).click();
        await page.getByRole ("button", { name: "Select File" }).and (page.locator (":enabled")).waitFor();
        // Every read of a file by the page, counted.
        await page.evaluate (() => {
            window.filesRead = 0;
            const read = Blob.prototype.arrayBuffer;
            Blob.prototype.arrayBuffer = function () { ++window.filesRead; return read.call (this); };
        });
        // One byte over the 64 MiB a firmware file may hold, and holding nothing (a sparse file).
        const folder = mkdtempSync (join (tmpdir(), "fennick-page-"));
        const huge = join (folder, "huge.mid");
        closeSync (openSync (huge, "w"));
        truncateSync (huge, 64 * 1024 * 1024 + 1);
        const other = Buffer.from (Object.values (await standIn (page, "makeFirmwareFile", culvast, 1001)));
        const refused = [
            // the file, and whether the page reads it to know
            [{ name: "culvast.mid", mimeType: "audio/midi", buffer: other }, 1],
            [{ name: "empty.mid", mimeType: "audio/midi", buffer: Buffer.alloc (0) }, 1],
            [huge, 0],
        ];
        try {
            for (const [file, reads] of refused) {
                const before = await page.evaluate (() => window.filesRead);
                const chooser = page.waitForEvent ("filechooser");
                await page.getByRole ("button", { name: "Select File" }).click();
                await (await chooser).setFiles (file);
                assert.deepEqual (await takeAlert (page), { title: "File Error", message: "This file cannot be used to update the selected interface." },
                                  file.name || file);
                assert.equal (await page.evaluate (() => window.filesRead) - before, reads, "reads of " + (file.name || file));
                assert.equal (await page.locator ("#fileLabel").textContent(), "File:", "no file taken");
            }
        } finally {
            rmSync (folder, { recursive: true, force: true });
        }

        const dropped = await standIn (page, "makeFirmwareFile", harlune, 1001);
        await page.evaluate ((bytes) => {
            const transfer = new DataTransfer();
            transfer.items.add (new File ([Uint8Array.from (bytes)], "dropped.mid", { type: "audio/midi" }));
            document.body.dispatchEvent (new DragEvent ("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
        }, Object.values (dropped));
        await page.locator ("#fileLabel", { hasText: "File: dropped.mid" }).waitFor();
        await page.getByRole ("button", { name: "Start Update" }).click();
        await waitForStatus (page, "Status: Update Finished");
        assert.equal (await standIn (page, "framesReceived", 0), 1001);
        await page.context().close();
    });

    it ("stops an update at Stop Update, locking the list meanwhile, and starts it again from the first frame", async () => {
        const page = await searchedPage();
        await standIn (page, "setFault", 0, "ackDelayMs", 3);
        await select (page, "Harlune SN: 12345678 [Boot]");
        await withFile (page, harlune, 1001);
        await page.getByRole ("button", { name: "Start Update" }).click();
        await waitForStatus (page, "Status: Update in Progress");
        await page.waitForFunction (() => document.getElementById ("progressBar").value > 20);
        assert.ok (await page.getByRole ("listbox", { name: "Select Interface" }).isDisabled(), "locked while it runs");
        await screenshot (page, shots, "update-in-progress");
        await page.getByRole ("button", { name: "Stop Update" }).click();
        await waitForStatus (page, "Status: Update Cancelled");
        const stoppedAt = await standIn (page, "framesReceived", 0);
        await page.waitForTimeout (300);
        assert.equal (await standIn (page, "framesReceived", 0), stoppedAt, "no frame after Stop Update");
        assert.ok (stoppedAt < 1001);
        assert.ok (await page.getByRole ("listbox", { name: "Select Interface" }).isEnabled());

        await standIn (page, "setFault", 0, "ackDelayMs", 0);
        await page.getByRole ("button", { name: "Start Update" }).click();
        await waitForStatus (page, "Status: Update Finished");
        assert.equal (await standIn (page, "framesReceived", 0), stoppedAt + 1001);
        await page.context().close();
    });

    it ("restarts an interface, and updates one running its application in one go with both restarts ticked", async () => {
        const page = await searchedPage();
        await select (page, "Culvast SN: 00000001");
        await page.getByRole ("button", { name: "Restart Boot" }).click();
        await page.waitForTimeout (400); // its restart (200 ms) is over
        assert.ok (await standIn (page, "inBootLoader", 1));
        await page.getByRole ("button", { name: "Search" }).click();
        await page.waitForFunction (() => [...document.querySelectorAll ("#deviceListBox option")].some ((o) => o.text === "Culvast SN: 00000001 [Boot]"));
        await select (page, "Culvast SN: 00000001 [Boot]");
        await page.getByRole ("button", { name: "Restart App" }).click();
        await page.waitForTimeout (400);
        assert.equal (await standIn (page, "inBootLoader", 1), false);

        await page.getByRole ("button", { name: "Search" }).click();
        await page.waitForFunction (() => [...document.querySelectorAll ("#deviceListBox option")].some ((o) => o.text === "Culvast SN: 00000001"));
        await select (page, "Culvast SN: 00000001");
        await page.getByRole ("checkbox", { name: "Restart it into its boot loader first" }).check();
        await page.getByRole ("checkbox", { name: "Restart it into its application when finished" }).check();
        const file = await withFile (page, culvast, 1001);
        assert.equal (await page.getByRole ("listbox", { name: "Select Interface" }).evaluate ((l) => l.options[l.selectedIndex].text), "Culvast SN: 00000001 [Boot]");
        await page.getByRole ("button", { name: "Start Update" }).click();
        await waitForStatus (page, "Status: Update Finished, running its application");
        assert.equal (await standIn (page, "inBootLoader", 1), false);
        assert.ok (await standIn (page, "receivedTheFile", 1, file));
        await screenshot (page, shots, "finished-running-its-application");

        // One whose ACK never comes: the status names the wait, and Stop ends it.
        await page.getByRole ("button", { name: "Search" }).click();
        await page.waitForFunction (() => [...document.querySelectorAll ("#deviceListBox option")].some ((o) => o.text === "Culvast SN: 00000001"));
        await select (page, "Culvast SN: 00000001");
        await standIn (page, "setFault", 1, "restartsBeforeItsAck", 1);
        await page.getByRole ("button", { name: "Restart Boot" }).click();
        await waitForStatus (page, "Status: Restarting it into its boot loader: up to 20 s for its acknowledgement");
        await screenshot (page, shots, "waiting-for-its-ack");
        await page.getByRole ("button", { name: "Stop Update" }).click();
        await waitForStatus (page, "Status: Stopped waiting. Search to see where the interface is.");
        await page.context().close();
    });

    it ("keeps the screen on from the first frame through the restart after, and lets go at the end; without the API, updates all the same", async () => {
        // The browser's wake lock stood in for (or taken away), each request and release noted
        // with the frames the Harlune had got by then.
        const openWithWakeLock = async (present) => {
            const page = await newPage (browser, async (context) => {
                await context.addInitScript ("window.fennickStandInSettings = {};");
                await context.addInitScript ({ path: join (here, "stand_in.js") });
                await context.addInitScript (`(${((present) => {
                    window.wakeLockCalls = [];
                    const frames = () => window.fennickStandIn.framesReceived (0);
                    const wakeLock = { request: async (type) => {
                        window.wakeLockCalls.push (["request", type, frames()]);
                        const sentinel = { released: false, release: async () => {
                            sentinel.released = true;
                            window.wakeLockCalls.push (["release", frames()]);
                        } };
                        return sentinel;
                    } };
                    Object.defineProperty (Navigator.prototype, "wakeLock", { configurable: true, get: () => (present ? wakeLock : undefined) });
                }).toString()}) (${present});`);
            });
            await page.goto (served.url);
            await ready (page);
            await standIn (page, "addInterface", harlune, 0x12345678, true);
            await page.getByRole ("button", { name: "Search" }).click();
            await page.waitForFunction (() => document.querySelectorAll ("#deviceListBox option").length === 1);
            await select (page, "Harlune SN: 12345678 [Boot]");
            return page;
        };

        const page = await openWithWakeLock (true);
        await page.getByRole ("checkbox", { name: "Restart it into its application when finished" }).check();
        await withFile (page, harlune, 1001);
        assert.deepEqual (await page.evaluate (() => window.wakeLockCalls), [], "asked for while a file was chosen");
        await page.getByRole ("button", { name: "Start Update" }).click();
        await waitForStatus (page, "Status: Update Finished, running its application");
        await page.waitForFunction (() => window.wakeLockCalls.length >= 2, null, { timeout: 5000 }).catch (() => {});
        const calls = await page.evaluate (() => window.wakeLockCalls);
        assert.equal (calls.length, 2, JSON.stringify (calls));
        assert.equal (calls[0][0], "request");
        assert.equal (calls[0][1], "screen");
        assert.ok (calls[0][2] <= 1, "asked for at the first frame, not " + calls[0][2] + " frames on");
        assert.deepEqual (calls[1], ["release", 1001], "let go once found running its application");
        assert.deepEqual (page.errors, []);
        await page.context().close();

        const without = await openWithWakeLock (false);
        await withFile (without, harlune, 1001);
        await without.getByRole ("button", { name: "Start Update" }).click();
        await waitForStatus (without, "Status: Update Finished");
        assert.equal (await standIn (without, "framesReceived", 0), 1001);
        assert.deepEqual (without.errors, []);
        await without.context().close();
    });

    it ("waits while it is open in another tab of the browser, and starts by itself once that one is closed", async () => {
        const first = await openPage (browser, served.url);
        await ready (first);
        const second = await first.context().newPage(); // the same browser, the stand-in in it too
        await second.goto (served.url);
        await second.getByRole ("alert").filter ({ hasText: /^Fennick is open in another tab or window of this browser/ }).waitFor();
        assert.ok (await second.getByRole ("button", { name: "Search" }).isDisabled(), "nothing to search with while the other is open");
        await screenshot (second, shots, "open-in-another-tab");
        await first.close();
        await ready (second);
        assert.ok (await second.locator ("#problem").isHidden(), "the message gone once it starts");
        await second.context().close();
    });

    it ("lists an interface plugged in and leaves out one unplugged by itself, the row selected staying selected", async () => {
        const page = await searchedPage();
        await page.getByRole ("checkbox", { name: "Show MIDI Messages" }).check();
        await select (page, "Culvast SN: 00000001");
        const selected = () => page.locator ("#deviceListBox").evaluate ((list) => list.selectedIndex < 0 ? "" : list.options[list.selectedIndex].textContent);
        const getDevices = () => page.evaluate (() => window.fennickLog.lines.filter ((l) => l.includes (" S GetDevice: ")).length);
        const asked = await getDevices();

        await standIn (page, "addInterface", harlune, 2, true); // on pair 2, "Stand-in MIDI 3"
        await page.waitForFunction (() => document.querySelectorAll ("#deviceListBox option").length === 3, null, { timeout: 10000 });
        assert.deepEqual (await rows (page), ["Harlune SN: 12345678 [Boot]", "Culvast SN: 00000001", "Harlune SN: 00000002 [Boot]"]);
        assert.equal (await selected(), "Culvast SN: 00000001");
        assert.equal (await getDevices(), asked + 3, "one search of the three outputs");
        await page.waitForFunction (() => window.fennickLog.lines.some ((l) => l.includes ('port "Stand-in MIDI 3" appeared: searching for the interface behind it')));
        assert.equal (await status (page), "Status:");
        await screenshot (page, shots, "page-plugged-in");

        await standIn (page, "unplug", 0);
        await page.waitForFunction (() => document.querySelectorAll ("#deviceListBox option").length === 2, null, { timeout: 10000 });
        assert.deepEqual (await rows (page), ["Culvast SN: 00000001", "Harlune SN: 00000002 [Boot]"]);
        assert.equal (await selected(), "Culvast SN: 00000001");
        await page.waitForFunction (() => window.fennickLog.lines.some ((l) => l.includes ('port "Stand-in MIDI 1" is gone: it was unplugged or switched off')));
        assert.equal (await getDevices(), asked + 3, "nothing searched for a port gone");

        // The one selected unplugged: nothing is selected, and Get Settings has nothing to ask.
        await standIn (page, "unplug", 1);
        await page.waitForFunction (() => document.querySelectorAll ("#deviceListBox option").length === 1, null, { timeout: 10000 });
        assert.deepEqual (await rows (page), ["Harlune SN: 00000002 [Boot]"]);
        assert.equal (await selected(), "");
        await screenshot (page, shots, "page-unplugged");
        assert.deepEqual (page.errors, []);
        await page.context().close();
    });

    it ("says what to do where Web MIDI is missing, its SysEx permission was refused or it cannot start", async () => {
        const cases = [
            // the stand-in's settings, what the page says, its screenshot
            [{ noWebMidi: true }, /^This browser has no Web MIDI/, "no-web-midi"],
            [{ refuseSysex: true }, /^MIDI access with System Exclusive messages was refused/, "sysex-refused"],
            [{ noMidiSystem: true }, /^The browser could not start MIDI on this computer \(it said "Platform dependent initialization failed\."\)/, "no-midi-system"],
        ];
        for (const [settings, text, shot] of cases) {
            const page = await openPage (browser, served.url, settings);
            await page.getByRole ("alert").filter ({ hasText: text }).waitFor();
            assert.ok (await page.getByRole ("button", { name: "Search" }).isDisabled(), "nothing to search with");
            await screenshot (page, shots, shot);
            await page.context().close();
        }
    });
});
