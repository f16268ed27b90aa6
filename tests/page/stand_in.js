// A Web MIDI stand-in for the page's journeys, put into the page before its
// own scripts (playwright's addInitScript): navigator.requestMIDIAccess gives
// a MIDIAccess whose ports are pairs of the stand-in, with the project's
// emulated interfaces behind them (stand_in_emulator.wasm, loaded from
// /stand-in/). What the page sends to output n reaches the interfaces on
// pair n at once; what they answer arrives as a "midimessage" event of
// input n after the reply's delay, in a later task, as a browser delivers it.
// The journeys reach it as window.fennickStandIn.
(() => {
    const settings = window.fennickStandInSettings || {};
    const inputs = new Map(), outputs = new Map();
    const access = Object.assign (new EventTarget(), { sysexEnabled: true, inputs, outputs, onstatechange: null });
    let emulator = null, loading = null;
    const counts = { sentByPage: 0, deliveredToPage: 0 };

    function makePair (pair) {
        const name = "Stand-in MIDI " + (pair + 1);
        const input = Object.assign (new EventTarget(), {
            id: "in-" + pair, name, manufacturer: "", type: "input", state: "connected", connection: "closed", onmidimessage: null,
            open () { this.connection = "open"; return Promise.resolve (this); },
            close () { this.connection = "closed"; return Promise.resolve (this); },
        });
        const output = {
            id: "out-" + pair, name, manufacturer: "", type: "output", state: "connected", connection: "open",
            send (data) {
                if (this.state !== "connected")
                    throw new DOMException ("The port is not connected.", "InvalidStateError");
                const bytes = Uint8Array.from (data);
                counts.sentByPage++;
                const memory = emulator._malloc (bytes.length);
                emulator.HEAPU8.set (bytes, memory);
                emulator._standInSent (pair, memory, bytes.length);
                emulator._free (memory);
            },
            open () { return Promise.resolve (this); },
            close () { return Promise.resolve (this); },
        };
        inputs.set (input.id, input);
        outputs.set (output.id, output);
        for (const port of [input, output]) // plugged in: said as a browser says it
            announce (port);
    }

    function announce (port) {
        const event = new Event ("statechange");
        event.port = port;
        if (access.onstatechange)
            access.onstatechange (event);
        access.dispatchEvent (event);
    }

    // A task of its own for what is due at once, as a browser queues a MIDI event:
    // setTimeout would hold each back 4 ms once they nest (an ACK answering a frame
    // sent in answer to the last ACK).
    const channel = new MessageChannel(), dueNow = [];
    channel.port1.onmessage = () => dueNow.shift()();
    const later = (task, delayMs) => delayMs > 0 ? setTimeout (task, delayMs) : (dueNow.push (task), channel.port2.postMessage (0));

    function deliver (pair, bytes, delayMs) {
        later (() => {
            const input = inputs.get ("in-" + pair);
            if (! input || input.state !== "connected")
                return;
            const event = new Event ("midimessage");
            event.data = bytes;
            counts.deliveredToPage++;
            if (input.onmidimessage)
                input.onmidimessage (event);
            input.dispatchEvent (event);
        }, delayMs);
    }

    function removePair (pair) {
        for (const [map, id] of [[inputs, "in-" + pair], [outputs, "out-" + pair]]) {
            const port = map.get (id);
            if (port) {
                port.state = "disconnected";
                map.delete (id);
                announce (port);
            }
        }
    }

    function load () {
        loading = loading || new Promise ((done, fail) => {
            const script = document.createElement ("script");
            script.src = "/stand-in/stand_in_emulator.js";
            script.onload = () => createStandIn ({ standInDeliver: deliver, standInRemovePair: removePair }).then ((m) => {
                emulator = m;
                done();
            }, fail);
            script.onerror = () => fail (new Error ("the stand-in's emulator did not load"));
            document.head.appendChild (script);
        });
        return loading;
    }

    function withString (text, use) {
        const size = emulator.lengthBytesUTF8 (text) + 1;
        const memory = emulator._malloc (size);
        emulator.stringToUTF8 (text, memory, size);
        try { return use (memory); } finally { emulator._free (memory); }
    }

    window.fennickStandIn = {
        counts,
        ready: load,
        /** An interface on a pair of its own (a new one unless pair is given); returns its index. */
        addInterface (productId, serialNumber, inBootLoader, pair) {
            if (pair === undefined) {
                pair = inputs.size + outputs.size === 0 ? 0 : Math.max (...[...inputs.keys()].map ((id) => Number (id.slice (3)))) + 1;
                makePair (pair);
            }
            return emulator._standInAddInterface (productId, serialNumber >>> 0, inBootLoader ? 1 : 0, pair);
        },
        /** The pair's ports vanish, as when its interface is unplugged. */
        unplug: (pair) => removePair (pair),
        setFault (index, name, value) {
            if (! withString (name, (memory) => emulator._standInSetFault (index, memory, Number (value))))
                throw new Error ("no such fault: " + name);
        },
        /** A firmware file of this many frames for the product, as bytes. */
        makeFirmwareFile (productId, frames) {
            const sizeMemory = emulator._malloc (4);
            const memory = emulator._standInMakeFirmwareFile (productId, frames, sizeMemory);
            const size = emulator.HEAP32[sizeMemory >> 2];
            const bytes = emulator.HEAPU8.slice (memory, memory + size);
            emulator._free (memory);
            emulator._free (sizeMemory);
            return bytes;
        },
        framesReceived: (index) => emulator._standInFramesReceived (index),
        inBootLoader: (index) => emulator._standInInBootLoader (index) === 1,
        transcriptCount: (index, sentByIt, command) => emulator._standInTranscriptCount (index, sentByIt ? 1 : 0, command),
        receivedTheFile (index, bytes) {
            const memory = emulator._malloc (bytes.length);
            emulator.HEAPU8.set (bytes, memory);
            const same = emulator._standInReceivedTheFile (index, memory, bytes.length) === 1;
            emulator._free (memory);
            return same;
        },
    };

    if (settings.noWebMidi) {
        delete Navigator.prototype.requestMIDIAccess;
        return;
    }

    Navigator.prototype.requestMIDIAccess = function (options) {
        if (settings.refuseSysex && options && options.sysex)
            return Promise.reject (new DOMException ("Permission denied.", "NotAllowedError"));
        if (settings.noMidiSystem) // as Chromium says it on a Linux without the ALSA sequencer
            return Promise.reject (new DOMException ("Platform dependent initialization failed.", "InvalidStateError"));
        return load().then (() => access);
    };
}) ();
