// The page's figures beside the station: the run followed as it goes (elapsed time, each lane's
// queue, served and turned away so far, each pump's busy share), then its card and its every
// event in the form of a batch's events.csv. The station's own screens are untouched.
#pragma once

namespace page_figures {

// Watches every run of the program from now on and tells the page what it sees. `start` is the
// time of day the session began, in seconds since midnight.
void follow_runs(int start);

} // namespace page_figures
