#pragma once

#include <string>

namespace Veltra
{

// The range of a number that the scene reader accepts. The reader and the editors take their
// limits from the one table below, so that no editor lets through a value whose saved scene the
// reader then refuses.
struct ValueBounds
{
	const char* what; // as messages name it, capitalised
	double lowest;
	bool lowest_excluded; // the lowest value itself is refused too
	double highest;
	const char* unit; // for messages; may be empty

	// NaN is refused.
	bool accepts(double v) const { return (lowest_excluded ? v > lowest : v >= lowest) && v <= highest; }

	// The least value a field that keeps `decimals` decimal places can hold and the reader accepts.
	double lowestAccepted(int decimals) const;

	// "<what> must be greater than 0 and at most 1e9 kelvin", for the reader's messages.
	std::string requirement() const;
};

namespace Bounds
{

// Planck's law gives nothing (or NaN) at or below 0 K: such an emitter would silently vanish.
inline constexpr ValueBounds black_body_temperature{ "Black-body temperature", 0, true, 1e9, "kelvin" };

} // namespace Bounds

} // namespace Veltra
