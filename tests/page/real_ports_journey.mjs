// The page over real MIDI ports, in the virtual machine of scripts/vm (part
// "page" of tests/realports/real_ports_test.sh): Chromium's own Web MIDI on
// the ALSA sequencer, the emulated interfaces of fennick-port-bench behind
// the kernel's virmidi devices. Search, the two rows, Get Settings, the file
// through Select File, Start Update to "Status: Update Finished"; the
// transcript is judged by the caller. Generous times: the machine emulates
// its processor in software, and Chromium takes a minute to start its MIDI there.
//   node real_ports_journey.mjs PAGE_DIR FIRMWARE_FILE SCREENSHOT_DIR [usb]
// With "usb", the Harlune alone, a USB MIDI class device (snd-usb-audio) behind a gadget.
import { launch, newPage, screenshot } from "./PageDriver.mjs";
import { serve } from "../../scripts/web/serve.mjs";

const [pageDir, firmwareFile, shots, path] = process.argv.slice (2);
const harlune = "Harlune SN: 12345678 [Boot]";
const expected = path === "usb" ? [harlune] : ["Culvast SN: 00000001", harlune];
const shotPrefix = path === "usb" ? "real-page-usb" : "real-page";
const started = Date.now();
const say = (what) => console.log (`     [page ${((Date.now() - started) / 1000).toFixed (0)}s] ${what}`);

const { server, url } = await serve ({ "/": pageDir });
const browser = await launch();
let failed = false, journey = null;

try {
    // The browser's own Web MIDI, allowed as a person allows it when asked.
    const page = await newPage (browser, (context) => context.grantPermissions (["midi", "midi-sysex"], { origin: new URL (url).origin }));
    page.setDefaultTimeout (Number (process.env.FENNICK_PAGE_PATIENCE_MS || 240000));
    journey = page;
    await page.goto (url);
    await page.getByRole ("button", { name: "Search" }).and (page.locator (":enabled")).waitFor();
    const ports = await page.evaluate (async () => {
        const access = await navigator.requestMIDIAccess ({ sysex: true });
        return [...access.inputs.values()].map ((p) => p.name).join (", ") + " / " + [...access.outputs.values()].map ((p) => p.name).join (", ");
    });
    say ("the page has its MIDI access; inputs / outputs: " + ports);

    // Search again, as a person would, while the list lacks one: an answer that Chromium
    // hands over later than the half-second search lasts is not taken.
    for (let attempt = 1; ; ++attempt) {
        await page.getByRole ("button", { name: "Search" }).click();
        const found = await page.waitForFunction ((n) => document.querySelectorAll ("#deviceListBox option").length === n,
                                                  expected.length, { timeout: 20000 }).then (() => true, () => false);
        if (found)
            break;
        say ("search " + attempt + ": " + (await page.locator ("#deviceListBox option").allTextContents()).join (", "));
        if (attempt === 5)
            throw new Error ("five searches did not find " + expected.join (" and "));
    }
    // The rows stand in the order the replies came, which the two ports do not fix.
    const rows = await page.locator ("#deviceListBox option").allTextContents();
    if ([...rows].sort().join ("\n") !== expected.join ("\n"))
        throw new Error ("the list shows: " + rows.join (", "));
    say ("searched: " + rows.join (", "));

    await page.getByRole ("listbox", { name: "Select Interface" }).selectOption ({ label: harlune });
    await page.getByRole ("button", { name: "Get Settings" }).click();
    // Select File once it answered; an alert instead ends the journey, saying it.
    await page.getByRole ("button", { name: "Select File" }).and (page.locator (":enabled")).or (page.getByRole ("alertdialog")).waitFor();
    if (await page.getByRole ("alertdialog").isVisible())
        throw new Error ("Get Settings ended in the alert " + await page.locator ("#alertTitle").textContent() + ": "
                         + await page.locator ("#alertMessage").textContent());
    const chooser = page.waitForEvent ("filechooser");
    await page.getByRole ("button", { name: "Select File" }).click();
    await (await chooser).setFiles (firmwareFile);
    await page.locator ("#fileLabel", { hasText: "File: update.mid" }).waitFor();
    say ("file selected");

    await page.getByRole ("button", { name: "Start Update" }).click();
    await page.getByRole ("status").filter ({ hasText: /^Status: Update (Finished|Cancelled)$/ }).waitFor ({ timeout: 600000 });
    if ((await page.getByRole ("status").textContent()) !== "Status: Update Finished")
        throw new Error ("the update was cancelled: " + await page.locator ("#alertTitle").textContent() + ": "
                         + await page.locator ("#alertMessage").textContent());
    say ("Status: Update Finished");
    await screenshot (page, shots, shotPrefix + "-finished");
} catch (e) {
    failed = true;
    console.log ("the page's journey failed: " + e.message.split ("\n")[0]);
    if (journey) {
        // What the page showed, for the one who reads the failure.
        await screenshot (journey, shots, shotPrefix + "-failed").catch (() => {});
        const log = await journey.evaluate (() => window.fennickLog.text()).catch (() => "");
        const lines = log.split ("\n"); // empty: the log is off, as it is by default
        console.log ("its log, first lines:\n" + lines.slice (0, 30).join ("\n") + "\n...last lines:\n" + lines.slice (-12).join ("\n"));
        console.log ("its errors: " + journey.errors.map (String).join ("; "));
    }
} finally {
    await browser.close();
    server.close();
}

process.exit (failed ? 1 : 0);
