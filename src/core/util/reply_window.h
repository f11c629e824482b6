#pragma once

// The time the tool gives a device to answer a command: a reply window and the grace after one that passed. These
// scale apart from the other named durations (clock_source::scaledMs): a device answers in its own time, so a test
// shortens them only where its device answers at once or never, and keeps them whole where a device is late
// within them.
namespace reply_window {

// specifiedMs at the scale (1.0 normally).
int scaledMs(int specifiedMs);
// Tests: e.g. 0.3 for a 5 s window of 1.5 s; 0 or less restores 1.0.
void setScale(double scale);
double scale();

}  // namespace reply_window
