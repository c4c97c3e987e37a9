// The page's figures beside the station: the run followed as it goes (elapsed time, each lane's
// queue, served and turned away so far, each pump's busy share), then its card and its every
// event in the form of a batch's events.csv. The station's own screens are untouched.
#pragma once

namespace page_figures {

// Watches every run of the program from now on and tells the page what it sees. The session
// begins now: its time of day is the `start` of the runs' events, as in a batch's files.
void follow_runs();

} // namespace page_figures
