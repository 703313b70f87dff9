#pragma once

#include "core/ThreadSafeRefCounted.h"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <vector>


// A piecewise cubic Hermite curve through keys at ascending positions, each with a value and
// a tangent (dy/dx). Used for the colour curves of the renderer settings and the curve
// editor, which must evaluate identically.
template <class X, class Y>
class Spline : public ThreadSafeRefCounted
{
public:
	Spline() {}
	Spline(const std::vector<X>& x_, const std::vector<Y>& y_, const std::vector<Y>& tangent_) : x(x_), y(y_), tangent(tangent_) {}

	// Tangents from the secants of the neighbouring keys (their mean inside, the one secant at
	// the ends), so keys on a line give that line.
	Spline(const std::vector<X>& x_, const std::vector<Y>& y_) : x(x_), y(y_), tangent(x_.size(), Y(0))
	{
		const size_t n = x.size();
		for(size_t i = 0; i < n; ++i)
		{
			const bool has_left = i > 0, has_right = i + 1 < n;
			const Y left = has_left ? secant(i - 1) : Y(0);
			const Y right = has_right ? secant(i) : Y(0);
			tangent[i] = (has_left && has_right) ? (left + right) * Y(0.5) : (has_left ? left : right);
		}
	}

	// Rebuilds the curve through the points (xs[i], ys[i]) taken in ascending x; of equal x
	// values the first in input order wins. Tangents: the one secant at the ends, the mean of
	// the two neighbouring secants inside. Returns false, leaving the curve unchanged, when the
	// lists differ in length or give fewer than two distinct x values.
	bool build(const std::vector<X>& xs, const std::vector<Y>& ys)
	{
		if(xs.size() != ys.size() || xs.size() < 2)
			return false;
		std::vector<size_t> order(xs.size());
		std::iota(order.begin(), order.end(), size_t(0));
		std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return xs[a] < xs[b]; });

		std::vector<X> new_x;
		std::vector<Y> new_y;
		for(size_t k = 0; k < order.size(); ++k)
		{
			if(k > 0 && !(xs[order[k]] != xs[order[k - 1]]))
				continue;
			new_x.push_back(xs[order[k]]);
			new_y.push_back(ys[order[k]]);
		}
		if(new_x.size() < 2)
			return false;
		*this = Spline(new_x, new_y);
		return true;
	}

	size_t numKeys() const { return x.size(); }

	// Value at position v: the first value at or before the first key, the last value at or
	// after the last key, the Hermite cubic of the enclosing key interval in between.
	// An empty curve gives 0.
	Y evaluate(X v) const
	{
		const size_t n = x.size();
		if(n == 0)
			return Y(0);
		if(!(v > x[0]))
			return y[0];
		if(v >= x[n - 1])
			return y[n - 1];

		// First key with x > v, by halving: x[0] <= v < x[n-1] here, so 1 <= i <= n-1.
		size_t lo = 0, hi = n - 1;
		while(hi - lo > 1)
		{
			const size_t mid = (lo + hi) / 2;
			if(x[mid] > v)
				hi = mid;
			else
				lo = mid;
		}
		const size_t i = hi;
		const X h = x[i] - x[i - 1];
		const X u = (v - x[i - 1]) / h;
		const X u2 = u * u, u3 = u2 * u;
		return (2 * u3 - 3 * u2 + 1) * y[i - 1] + (u3 - 2 * u2 + u) * h * tangent[i - 1] +
			(3 * u2 - 2 * u3) * y[i] + (u3 - u2) * h * tangent[i];
	}

	std::vector<X> x;
	std::vector<Y> y;
	std::vector<Y> tangent;

private:
	Y secant(size_t i) const { return (y[i + 1] - y[i]) / (x[i + 1] - x[i]); }
};

typedef Spline<float, float> SplineFloat;
