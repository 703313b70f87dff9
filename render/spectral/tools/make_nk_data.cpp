// Writes the complex-IOR data files (n and k over photon energy, the renderer's nk format) that
// both host plug-ins offer, computed here from published models and coefficients; nothing is
// downloaded and nothing is measured data copied in:
//
// - dielectrics and glasses from their published dispersion formulas (Sellmeier), k = 0 over
//   the visible range where they are transparent;
// - metals from the Lorentz-Drude fits of Rakic, Djurisic, Elazar and Majewski, Applied Optics 37,
//   5271 (1998): epsilon(E) = 1 - f0 Ep^2 / (E (E + i G0)) + sum_j fj Ep^2 / (Ej^2 - E^2 - i E Gj),
//   n + ik = sqrt(epsilon), energies in electronvolts;
// - gold, copper, silver and aluminium also under their lower-case English names (gold.nk ...),
//   kept for scenes that name them, from the same Lorentz-Drude fits so that every name of a
//   metal has its colour.
//
// Beside the files it writes "contents.txt": one line per file, its name, a tab and its source.
//
// make_nk_data OUTPUT_DIR

#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <string>
#include <vector>

namespace
{

using Complex = std::complex<double>;

// n^2 = 1 + sum B_i lambda^2 / (lambda^2 - C_i), lambda in micrometres, C_i in square micrometres.
struct Sellmeier
{
	const char* file;
	const char* source;
	std::vector<double> B, C;
};

double square(double x) { return x * x; }

const std::vector<Sellmeier> dielectrics = {
	{ "Bk7.nk", "N-BK7, Schott catalogue Sellmeier coefficients",
		{ 1.03961212, 0.231792344, 1.01046945 }, { 0.00600069867, 0.0200179144, 103.560653 } },
	{ "Sf11.nk", "SF11, Schott catalogue Sellmeier coefficients",
		{ 1.73759695, 0.313747346, 1.89878101 }, { 0.013188707, 0.0623068142, 155.23629 } },
	{ "Lasf9.nk", "N-LASF9, Schott catalogue Sellmeier coefficients",
		{ 2.00029547, 0.298926886, 1.80691843 }, { 0.0121426017, 0.0538736236, 156.530829 } },
	{ "Sio2.nk", "fused silica, Sellmeier formula of Malitson, JOSA 55 (1965)",
		{ 0.6961663, 0.4079426, 0.8974794 }, { square(0.0684043), square(0.1162414), square(9.896161) } },
	{ "Caf2.nk", "calcium fluoride, Sellmeier formula of Malitson, Applied Optics 2 (1963)",
		{ 0.5675888, 0.4710914, 3.8484723 }, { square(0.050263605), square(0.1003909), square(34.649040) } },
	{ "Al2o3p.nk", "sapphire (ordinary ray), Sellmeier formula of Malitson and Dodge, JOSA 62 (1972)",
		{ 1.4313493, 0.65054713, 9.3536072 }, { square(0.0726631), square(0.1193242), square(18.028251) } },
	{ "Diam.nk", "diamond, Sellmeier formula of Peter, Z. Phys. 15 (1923)",
		{ 0.3306, 4.3356 }, { square(0.1750), square(0.1060) } },
	{ "H2o.nk", "water at 20 C, Sellmeier formula of Daimon and Masumura, Applied Optics 46 (2007)",
		{ 5.684027565e-1, 1.726177391e-1, 2.086189578e-2, 1.130748688e-1 },
		{ 5.101829712e-3, 1.821153936e-2, 2.620722293e-2, 1.069792721e1 } },
	{ "Lif.nk", "lithium fluoride, Sellmeier formula of Li, J. Phys. Chem. Ref. Data 5 (1976)",
		{ 0.92549, 6.96747 }, { square(0.07376), square(32.79) } },
	{ "Y2o3.nk", "yttrium oxide, Sellmeier formula of Nigara, Jpn. J. Appl. Phys. 7 (1968)",
		{ 2.578, 3.935 }, { square(0.1387), square(22.936) } },
	{ "Si3n4.nk", "silicon nitride, Sellmeier formula of Luke et al., Optics Letters 40 (2015)",
		{ 3.0249, 40314.0 }, { square(0.1353406), square(1239.842) } },
	{ "Void.nk", "vacuum, n = 1", {}, {} },
};

// KCl's formula has a constant term besides the Sellmeier sum (Li, J. Phys. Chem. Ref. Data 5
// (1976)): n^2 = 1.26486 + sum B_i lambda^2 / (lambda^2 - C_i).
const Sellmeier potassium_chloride = { "Kcl.nk", "potassium chloride, dispersion formula of Li, J. Phys. Chem. Ref. Data 5 (1976)",
	{ 0.30523, 0.41620, 0.18870, 2.6200 }, { square(0.100), square(0.131), square(0.162), square(70.42) } };

struct Oscillator
{
	double strength, damping_ev, energy_ev;
};

struct LorentzDrude
{
	const char* file;
	const char* name;
	double plasma_ev, f0, damping0_ev;
	std::vector<Oscillator> oscillators;
};

const std::vector<LorentzDrude> metals = {
	{ "Ag.nk", "silver", 9.01, 0.845, 0.048,
		{ { 0.065, 3.886, 0.816 }, { 0.124, 0.452, 4.481 }, { 0.011, 0.065, 8.185 }, { 0.840, 0.916, 9.083 }, { 5.646, 2.419, 20.29 } } },
	{ "Al.nk", "aluminium", 14.98, 0.523, 0.047,
		{ { 0.227, 0.333, 0.162 }, { 0.050, 0.312, 1.544 }, { 0.166, 1.351, 1.808 }, { 0.030, 3.382, 3.473 } } },
	{ "Au.nk", "gold", 9.03, 0.760, 0.053,
		{ { 0.024, 0.241, 0.415 }, { 0.010, 0.345, 0.830 }, { 0.071, 0.870, 2.969 }, { 0.601, 2.494, 4.304 }, { 4.384, 2.214, 13.32 } } },
	{ "Cr.nk", "chromium", 10.75, 0.168, 0.047,
		{ { 0.151, 3.175, 0.121 }, { 0.150, 1.305, 0.543 }, { 1.149, 2.676, 1.970 }, { 0.825, 1.335, 8.775 } } },
	{ "Cu.nk", "copper", 10.83, 0.575, 0.030,
		{ { 0.061, 0.378, 0.291 }, { 0.104, 1.056, 2.957 }, { 0.723, 3.213, 5.300 }, { 0.638, 4.305, 11.18 } } },
	{ "Ni.nk", "nickel", 15.92, 0.096, 0.048,
		{ { 0.100, 4.511, 0.174 }, { 0.135, 1.334, 0.582 }, { 0.106, 2.178, 1.597 }, { 0.729, 6.292, 6.089 } } },
	{ "Pd.nk", "palladium", 9.72, 0.330, 0.008,
		{ { 0.649, 2.950, 0.336 }, { 0.121, 0.555, 0.501 }, { 0.638, 4.621, 1.659 }, { 0.453, 3.236, 5.715 } } },
	{ "Pt.nk", "platinum", 9.59, 0.333, 0.080,
		{ { 0.191, 0.517, 0.780 }, { 0.659, 1.838, 1.314 }, { 0.547, 3.668, 3.141 }, { 3.576, 8.517, 9.249 } } },
	{ "Ti.nk", "titanium", 7.29, 0.148, 0.082,
		{ { 0.899, 2.276, 0.777 }, { 0.393, 2.518, 1.545 }, { 0.187, 1.663, 2.509 }, { 0.001, 1.762, 19.43 } } },
	{ "W.nk", "tungsten", 13.22, 0.206, 0.064,
		{ { 0.054, 0.530, 1.004 }, { 0.166, 1.281, 1.917 }, { 0.706, 3.332, 3.580 }, { 2.590, 5.836, 7.498 } } },
};

// Second names of four of the metals above: the same fit under another file name.
struct SecondName
{
	const char* file;
	const char* metal_file;
};

const SecondName second_names[] = {
	{ "aluminium.nk", "Al.nk" },
	{ "copper.nk", "Cu.nk" },
	{ "gold.nk", "Au.nk" },
	{ "silver.nk", "Ag.nk" },
};

// 1.5 to 3.5 eV (354 to 827 nm) covers the visible range.
constexpr double FIRST_EV = 1.5;
constexpr double LAST_EV = 3.5;
constexpr int INTERVALS = 80;

constexpr double EV_NANOMETRES = 1239.84198; // h c, eV nm

double sellmeierIndex(const Sellmeier& s, double constant, double e_ev)
{
	const double l2 = square(EV_NANOMETRES / e_ev / 1000.0);
	double n2 = constant;
	for(size_t i = 0; i < s.B.size(); ++i)
		n2 += s.B[i] * l2 / (l2 - s.C[i]);
	return std::sqrt(n2);
}

Complex lorentzDrude(const LorentzDrude& m, double e)
{
	const double wp2 = m.plasma_ev * m.plasma_ev;
	Complex eps = 1.0 - m.f0 * wp2 / (e * Complex(e, m.damping0_ev));
	for(const Oscillator& o : m.oscillators)
		eps += o.strength * wp2 / Complex(o.energy_ev * o.energy_ev - e * e, -e * o.damping_ev);
	return std::sqrt(eps);
}

template <class F>
bool writeFile(const std::filesystem::path& path, int intervals, F nk_at)
{
	std::ofstream out(path);
	out << "1 " << FIRST_EV << " " << LAST_EV << " " << intervals << "\n" << std::setprecision(7);
	for(int i = 0; i <= intervals; ++i)
	{
		const Complex nk = nk_at(FIRST_EV + (LAST_EV - FIRST_EV) * i / intervals);
		out << nk.real() << " " << nk.imag() << "\n";
	}
	out.close();
	if(!out)
	{
		std::fprintf(stderr, "make_nk_data: could not write %s\n", path.string().c_str());
		return false;
	}
	return true;
}

} // namespace

