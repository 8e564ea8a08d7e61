#pragma once

#include <vector>

struct TSpread
{
    double Median = 0.0;
    double Minimum = 0.0;
    double Maximum = 0.0;
};

// Median (the mean of the middle two for an even count), least and greatest; all 0 for no values.
TSpread Summarise(std::vector<double> values);
