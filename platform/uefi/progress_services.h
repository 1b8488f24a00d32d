// What the entry and the prompt tell the clock and the break flag.
#pragma once

// Ends the clock's timer event: it must not fire once the image is gone.
void stop_clock();
// Forgets a Ctrl-C once seen, so that the prompt's next command runs.
void clear_execution_break();
