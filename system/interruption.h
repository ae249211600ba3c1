// A run that is asked to stop (SIGINT, SIGTERM or SIGHUP; on Windows
// Ctrl+C, Ctrl+Break or the console closing) stops at a point of its own
// choosing, where its output ends with a whole line, and then ends as the
// request would have ended it.
#pragma once

namespace kovelmar {

// From now on a request to stop is only noted; a second one ends the
// process at once, as it would have without this.
void note_interruptions();

// Whether a request to stop has come since note_interruptions().
bool interruption_requested();

// Ends the process as the request that came would have ended it: on POSIX
// systems its signal's own action is restored and the signal raised
// again, so the shell sees 128 + its number. Returns the exit status to
// end with where that did not end it (on Windows, always): `status`.
int end_as_interrupted(int status);

}  // namespace kovelmar
