#pragma once

// The standard headers that most of the libraries' sources include, precompiled once for each
// library (veltra_module): parsing them is the larger part of compiling a typical source.
// A source still includes what it uses; this only saves parsing it again.
#ifdef __cplusplus
#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>
#endif
