#include "qt/nodemodel/IlluminantD65.h"

// CIE standard illuminant D65, relative spectral power distribution, as tabulated at 5 nm
// intervals in the joint CIE/ISO standard of the CIE standard illuminants for colorimetry
// (CIE S 014-2, ISO 11664-2). The values between the 10 nm entries are the standard's own:
// the means of their neighbours, cut to the table's six significant digits.
const double illuminantD65RelativePower[ILLUMINANT_D65_NUM_VALUES] = {
	49.9755, 52.3118, 54.6482, 68.7015, 82.7549, // 380-400 nm
	87.1204, 91.486, 92.4589, 93.4318, 90.057, // 405-425 nm
	86.6823, 95.7736, 104.865, 110.936, 117.008, // 430-450 nm
	117.41, 117.812, 116.336, 114.861, 115.392, // 455-475 nm
	115.923, 112.367, 108.811, 109.082, 109.354, // 480-500 nm
	108.578, 107.802, 106.296, 104.79, 106.239, // 505-525 nm
	107.689, 106.047, 104.405, 104.225, 104.046, // 530-550 nm
	102.023, 100, 98.1671, 96.3342, 96.0611, // 555-575 nm
	95.788, 92.2368, 88.6856, 89.3459, 90.0062, // 580-600 nm
	89.8026, 89.5991, 88.6489, 87.6987, 85.4936, // 605-625 nm
	83.2886, 83.4939, 83.6992, 81.863, 80.0268, // 630-650 nm
	80.1207, 80.2146, 81.2462, 82.2778, 80.281, // 655-675 nm
	78.2842, 74.0027, 69.7213, 70.6652, 71.6091, // 680-700 nm
	72.979, 74.349, 67.9765, 61.604, 65.7448, // 705-725 nm
	69.8856, 72.4863, 75.087, 69.3398, 63.5927, // 730-750 nm
	55.0054, 46.4182, 56.6118, 66.8054, 65.0941, // 755-775 nm
	63.3828  // 780 nm
};
