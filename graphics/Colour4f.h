/*
 * Component-wise arithmetic on four floats held in one array; alpha is added and scaled like the
 * colour components, and nothing is clamped.
 */
#pragma once

// Four single-precision floats (r, g, b, a), 16-byte aligned so that a pixel is one vector load.
class alignas(16) Colour4f
{
public:
	// Leaves the four floats uninitialised, which keeps large pixel arrays cheap to create.
	Colour4f() {}
	explicit Colour4f(float v) : x{v, v, v, v} {}
	Colour4f(float r, float g, float b, float a) : x{r, g, b, a} {}

	// The index is not checked: i must be 0 to 3.
	float& operator[](unsigned i) { return x[i]; }
	float operator[](unsigned i) const { return x[i]; }

	Colour4f operator+(const Colour4f& o) const { return Colour4f(x[0] + o.x[0], x[1] + o.x[1], x[2] + o.x[2], x[3] + o.x[3]); }
	Colour4f operator-(const Colour4f& o) const { return Colour4f(x[0] - o.x[0], x[1] - o.x[1], x[2] - o.x[2], x[3] - o.x[3]); }
	Colour4f operator*(float f) const { return Colour4f(x[0] * f, x[1] * f, x[2] * f, x[3] * f); }
	Colour4f& operator+=(const Colour4f& o) { for(int i = 0; i < 4; ++i) x[i] += o.x[i]; return *this; }
	Colour4f& operator*=(float f) { for(int i = 0; i < 4; ++i) x[i] *= f; return *this; }
	bool operator==(const Colour4f& o) const { return x[0] == o.x[0] && x[1] == o.x[1] && x[2] == o.x[2] && x[3] == o.x[3]; }
	bool operator!=(const Colour4f& o) const { return !(*this == o); }

	float x[4];
};

inline Colour4f operator*(float f, const Colour4f& c) { return c * f; }

// Alignment rounds the size up to a multiple of 16, so one more float member would make it 32 and
// stop the build here.
static_assert(sizeof(Colour4f) == 16, "Colour4f must be four packed floats");
