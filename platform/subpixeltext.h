// Sub-pixel text on Linux: whether screen text is drawn with a coverage per colour channel.
// The desktop offers no setting the program could ask, so the answer is 0 unless the program
// sets it (from its own preferences). The application installs platformSubPixelText as the
// renderer's sub-pixel text hook at start-up. Safe from any thread.
#pragma once

// 1 when sub-pixel text is wanted (the argument is not used), else 0.
int platformSubPixelText(int unused);
// Sets the answer (0 or 1).
void platformSetSubPixelText(int on);
