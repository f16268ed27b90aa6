#pragma once

/** Ctrl+C and requests to end, as fennick-cli hears them.

    The first request is only noted: the command stops starting new work,
    lets the frame in flight be answered (or time out) and prints what each
    interface got. A second Ctrl+C hurries it: the frames in flight are not
    waited for, what is known is written at once, and the program ends
    within two seconds whatever it is doing; a third ends it at once. On Windows,
    Ctrl+C and Ctrl+Break count as Ctrl+C, and closing the console, logging
    off or shutting down as a request to end.
*/
namespace Interruption
{
/** Installs the handlers, once, and makes a closed pipe harmless: a write
    to it fails (and is reported) instead of ending the program.
*/
void install();

/** 0 while nothing was asked; else the exit code the request calls for
    (130 after Ctrl+C, 143 after a request to end). Any thread.
*/
int requested() noexcept;

/** As if the request for this exit code had come (tests, and the handlers). */
void request (int exitCode) noexcept;

/** A second Ctrl+C came: write what is known and end, waiting for nothing. Any thread. */
bool isHurried() noexcept;

/** As if the second Ctrl+C had come (tests). */
void hurry() noexcept;

/** Forgets a request (tests). */
void clear() noexcept;

/** The program has said all it will: a console that is closing may go now. */
void finished() noexcept;
} // namespace Interruption
