#pragma once

// Pearson's chi-square test for the sampling tests (header-only; not used by the programs).

#include <algorithm>
#include <cmath>
#include <vector>

namespace TestUtils
{

// The regularised upper incomplete gamma function Q(a, x) for a > 0: its series below
// x = a + 1 and its continued fraction above.
inline double regularisedGammaQ(double a, double x)
{
	if(x <= 0)
		return 1.0;
	const double log_prefactor = -x + a * std::log(x) - std::lgamma(a);
	if(x < a + 1)
	{
		double term = 1.0 / a, sum = term, ap = a;
		for(int n = 0; n < 10000 && std::fabs(term) > std::fabs(sum) * 1e-16; ++n)
		{
			ap += 1;
			term *= x / ap;
			sum += term;
		}
		return std::max(0.0, 1.0 - sum * std::exp(log_prefactor));
	}
	const double tiny = 1e-300;
	double b = x + 1 - a, c = 1 / tiny, d = 1 / b, h = d;
	for(int i = 1; i < 10000; ++i)
	{
		const double an = -i * (i - a);
		b += 2;
		d = an * d + b;
		if(std::fabs(d) < tiny)
			d = tiny;
		c = b + an / c;
		if(std::fabs(c) < tiny)
			c = tiny;
		d = 1 / d;
		const double del = d * c;
		h *= del;
		if(std::fabs(del - 1) < 1e-16)
			break;
	}
	return std::exp(log_prefactor) * h;
}

// The probability of a chi-square statistic at least this large with dof degrees of freedom.
inline double chiSquareSurvival(double chi2, int dof)
{
	return regularisedGammaQ(0.5 * dof, 0.5 * chi2);
}

// The p-value of observed counts against expected counts, cell by cell. Cells expecting
// fewer than min_expected (where the statistic is unreliable) are pooled together with the
// smallest others until the pool expects at least min_expected; a count in a cell expecting
// nothing gives 0. With fewer than two cells left, 1.
inline double chiSquarePValue(const std::vector<double>& observed, const std::vector<double>& expected, double min_expected = 5.0)
{
	std::vector<size_t> order(observed.size());
	for(size_t i = 0; i < order.size(); ++i)
		order[i] = i;
	std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return expected[a] < expected[b]; });

	double chi2 = 0, pooled_obs = 0, pooled_exp = 0;
	int cells = 0;
	for(size_t i : order)
	{
		if(expected[i] <= 0)
		{
			if(observed[i] > 0)
				return 0.0;
		}
		else if(expected[i] < min_expected || (pooled_exp > 0 && pooled_exp < min_expected))
		{
			pooled_obs += observed[i];
			pooled_exp += expected[i];
		}
		else
		{
			chi2 += (observed[i] - expected[i]) * (observed[i] - expected[i]) / expected[i];
			++cells;
		}
	}
	if(pooled_exp > 0)
	{
		chi2 += (pooled_obs - pooled_exp) * (pooled_obs - pooled_exp) / pooled_exp;
		++cells;
	}
	return cells < 2 ? 1.0 : chiSquareSurvival(chi2, cells - 1);
}

} // namespace TestUtils
