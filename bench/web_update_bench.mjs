// The page's update against a plain request/answer loop, both in Chromium
// through the same Web MIDI stand-in and the same emulated interface, in one
// run (this machine is noisy: the ratio is what to read):
//   loop:  JavaScript sends each frame of the file with MIDIOutput.send and
//          sends the next when the ACK's midimessage arrives: the ceiling a
//          page can reach through these ports;
//   page:  Start Update on the page to "Status: Update Finished".
// Prints frames/s of each, their ratio (the page's efficiency; the target is
// at least 0.9), and the size of the page's wasm and loader.
//   node bench/web_update_bench.mjs PAGE_DIR STAND_IN_DIR [FRAMES] [ROUNDS]
import { statSync } from "node:fs";
import { join } from "node:path";
import { launch, openPage, ready, servePage, standIn } from "../tests/page/PageDriver.mjs";

const [pageDir, standInDir, framesArg, roundsArg] = process.argv.slice (2);
const frames = Number (framesArg || 3000), rounds = Number (roundsArg || 3);
const harlune = 6;

const served = await servePage (pageDir, standInDir);
const browser = await launch();

async function preparedPage () {
    const page = await openPage (browser, served.url);
    await ready (page);
    await standIn (page, "addInterface", harlune, 0x12345678, true);
    await page.getByRole ("button", { name: "Search" }).click();
    await page.waitForFunction (() => document.querySelectorAll ("#deviceListBox option").length === 1);
    await page.getByRole ("listbox", { name: "Select Interface" }).selectOption ({ index: 0 });
    await page.getByRole ("button", { name: "Get Settings" }).click();
    await page.getByRole ("button", { name: "Select File" }).and (page.locator (":enabled")).waitFor();
    return page;
}

/** Frames/s of JavaScript's own loop over the file's frames. */
async function loopRate () {
    const page = await preparedPage();
    const rate = await page.evaluate (async (count) => {
        const s = window.fennickStandIn;
        const file = s.makeFirmwareFile (6, count);
        // The file's frames as the engine sends them: each F0 event without its length byte.
        const framesOfFile = [];
        for (let i = 0; i < file.length; ++i)
            if (file[i] === 0xf0) {
                const end = file.indexOf (0xf7, i);
                framesOfFile.push (Uint8Array.of (0xf0, ...file.subarray (i + 2, end + 1)));
                i = end;
            }
        const access = await navigator.requestMIDIAccess ({ sysex: true });
        const input = [...access.inputs.values()][0], output = [...access.outputs.values()][0];
        const started = performance.now();
        await new Promise ((done) => {
            let next = 0;
            const send = () => next < framesOfFile.length ? output.send (framesOfFile[next++]) : done();
            input.addEventListener ("midimessage", send);
            send();
        });
        return framesOfFile.length / ((performance.now() - started) / 1000);
    }, frames);
    await page.context().close();
    return rate;
}

/** Frames/s of the page's update, from Start Update to "Status: Update Finished". */
async function pageRate () {
    const page = await preparedPage();
    const file = Object.values (await standIn (page, "makeFirmwareFile", harlune, frames));
    const chooser = page.waitForEvent ("filechooser");
    await page.getByRole ("button", { name: "Select File" }).click();
    await (await chooser).setFiles ({ name: "bench.mid", mimeType: "audio/midi", buffer: Buffer.from (file) });
    // A file the engine refuses (too few frames for the interface, say) is said, not waited for.
    await page.locator ("#fileLabel", { hasText: "bench.mid" }).or (page.getByRole ("alertdialog")).waitFor();
    if (await page.getByRole ("alertdialog").isVisible())
        throw new Error (`the page refused the file of ${frames} frames: ` + await page.locator ("#alertMessage").textContent());
    // The time to the last ACK too: after it the engine listens for a while for
    // an ACK more before it calls the update finished (a fixed wait, not a
    // frame's cost, which bench_update also reports on its own).
    const times = await page.evaluate (async () => {
        const access = await navigator.requestMIDIAccess ({ sysex: true });
        const input = [...access.inputs.values()][0];
        return new Promise ((done) => {
            const status = document.getElementById ("statusLabel");
            let started = 0, lastAck = 0;
            input.addEventListener ("midimessage", () => { lastAck = performance.now(); });
            new MutationObserver (() => {
                if (status.textContent === "Status: Update Finished")
                    done ({ seconds: (performance.now() - started) / 1000, toLastAck: (lastAck - started) / 1000 });
            }).observe (status, { childList: true, characterData: true, subtree: true });
            started = performance.now();
            document.getElementById ("startUpdateButton").click();
        });
    });
    const received = await standIn (page, "framesReceived", 0);
    await page.context().close();
    if (received !== frames)
        throw new Error (`the interface got ${received} frames of ${frames}`);
    return { rate: frames / times.seconds, framesRate: frames / times.toLastAck, confirmationMs: 1000 * (times.seconds - times.toLastAck) };
}

console.log (`page update against JavaScript's own loop, ${frames} frames, through the Web MIDI stand-in`);
// A round first that is not counted, while Chromium compiles both for the first
// time; then each round in the other order from the one before, so that a
// machine slowing down or speeding up mid-round favours neither.
await loopRate();
await pageRate();
const ratios = [], framesRatios = [];
for (let round = 1; round <= rounds; ++round) {
    let loop, update;
    if (round % 2 === 1) {
        loop = await loopRate();
        update = await pageRate();
    } else {
        update = await pageRate();
        loop = await loopRate();
    }
    ratios.push (update.rate / loop);
    framesRatios.push (update.framesRate / loop);
    console.log (`round ${round}: loop ${loop.toFixed (0)} frames/s, page ${update.rate.toFixed (0)} frames/s, efficiency ${(update.rate / loop).toFixed (2)};`
                 + ` to the last ACK ${update.framesRate.toFixed (0)} frames/s (${(update.framesRate / loop).toFixed (2)}), then ${update.confirmationMs.toFixed (0)} ms to "Update Finished"`);
}
const median = (values) => [...values].sort ((a, b) => a - b)[Math.floor (values.length / 2)];
console.log (`efficiency (median of ${rounds}): ${median (ratios).toFixed (2)}  (target >= 0.9)`);
console.log (`efficiency to the last ACK, without the wait for an ACK more (median of ${rounds}): ${median (framesRatios).toFixed (2)}`);
const size = (name) => statSync (join (pageDir, name)).size;
console.log (`fennick.wasm ${size ("fennick.wasm")} bytes, fennick.js ${size ("fennick.js")} bytes`);

await browser.close();
served.server.close();
