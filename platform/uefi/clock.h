#pragma once

// Ends the clock's timer event: it must not fire once the image is gone.
void stop_clock();
