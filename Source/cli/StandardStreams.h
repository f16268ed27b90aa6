#pragma once

/** Standard input, output and error as a script may leave them: closed
    (2>&-, >&-). A closed descriptor is the next one the program opens, and
    JUCE's own socket pair then took descriptor 2: the progress lines went
    into JUCE's message queue and the run hung. Before anything else runs,
    each closed one is opened on the null device, and it is remembered.
*/
namespace StandardStreams
{
struct Closed
{
    bool input = false, output = false, error = false;
};

/** Opens the null device on each of the three that is closed; says which were. */
Closed reopenClosed();

/** The exit code once the command is done: a success whose result had no
    output to go to is none (CliExit::outputFailed), said on standard error
    where that is open.
*/
int settle (int code, const Closed& closed);
} // namespace StandardStreams
