#include "render/spectral/ComplexIOR.h"

#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/Parser.h"
#include "core/StringUtils.h"

#include <cmath>
#include <utility>
#include <vector>

ComplexIOR::ComplexIOR(const std::string& data_dir_) : data_dir(data_dir_) {}

ComplexIOR::~ComplexIOR() {}


const NKData* ComplexIOR::getNKData(const std::string& path)
{
	std::string key;
	try
	{
		key = FileUtils::getCanonicalOSPath(FileUtils::join(data_dir, path));
	}
	catch(FileUtils::FileUtilsExcep& e)
	{
		throw Veltra::Exception(e.what());
	}
	if(!allowed_roots.contains(key))
		throw Veltra::Exception(AllowedPathRoots::outsideMessage(key));

	auto it = nk_cache.find(key);
	if(it != nk_cache.end())
		return it->second.get();

	std::unique_ptr<NKData> data = loadNKDataFile(key);
	const NKData* result = data.get();
	nk_cache[key] = std::move(data);
	return result;
}


namespace
{

void skipSeparators(Parser& p)
{
	while(p.notEOF() && (p.current() == ' ' || p.current() == '\t' || p.current() == '\r' || p.current() == '\n'))
		p.advance();
}

const float MAX_NK_VALUE = 10000.f;

void parseFloatOrFail(Parser& p, float& x)
{
	skipSeparators(p);
	if(!p.parseFloat(x))
		throw Veltra::Exception("parse failed.");
}

} // namespace


std::unique_ptr<NKData> ComplexIOR::loadNKDataFile(const std::string& path)
{
	std::string text;
	try
	{
		text = FileUtils::readTextFile(path);
	}
	catch(FileUtils::FileUtilsExcep& e)
	{
		throw Veltra::Exception(e.what());
	}

	Parser p(text.data(), text.size());

	skipSeparators(p);
	int32_t unit;
	if(!p.parseInt(unit))
		throw Veltra::Exception("parse failed.");
	if(unit != 1)
		throw Veltra::Exception("Only spectral units of eV supported right now.");

	float start, end;
	parseFloatOrFail(p, start);
	parseFloatOrFail(p, end);
	skipSeparators(p);
	int32_t num_intervals;
	// A negative count has no rows to read.
	if(!p.parseInt(num_intervals) || num_intervals < 0)
		throw Veltra::Exception("parse failed.");

	// Rows are read before anything is sized by the count, so that a huge count in a short
	// file fails as a parse error instead of exhausting memory.
	const int64_t num_rows = (int64_t)num_intervals + 1;
	std::vector<float> n_rows, k_rows;
	for(int64_t m = 0; m < num_rows; ++m)
	{
		float n, k;
		parseFloatOrFail(p, n);
		parseFloatOrFail(p, k);
		// A value out of all measure (a damaged file) would blacken the metal without a word.
		for(const auto& [name, value] : { std::make_pair("n", n), std::make_pair("k", k) })
			if(!(value >= 0 && value <= MAX_NK_VALUE))
				throw Veltra::Exception("The complex-IOR table '" + path + "' holds " + name + " = " + StringUtils::floatToString(value) +
					" (row " + StringUtils::toString(m + 1) + "); n and k must lie between 0 and " + StringUtils::toString((int64_t)MAX_NK_VALUE) + ".");
		n_rows.push_back(n);
		k_rows.push_back(k);
	}

	// Linear between rows, the last row's value beyond the last row, the first two rows
	// extended before the first; a negative step (rows from high to low energy) works alike.
	const SpectrumGraph n_graph(start, end, (int)num_rows, n_rows.data());
	const SpectrumGraph k_graph(start, end, (int)num_rows, k_rows.data());
	float n_samples[65], k_samples[65];
	for(int i = 0; i < 65; ++i)
	{
		const float wavelength = (float)(390.0 + 4.84375 * i);
		const float E = 1239.9967f / wavelength; // photon energy, eV
		if(num_intervals == 0)
		{
			// One row: it holds at every energy.
			n_samples[i] = n_rows[0];
			k_samples[i] = k_rows[0];
		}
		else
		{
			n_samples[i] = n_graph.value(E);
			k_samples[i] = k_graph.value(E);
		}
		// Equal first and last energies, or numbers out of float range, give no usable table.
		if(!std::isfinite(n_samples[i]) || !std::isfinite(k_samples[i]))
			throw Veltra::Exception("parse failed.");
	}

	std::unique_ptr<NKData> data(new NKData());
	data->n.buildTables(n_samples, 65);
	data->k.buildTables(k_samples, 65);
	return data;
}
