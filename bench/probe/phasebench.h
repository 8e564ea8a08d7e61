#pragma once

#include "benchoptions.h"
#include "probedriver.h"

// Each moment of our probes against curl's timings over options.Transport; a BENCH_ code.
int RunPhases(const TBenchOptions &options, TProbeDriver &driver);
