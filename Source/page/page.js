// The page's controls in front of the engine (fennick.wasm, WebPage): a
// press calls the engine, and the engine shows what happened through the view
// below. Labels, titles and descriptions are the window's own, read from the
// engine at start. Everything runs on the page's one thread.
"use strict";

(() => {
    const $ = (id) => document.getElementById (id);
    const controlIds = ["searchButton", "deviceListBox", "getSettingsButton", "restartBootButton", "restartAppButton",
                        "restartFirstToggle", "showMidiMessagesToggle", "clearLogButton"];
    let engine = null;
    let texts = {};
    let updateAvailable = false, updateRunning = false;
    const alerts = []; // shown one after another, as the window's modal ones
    const log = new LogView ($("logEditor"));
    window.fennickLog = log; // for the page's tests: what the log holds

    const view = {
        devices (rows) {
            const list = $("deviceListBox");
            list.replaceChildren (...rows.map ((row) => new Option (row, row)));
            list.selectedIndex = -1;
        },
        selectedRow (row) { $("deviceListBox").selectedIndex = row; },
        controls (available, running, waiting) {
            // waiting: a restart's wait, which Stop Update ends; no file is chosen meanwhile.
            updateAvailable = available && ! waiting;
            updateRunning = running;
            $("startUpdateButton").disabled = ! (available || waiting);
            $("selectFileButton").disabled = ! available || waiting;
            $("startUpdateButton").textContent = running || waiting ? texts.stopUpdate : texts.startUpdate;
            const list = $("deviceListBox");
            list.disabled = running; // locked while the update runs
            list.setAttribute ("aria-description", running ? texts.deviceListLockedDescription : texts.deviceListBoxDescription);
            $("dropHint").hidden = ! available;
        },
        // The engine asks once for a frame of the screen, however many firmware frames go
        // meanwhile, and shows the latest progress in it.
        progressDue () { requestAnimationFrame (() => engine._fennickPageShowProgress()); },
        progress (index, count, text) {
            const bar = $("progressBar");
            bar.max = Math.max (count, 1);
            bar.value = Math.min (index, bar.max);
            $("progressText").textContent = text;
        },
        status (text) { $("statusLabel").textContent = text; },
        file (text) { $("fileLabel").textContent = text; },
        alert (title, message) {
            alerts.push ({ title, message });
            if (alerts.length === 1)
                showAlert();
        },
        logLine (line) { log.appendLine (line); },
        logCleared () { log.clear(); },
    };

    function showAlert () {
        const dialog = $("alert");
        $("alertTitle").textContent = alerts[0].title;
        $("alertMessage").textContent = alerts[0].message;
        dialog.showModal();
        $("alertButton").focus();
    }

    $("alert").addEventListener ("close", () => {
        alerts.shift();
        if (alerts.length > 0)
            showAlert();
    });

    function fillTexts () {
        const describe = (element, id) => {
            const description = texts[id + "Description"];
            if (description)
                element.setAttribute ("aria-description", description);
        };
        for (const id of ["selectInterfaceLabel", "versionLabel", "searchButton", "getSettingsButton", "restartBootButton",
                          "restartAppButton", "clearLogButton", "selectFileButton", "startUpdateButton", "fileLabel", "statusLabel",
                          "downloadHistoryButton"]) {
            $(id).textContent = texts[id];
            describe ($(id), id);
        }
        for (const id of ["restartFirstToggle", "showMidiMessagesToggle", "restartWhenFinishedToggle"]) {
            $(id).nextElementSibling.textContent = texts[id];
            describe ($(id), id);
        }
        // The two without a text of their own are titled as in the window.
        $("deviceListBox").setAttribute ("aria-label", texts.deviceListBox);
        describe ($("deviceListBox"), "deviceListBox");
        $("logEditor").setAttribute ("aria-label", texts.logEditor);
        describe ($("logEditor"), "logEditor");
        $("updateGroup").querySelector ("legend").textContent = texts.updateGroup;
        $("progressBar").setAttribute ("aria-label", texts.updateGroup);
        $("alertButton").textContent = texts.alertButton;
        $("dropHint").textContent = texts.dropHere;
        $("dropHint").hidden = true;
        $("fileStaysHere").textContent = texts.fileStaysHere;
        $("otherPrograms").textContent = texts.otherPrograms;
        $("fileInput").accept = texts.firmwareFilter.replace ("*", "");
        $("fileInput").title = texts.chooserTitle;
        document.title = texts.applicationName + " " + texts.applicationVersion;
        $("applicationName").textContent = texts.applicationName;
    }

    function showProblem (text) {
        $("problem").textContent = text;
        $("problem").hidden = false;
    }

    /** Resolves once this is the only Fennick page of this browser, and stays so until it is closed.
        The session's claims keep an interface to one update within the page; across the browser's
        tabs they cannot, as its one lock between tabs is granted later, and the engine claims
        at once. Two pages updating one interface would each take the other's ACKs for their own. */
    function becomeTheOnlyPage () {
        if (! navigator.locks)
            return Promise.resolve();
        const holdForLife = () => new Promise (() => {}); // released by the browser when the page goes
        return new Promise ((granted) => {
            navigator.locks.request ("fennick-page", { ifAvailable: true }, (lock) => {
                if (lock) {
                    granted();
                    return holdForLife();
                }
                showProblem (texts.openInAnotherTab);
                navigator.locks.request ("fennick-page", () => {
                    $("problem").hidden = true;
                    granted();
                    return holdForLife();
                });
            });
        });
    }

    /** Calls fn with the text in the engine's memory, freed after. */
    function withEngineString (text, fn) {
        const size = engine.lengthBytesUTF8 (text) + 1;
        const at = engine._malloc (size);
        engine.stringToUTF8 (text, at, size);
        try { fn (at); } finally { engine._free (at); }
    }

    function loadFile (file) {
        if (! updateAvailable || updateRunning || ! file)
            return;
        // A file over the engine's limit is no firmware file: refused by its size, never read
        // (a file of gigabytes would otherwise be held in the page's memory for good).
        if (file.size > engine._fennickPageFirmwareSizeLimit())
            return withEngineString (file.name, (name) => engine._fennickPageLoadFirmware (name, 0, file.size));
        file.arrayBuffer().then ((buffer) => {
            const bytes = new Uint8Array (buffer);
            const data = engine._malloc (Math.max (bytes.length, 1));
            if (data === 0)
                return view.alert (texts.fileErrorTitle, texts.fileNotOpened);
            engine.HEAPU8.set (bytes, data);
            try {
                withEngineString (file.name, (name) => engine._fennickPageLoadFirmware (name, data, bytes.length));
            } finally {
                engine._free (data);
            }
        }, () => view.alert (texts.fileErrorTitle, texts.fileNotOpened));
    }

    function wireControls () {
        $("searchButton").onclick = () => engine._fennickPageSearch();
        $("deviceListBox").onchange = () => engine._fennickPageSelectRow ($("deviceListBox").selectedIndex);
        $("getSettingsButton").onclick = () => engine._fennickPageGetSettings();
        $("restartBootButton").onclick = () => engine._fennickPageRestart (1);
        $("restartAppButton").onclick = () => engine._fennickPageRestart (0);
        $("restartFirstToggle").onchange = (e) => engine._fennickPageRestartFirst (e.target.checked ? 1 : 0);
        $("showMidiMessagesToggle").onchange = (e) => engine._fennickPageShowMidiMessages (e.target.checked ? 1 : 0);
        $("clearLogButton").onclick = () => engine._fennickPageClearLog();
        $("selectFileButton").onclick = () => { $("fileInput").value = ""; $("fileInput").click(); };
        $("fileInput").onchange = (e) => loadFile (e.target.files[0]);
        $("restartWhenFinishedToggle").onchange = (e) => engine._fennickPageRestartWhenFinished (e.target.checked ? 1 : 0);
        $("startUpdateButton").onclick = () => engine._fennickPageToggleUpdate();

        document.addEventListener ("dragover", (e) => {
            e.preventDefault();
            document.body.classList.toggle ("dragging", updateAvailable && ! updateRunning);
        });
        document.addEventListener ("dragleave", () => document.body.classList.remove ("dragging"));
        document.addEventListener ("drop", (e) => {
            e.preventDefault();
            document.body.classList.remove ("dragging");
            loadFile (e.dataTransfer && e.dataTransfer.files[0]);
        });

        for (const id of controlIds.concat (["restartWhenFinishedToggle"]))
            $(id).disabled = false;
    }

    // The history of updates in this browser (PageHistory): the same lines as fennick-cli's
    // history, in localStorage under one key, its newest lines only; saved as history.jsonl.
    const history = {
        key: "fennick.history",
        lineLimit: 2000, // some 1 MB: well within what a browser gives a page
        read () {
            try {
                return localStorage.getItem (this.key) || "";
            } catch (e) {
                return ""; // storage switched off: nothing kept
            }
        },
        /** The lines dropped to make room, or -1 when the storage will not take the line. */
        append (line) {
            const lines = this.read().split ("\n").filter ((l) => l !== "");
            lines.push (line);
            let dropped = Math.max (0, lines.length - this.lineLimit);
            // A storage that is full keeps the newest lines it has room for.
            while (true) {
                try {
                    localStorage.setItem (this.key, lines.slice (dropped).join ("\n") + "\n");
                    return dropped;
                } catch (e) {
                    if (dropped >= lines.length - 1)
                        return -1;
                    dropped += Math.ceil ((lines.length - dropped) / 4);
                    dropped = Math.min (dropped, lines.length - 1);
                }
            }
        },
        download () {
            const link = document.createElement ("a");
            link.href = URL.createObjectURL (new Blob ([this.read()], { type: "application/x-ndjson" }));
            link.download = "history.jsonl";
            link.click();
            setTimeout (() => URL.revokeObjectURL (link.href), 1000);
        },
    };
    $("downloadHistoryButton").onclick = () => history.download();

    // The screen kept on while the engine holds its sleep guard (ScreenWakeLock): asked
    // for again when the page is shown, since the browser gives it back while hidden.
    const wakeLock = {
        wanted: false,
        sentinel: null,
        hold () {
            if (! (navigator.wakeLock && navigator.wakeLock.request))
                return false;
            this.wanted = true;
            this.request();
            return true;
        },
        release () {
            this.wanted = false;
            if (this.sentinel)
                this.sentinel.release().catch (() => {});
            this.sentinel = null;
        },
        request () {
            // A hidden page is refused: asked again once it is shown.
            if (! this.wanted || (this.sentinel && ! this.sentinel.released))
                return;
            navigator.wakeLock.request ("screen").then ((sentinel) => {
                if (this.wanted && ! this.sentinel)
                    this.sentinel = sentinel;
                else
                    sentinel.release().catch (() => {});
            }, () => {}); // refused (a hidden page, a policy): the update goes on without it
        },
    };
    document.addEventListener ("visibilitychange", () => {
        if (document.visibilityState !== "visible")
            return;
        if (wakeLock.sentinel && wakeLock.sentinel.released)
            wakeLock.sentinel = null;
        wakeLock.request();
    });

    createFennick ({ fennickView: view, fennickWakeLock: wakeLock, fennickHistory: history }).then (async (module) => {
        engine = module;
        const json = engine._fennickPageTexts();
        texts = JSON.parse (engine.UTF8ToString (json));
        engine._free (json);
        fillTexts();

        if (! window.isSecureContext)
            return showProblem (texts.notSecure);
        if (! navigator.requestMIDIAccess)
            return showProblem (texts.noWebMidi);
        await becomeTheOnlyPage();

        try {
            engine.fennickMidiAccess = await navigator.requestMIDIAccess ({ sysex: true });
        } catch (e) {
            // Refused by the user or the site's settings, or not startable at all (Chromium on a
            // Linux without the ALSA sequencer): each needs something else done.
            const refused = e && (e.name === "NotAllowedError" || e.name === "SecurityError");
            return showProblem (refused ? texts.sysexRefused : texts.midiUnavailable.replace ("{reason}", String (e && e.message || e)));
        }

        // Every port open before the first search: a port opens asynchronously, and what
        // is sent through one still opening may wait. One that will not open is left to
        // the search, which says so in the log.
        const access = engine.fennickMidiAccess;
        await Promise.allSettled ([...access.inputs.values(), ...access.outputs.values()].map ((port) => port.open ? port.open() : null));

        engine._fennickPageStart();
        wireControls();
        $("window").setAttribute ("aria-busy", "false");
        $("searchButton").focus();
    });
}) ();
