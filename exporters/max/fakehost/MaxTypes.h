#pragma once

// The value types of the stand-in 3ds Max host: strings, time, points, colours, matrices, class
// and interface ids, tables. Written from what the plug-in calls, with the host's names; the
// host's texts are narrow UTF-8 strings here (MCHAR is char), so WStr::ToUTF8 copies.

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

namespace MaxSDK
{

typedef char MCHAR;
typedef int BOOL;
typedef uint32_t ULONG;
typedef uint32_t DWORD;
typedef uint16_t USHORT;
typedef void* HINSTANCE;
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

// printf into a string.
std::string formatText(const char* format, va_list args);

// The host's string.
class WStr
{
public:
	WStr() = default;
	WStr(const MCHAR* s) : text(s ? s : "") {}
	WStr(const std::string& s) : text(s) {}

	const MCHAR* data() const { return text.c_str(); }
	operator const MCHAR*() const { return text.c_str(); }
	int Length() const { return (int)text.size(); }
	bool isNull() const { return text.empty(); }
	std::string ToUTF8() const { return text; }
	static WStr FromUTF8(const std::string& utf8) { return WStr(utf8); }
	// Formats like printf; the format is the caller's constant.
	int printf(const MCHAR* format, ...) __attribute__((format(printf, 2, 3)));

	WStr& operator+=(const WStr& other) { text += other.text; return *this; }
	bool operator==(const WStr& other) const { return text == other.text; }
	bool operator!=(const WStr& other) const { return text != other.text; }
	bool operator<(const WStr& other) const { return text < other.text; }

	const std::string& str() const { return text; }

private:
	std::string text;
};
typedef WStr MSTR;
typedef WStr TSTR;

inline WStr operator+(WStr a, const WStr& b) { return a += b; }

// Time in ticks, 4800 a second.
typedef int32_t TimeValue;
constexpr TimeValue TIME_TICKSPERSEC = 4800;
constexpr TimeValue TIME_NegInfinity = INT32_MIN;
constexpr TimeValue TIME_PosInfinity = INT32_MAX;

// A closed range of times over which a value holds.
class Interval
{
public:
	Interval(TimeValue s, TimeValue e) : start(s), end(e) {}
	Interval() : start(TIME_NegInfinity + 1), end(TIME_NegInfinity + 1) { SetEmpty(); }

	TimeValue Start() const { return start; }
	TimeValue End() const { return end; }
	void Set(TimeValue s, TimeValue e) { start = s; end = e; }
	void SetInfinite() { start = TIME_NegInfinity; end = TIME_PosInfinity; }
	void SetEmpty() { start = TIME_NegInfinity; end = TIME_NegInfinity; }
	void SetInstant(TimeValue t) { start = end = t; }
	bool Empty() const { return start == TIME_NegInfinity && end == TIME_NegInfinity; }
	bool InInterval(TimeValue t) const { return !Empty() && start <= t && t <= end; }
	// Intersection; disjoint ranges give the empty interval.
	Interval& operator&=(const Interval& other);
	Interval operator&(const Interval& other) const { Interval r = *this; return r &= other; }
	bool operator==(const Interval& other) const { return start == other.start && end == other.end; }
	bool operator!=(const Interval& other) const { return !(*this == other); }

private:
	TimeValue start;
	TimeValue end;
};

inline const Interval FOREVER(TIME_NegInfinity, TIME_PosInfinity);
inline const Interval NEVER; // empty

class Point3
{
public:
	float x = 0, y = 0, z = 0;

	Point3() = default;
	Point3(float X, float Y, float Z) : x(X), y(Y), z(Z) {}
	Point3(double X, double Y, double Z) : x((float)X), y((float)Y), z((float)Z) {}

	float& operator[](int i) { return (&x)[i]; }
	float operator[](int i) const { return (&x)[i]; }
	Point3 operator+(const Point3& b) const { return Point3(x + b.x, y + b.y, z + b.z); }
	Point3 operator-(const Point3& b) const { return Point3(x - b.x, y - b.y, z - b.z); }
	Point3 operator-() const { return Point3(-x, -y, -z); }
	Point3 operator*(float f) const { return Point3(x * f, y * f, z * f); }
	Point3 operator/(float f) const { return Point3(x / f, y / f, z / f); }
	Point3& operator+=(const Point3& b) { x += b.x; y += b.y; z += b.z; return *this; }
	float operator%(const Point3& b) const { return x * b.x + y * b.y + z * b.z; } // dot product
	Point3 operator^(const Point3& b) const { return Point3(y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x); } // cross product
	bool operator==(const Point3& b) const { return x == b.x && y == b.y && z == b.z; }
	bool operator!=(const Point3& b) const { return !(*this == b); }
	float Length() const { return std::sqrt(x * x + y * y + z * z); }
	Point3 Normalize() const { const float l = Length(); return l > 0 ? *this / l : *this; }
	// Normalises in place and answers the length it had; a zero vector stays (HostColour.cpp).
	float Unify();
};

inline Point3 operator*(float f, const Point3& p) { return p * f; }

// Linear RGB, components nominally 0 to 1.
class Color
{
public:
	float r = 0, g = 0, b = 0;

	Color() = default;
	Color(float R, float G, float B) : r(R), g(G), b(B) {}
	Color(double R, double G, double B) : r((float)R), g((float)G), b((float)B) {}
	explicit Color(const Point3& p) : r(p.x), g(p.y), b(p.z) {}
	// From a colour word, channels divided by 255 (HostColour.h).
	explicit Color(DWORD rgb);
	explicit operator Point3() const { return Point3(r, g, b); }
	bool operator==(const Color& o) const { return r == o.r && g == o.g && b == o.b; }
	bool operator!=(const Color& o) const { return !(*this == o); }
};

// RGB with alpha.
class AColor
{
public:
	float r = 0, g = 0, b = 0, a = 1;

