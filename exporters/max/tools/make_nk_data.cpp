// Writes complex-IOR data files (n and k over photon energy, the renderer's nk format) for a
// few metals from the free-electron (Drude) model: epsilon(E) = 1 - Ep^2 / (E^2 + i gamma E),
// n + ik = sqrt(epsilon), with the plasma energy Ep and damping gamma published for each metal
// (electronvolts). The values are computed here, nothing is downloaded.
//
// make_nk_data OUTPUT_DIR

#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <string>

namespace
{

struct Metal
{
	const char* name;
	double plasma_ev;
	double damping_ev;
};

// Free-electron parameters (Ordal et al., Applied Optics 22 and 24).
const Metal metals[] = {
	{ "aluminium", 14.75, 0.082 },
	{ "copper", 7.39, 0.0091 },
	{ "gold", 9.03, 0.027 },
	{ "silver", 9.01, 0.018 },
};

// 1.5 to 3.5 eV (354 to 827 nm) covers the visible range.
constexpr double FIRST_EV = 1.5;
constexpr double LAST_EV = 3.5;
constexpr int INTERVALS = 40;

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
	for(const Metal& m : metals)
	{
		const std::filesystem::path path = dir / (std::string(m.name) + ".nk");
		std::ofstream out(path);
		out << "1 " << FIRST_EV << " " << LAST_EV << " " << INTERVALS << "\n" << std::setprecision(7);
		for(int i = 0; i <= INTERVALS; ++i)
		{
			const double e = FIRST_EV + (LAST_EV - FIRST_EV) * i / INTERVALS;
			const std::complex<double> eps = 1.0 - m.plasma_ev * m.plasma_ev / std::complex<double>(e * e, m.damping_ev * e);
			const std::complex<double> nk = std::sqrt(eps);
			out << nk.real() << " " << nk.imag() << "\n";
		}
		out.close();
		if(!out)
		{
			std::fprintf(stderr, "make_nk_data: could not write %s\n", path.string().c_str());
			return 1;
		}
	}
	return 0;
}
