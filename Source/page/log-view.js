// The page's MIDI message log, as the window's: read-only, append-only, and
// fast however long it grows. Only the lines in sight are in the page; the
// rest are kept as text. Lines are selected as the window's are (a click, a
// Shift+click for a range, Ctrl+A for all) and Ctrl+C copies them.
"use strict";

class LogView {
    /** element: the focusable log (role "log"); its first child scrolls the lines in sight. */
    constructor (element) {
        this.element = element;
        this.lines = [];
        this.anchor = -1;
        this.selection = null; // [first, last] of the selected lines, or null
        this.pending = [];
        this.refreshQueued = false;
        this.lineHeight = 15;
        this.spacer = document.createElement ("div");
        this.shown = document.createElement ("div");
        this.shown.className = "logLines";
        this.spacer.appendChild (this.shown);
        element.appendChild (this.spacer);
        element.addEventListener ("scroll", () => this.render());
        element.addEventListener ("mousedown", (e) => this.clicked (e));
        element.addEventListener ("keydown", (e) => this.keyPressed (e));
        element.addEventListener ("copy", (e) => this.copy (e));
    }

    /** Shown at the next refresh (at most 20 a second): many lines a frame of the screen are one change. */
    appendLine (line) {
        this.pending.push (line);
        if (! this.refreshQueued) {
            this.refreshQueued = true;
            setTimeout (() => this.showNewLines(), 50);
        }
    }

    clear () {
        this.lines = [];
        this.pending = [];
        this.selection = null;
        this.anchor = -1;
        this.render();
    }

    /** Every line, each ended with a line break. */
    text () {
        return this.lines.map ((line) => line + "\n").join ("") + this.pending.map ((line) => line + "\n").join ("");
    }

    selectedText () {
        return this.selection ? this.lines.slice (this.selection[0], this.selection[1] + 1).join ("\n") : "";
    }

    showNewLines () {
        this.refreshQueued = false;
        const atEnd = this.element.scrollTop + this.element.clientHeight >= this.element.scrollHeight - this.lineHeight;
        for (const line of this.pending)
            this.lines.push (line);
        this.pending = [];
        this.render();
        if (atEnd)
            this.element.scrollTop = this.element.scrollHeight;
    }

    render () {
        this.spacer.style.height = (this.lines.length * this.lineHeight) + "px";
        const first = Math.max (0, Math.floor (this.element.scrollTop / this.lineHeight) - 2);
        const last = Math.min (this.lines.length, first + Math.ceil (this.element.clientHeight / this.lineHeight) + 4);
        this.shown.style.transform = `translateY(${first * this.lineHeight}px)`;
        const rows = [];
        for (let i = first; i < last; ++i) {
            const row = document.createElement ("div");
            row.textContent = this.lines[i];
            row.dataset.line = i;
            if (this.selection && i >= this.selection[0] && i <= this.selection[1])
                row.className = "selected";
            rows.push (row);
        }
        this.shown.replaceChildren (...rows);
    }

    clicked (event) {
        const row = event.target.closest ("[data-line]");
        if (! row)
            return;
        event.preventDefault(); // the page's own text selection would fight the lines'
        this.element.focus();
        const line = Number (row.dataset.line);
        if (event.shiftKey && this.anchor >= 0)
            this.selection = [Math.min (this.anchor, line), Math.max (this.anchor, line)];
        else {
            this.anchor = line;
            this.selection = [line, line];
        }
        this.render();
    }

    keyPressed (event) {
        if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "a") {
            event.preventDefault();
            this.showNewLines();
            this.selection = this.lines.length > 0 ? [0, this.lines.length - 1] : null;
            this.render();
        }
    }

    // Ctrl+C on the focused log: the selected lines, however many.
    copy (event) {
        if (! this.selection)
            return;
        event.preventDefault();
        event.clipboardData.setData ("text/plain", this.selectedText());
    }
}
