// What the page's journeys share: the page served beside the stand-in, Debian's
// Chromium found and started headless, a page opened with the stand-in put in
// before the page's own scripts, and the page's controls found by their
// accessible names, as a person or a screen reader finds them.
import { chromium } from "playwright-core";
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { serve } from "../../scripts/web/serve.mjs";

const here = dirname (fileURLToPath (import.meta.url));

/** The chromium on PATH, or FENNICK_CHROMIUM. */
export function findChromium () {
    if (process.env.FENNICK_CHROMIUM)
        return process.env.FENNICK_CHROMIUM;
    for (const name of ["chromium", "chromium-browser", "google-chrome"]) {
        try {
            return execFileSync ("sh", ["-c", `command -v ${name}`], { encoding: "utf8" }).trim();
        } catch {}
    }
    throw new Error ("no chromium on PATH: install Debian's chromium, or set FENNICK_CHROMIUM");
}

/** The browser as the probe of this machine starts it: nothing fetched from outside. */
export function launch () {
    return chromium.launch ({
        executablePath: findChromium(),
        headless: true,
        args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
               "--disable-component-update", "--disable-sync"],
    });
}

/** Serves the page (pageDir) and the stand-in's emulator (standInDir) on localhost. */
export function servePage (pageDir, standInDir) {
    return serve ({ "/": pageDir, "/stand-in/": standInDir });
}

/** A page in a context of its own, which prepare (context) sets up first; what the page
    throws or logs as an error is gathered in page.errors. */
export async function newPage (browser, prepare) {
    const context = await browser.newContext ({ viewport: { width: 800, height: 720 } });
    await prepare (context);
    const page = await context.newPage();
    page.errors = [];
    page.on ("pageerror", (e) => page.errors.push (e));
    page.on ("console", (m) => m.type() === "error" && page.errors.push (new Error (m.text())));
    return page;
}

/** A new page on url with the stand-in in place; settings: { noWebMidi, refuseSysex }. */
export async function openPage (browser, url, settings = {}) {
    const page = await newPage (browser, async (context) => {
        await context.addInitScript (`window.fennickStandInSettings = ${JSON.stringify (settings)};`);
        await context.addInitScript ({ path: join (here, "stand_in.js") });
    });
    await page.goto (url);
    return page;
}

/** Once the page has its MIDI access and its controls work. */
export async function ready (page) {
    // A limit, not a measure: a loaded machine takes its time to compile the page's wasm.
    await page.getByRole ("button", { name: "Search" }).and (page.locator (":enabled")).waitFor ({ timeout: 120000 });
    await page.evaluate (() => window.fennickStandIn.ready());
}

export const standIn = (page, call, ...args) => page.evaluate (({ call, args }) => window.fennickStandIn[call] (...args), { call, args });

/** The device list's rows as the page shows them. */
export const rows = (page) => page.locator ("#deviceListBox option").allTextContents();

/** Waits for the alert, reads it, presses its one button ("Shucks"), and gives { title, message };
    with shot ({ folder, name }), a screenshot of it first. */
export async function takeAlert (page, shot) {
    const dialog = page.getByRole ("alertdialog");
    await dialog.waitFor();
    if (shot)
        await screenshot (page, shot.folder, shot.name);
    const alert = { title: await page.locator ("#alertTitle").textContent(), message: await page.locator ("#alertMessage").textContent() };
    await dialog.getByRole ("button", { name: "Shucks" }).click();
    await dialog.waitFor ({ state: "hidden" });
    return alert;
}

export async function screenshot (page, folder, name) {
    mkdirSync (folder, { recursive: true });
    await page.screenshot ({ path: join (folder, name + ".png"), fullPage: true });
}
