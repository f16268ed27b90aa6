// A Web MIDI stand-in for node: one MIDIAccess with one port pair, as a page
// gets from navigator.requestMIDIAccess ({ sysex: true }). What its output is
// sent goes to the test's interface (Module._fennickStandInHeard); what that
// answers is a "midimessage" event of the input in a later task, as a
// browser delivers it (to its listeners and its onmidimessage alike).
Module.fennickStandIn = (() => {
    const input = Object.assign (new EventTarget(), {
        id: "in-1", name: "Stand-in MIDI", type: "input", state: "connected", connection: "closed", onmidimessage: null,
        open () { this.connection = "open"; return Promise.resolve (this); },
    });
    const output = {
        id: "out-1", name: "Stand-in MIDI", type: "output", state: "connected",
        send (data) {
            if (this.state !== "connected")
                throw new Error ("InvalidStateError: the port is not connected");
            const bytes = Uint8Array.from (data);
            const memory = _malloc (bytes.length);
            HEAPU8.set (bytes, memory);
            _fennickStandInHeard (memory, bytes.length);
            _free (memory);
        },
    };
    Module.fennickMidiAccess = { sysexEnabled: true, inputs: new Map ([[input.id, input]]), outputs: new Map ([[output.id, output]]) };

    return {
        input, output,
        reply (bytes) {
            setTimeout (() => {
                const event = new Event ("midimessage");
                event.data = bytes;
                if (input.onmidimessage)
                    input.onmidimessage (event);
                input.dispatchEvent (event);
            }, 1);
        },
    };
}) ();
