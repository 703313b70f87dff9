#pragma once

#include "core/Plotter.h"

#include <string>
#include <vector>

// The reference curves kept beside a comparison with a reference image: one per entry of dir
// whose name has the extension "txt" (any case), in listing order. A curve file holds the
// curve's name on its first line, then whitespace-separated x y pairs; reading stops at the end
// or at the first pair that does not read, so a trailing half pair is dropped. An entry that
// cannot be read gives an unnamed, empty curve.
std::vector<Plotter::DataSet> readReferenceCurves(const std::string& dir);
