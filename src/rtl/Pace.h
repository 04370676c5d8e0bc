// The moments at which the program does what changes thousands of times a
// second and needs no answer at once: multiples of ShowPaceMs on a monotonic
// clock. Work of one kind and of another that both wait for the next moment
// fall in the same turn of the event loop, so the thread wakes once for them.
#pragma once

constexpr int ShowPaceMs = 50;

// From now to the next moment: 1 to ShowPaceMs.
int MsToNextMoment();
// The number of the moment that began last: equal for two times between
// the same two moments.
long long CurrentMoment();