int main(int argc, char** argv)
{
	if(argc != 2)
	{
		std::fprintf(stderr, "usage: make_nk_data OUTPUT_DIR\n");
		return 2;
	}
	const std::filesystem::path dir(argv[1]);
	std::error_code ec;
	std::filesystem::create_directories(dir, ec);
	std::string contents;
	bool ok = true;

	for(const Sellmeier& s : dielectrics)
	{
		ok = ok && writeFile(dir / s.file, INTERVALS, [&](double e) { return Complex(sellmeierIndex(s, 1.0, e), 0.0); });
		contents += std::string(s.file) + "\t" + s.source + "\n";
	}
	ok = ok && writeFile(dir / potassium_chloride.file, INTERVALS, [&](double e) { return Complex(sellmeierIndex(potassium_chloride, 1.26486, e), 0.0); });
	contents += std::string(potassium_chloride.file) + "\t" + potassium_chloride.source + "\n";
	for(const LorentzDrude& m : metals)
	{
		ok = ok && writeFile(dir / m.file, INTERVALS, [&](double e) { return lorentzDrude(m, e); });
		contents += std::string(m.file) + "\t" + m.name + ", Lorentz-Drude fit of Rakic et al., Applied Optics 37 (1998)\n";
	}
	for(const SecondName& second : second_names)
	{
		for(const LorentzDrude& m : metals)
		{
			if(std::string(m.file) != second.metal_file)
				continue;
			ok = ok && writeFile(dir / second.file, INTERVALS, [&](double e) { return lorentzDrude(m, e); });
			contents += std::string(second.file) + "\t" + m.name + ", Lorentz-Drude fit of Rakic et al., Applied Optics 37 (1998), as " + m.file + "\n";
		}
	}
	if(!ok)
		return 1;

	std::ofstream out(dir / "contents.txt");
	out << contents;
	out.close();
	if(!out)
	{
		std::fprintf(stderr, "make_nk_data: could not write %s\n", (dir / "contents.txt").string().c_str());
		return 1;
	}
	return 0;
}