	AColor() = default;
	AColor(float R, float G, float B, float A = 1.f) : r(R), g(G), b(B), a(A) {}
	bool operator==(const AColor& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

class Quat;
class AngAxis;

// An affine transform as four rows: three axes and the translation. Points are row vectors
// multiplied from the left (p * M), so A * B applies A first.
class Matrix3
{
public:
	Matrix3() { IdentityMatrix(); }
	Matrix3(const Point3& r0, const Point3& r1, const Point3& r2, const Point3& r3) : rows{ r0, r1, r2, r3 } {}

	void IdentityMatrix();
	bool IsIdentity() const;
	Point3 GetRow(int i) const { return rows[i]; }
	void SetRow(int i, const Point3& p) { rows[i] = p; }
	Point3 GetTrans() const { return rows[3]; }
	void SetTrans(const Point3& p) { rows[3] = p; }
	// Moves by p in the transform's own frame: the translation by p applied first.
	void PreTranslate(const Point3& p) { rows[3] += VectorTransform(p); }
	// Moves by p in world space: the translation applied last.
	void Translate(const Point3& p) { rows[3] += p; }
	// A scale by s about the origin, nothing else.
	void SetScale(const Point3& s) { *this = Matrix3(Point3(s.x, 0.f, 0.f), Point3(0.f, s.y, 0.f), Point3(0.f, 0.f, s.z), Point3()); }
	// Scales by s first: the axes are multiplied by its components.
	void PreScale(const Point3& s) { rows[0] = rows[0] * s.x; rows[1] = rows[1] * s.y; rows[2] = rows[2] * s.z; }
	// The rotation of the quaternion, translation zero (Affine.cpp).
	void SetRotate(const Quat& q);
	// The rotation of the angle-axis form (Affine.h's convention), translation zero; the
	// three-angle rotation: yaw about z, then pitch about x, then roll about y, translation zero
	// (MapTransforms.cpp).
	void SetRotate(const AngAxis& aa);
	void SetRotate(float yaw, float pitch, float roll);
	// Scales the whole transform by s afterwards: every row, the translation too.
	void Scale(const Point3& s);
	Point3 operator[](int i) const { return rows[i]; }

	Matrix3 operator*(const Matrix3& b) const;
	Point3 PointTransform(const Point3& p) const;
	Point3 VectorTransform(const Point3& v) const;
	bool operator==(const Matrix3& b) const;

private:
	Point3 rows[4];
};

inline Point3 operator*(const Point3& p, const Matrix3& m) { return m.PointTransform(p); }
// The inverse of an affine transform; a singular one gives the identity.
Matrix3 Inverse(const Matrix3& m);

// A class's identity: two 32-bit parts, stored in saved scenes.
class Class_ID
{
public:
	Class_ID() = default;
	Class_ID(ULONG a, ULONG b) : a(a), b(b) {}
	ULONG PartA() const { return a; }
	ULONG PartB() const { return b; }
	bool operator==(const Class_ID& o) const { return a == o.a && b == o.b; }
	bool operator!=(const Class_ID& o) const { return !(*this == o); }
	bool operator<(const Class_ID& o) const { return a < o.a || (a == o.a && b < o.b); }

private:
	ULONG a = 0xFFFFFFFF;
	ULONG b = 0xFFFFFFFF;
};

// An interface's identity.
typedef Class_ID Interface_ID;

// Super classes: the kind of plug-in a class is.
typedef ULONG SClass_ID;
constexpr SClass_ID GEOMOBJECT_CLASS_ID = 0x10;
constexpr SClass_ID CAMERA_CLASS_ID = 0x20;
constexpr SClass_ID LIGHT_CLASS_ID = 0x30;
constexpr SClass_ID PARAMETER_BLOCK2_CLASS_ID = 0x82;
constexpr SClass_ID OSM_CLASS_ID = 0x810;
constexpr SClass_ID REF_TARGET_CLASS_ID = 0x900;
constexpr SClass_ID MATERIAL_CLASS_ID = 0xC00;
constexpr SClass_ID TEXMAP_CLASS_ID = 0xC10;
constexpr SClass_ID RENDERER_CLASS_ID = 0xF00;
constexpr SClass_ID CUST_ATTRIB_CLASS_ID = 0x1160;

// The host's texture map categories.
inline constexpr const MCHAR* TEXMAP_CAT_3D = "3D Maps";
inline constexpr const MCHAR* TEXMAP_CAT_ENV = "Environment";
inline constexpr const MCHAR* TEXMAP_CAT_2D = "2D Maps";

// The host's growable table.
template <class T>
class Tab
{
public:
	int Count() const { return (int)items.size(); }
	void SetCount(int n) { items.resize(n < 0 ? 0 : n); }
	void ZeroCount() { items.clear(); }
	T& operator[](int i) { return items[i]; }
	const T& operator[](int i) const { return items[i]; }
	// Appends n items; returns the index of the first.
	int Append(int n, const T* values)
	{
		const int at = Count();
		items.insert(items.end(), values, values + n);
		return at;
	}
	int Delete(int start, int n)
	{
		if(start < 0 || start >= Count())
			return Count();
		items.erase(items.begin() + start, items.begin() + std::min(start + n, Count()));
		return Count();
	}
	T* Addr(int i) { return &items[i]; }

private:
	std::vector<T> items;
};

} // namespace MaxSDK
