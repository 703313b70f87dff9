#include "exporters/max/fakehost/MaxTypes.h"

#include <cstdarg>
#include <cstdio>

namespace MaxSDK
{

std::string formatText(const char* format, va_list args)
{
	va_list copy;
	va_copy(copy, args);
	const int n = std::vsnprintf(nullptr, 0, format, copy);
	va_end(copy);
	if(n <= 0)
		return std::string();
	std::vector<char> buf((size_t)n + 1);
	std::vsnprintf(buf.data(), buf.size(), format, args);
	return std::string(buf.data(), (size_t)n);
}

int WStr::printf(const MCHAR* format, ...)
{
	va_list args;
	va_start(args, format);
	text = formatText(format, args);
	va_end(args);
	return (int)text.size();
}

Interval& Interval::operator&=(const Interval& other)
{
	if(Empty() || other.Empty())
	{
		SetEmpty();
		return *this;
	}
	const TimeValue s = std::max(start, other.start);
	const TimeValue e = std::min(end, other.end);
	if(s > e)
		SetEmpty();
	else
		Set(s, e);
	return *this;
}

void Matrix3::IdentityMatrix()
{
	rows[0] = Point3(1.f, 0.f, 0.f);
	rows[1] = Point3(0.f, 1.f, 0.f);
	rows[2] = Point3(0.f, 0.f, 1.f);
	rows[3] = Point3(0.f, 0.f, 0.f);
}

bool Matrix3::IsIdentity() const
{
	return *this == Matrix3();
}

Matrix3 Matrix3::operator*(const Matrix3& b) const
{
	Matrix3 r;
	for(int i = 0; i < 3; ++i)
		r.rows[i] = b.VectorTransform(rows[i]);
	r.rows[3] = b.PointTransform(rows[3]);
	return r;
}

Point3 Matrix3::VectorTransform(const Point3& v) const
{
	return rows[0] * v.x + rows[1] * v.y + rows[2] * v.z;
}

Point3 Matrix3::PointTransform(const Point3& p) const
{
	return VectorTransform(p) + rows[3];
}

bool Matrix3::operator==(const Matrix3& b) const
{
	for(int i = 0; i < 4; ++i)
		if(rows[i] != b.rows[i])
			return false;
	return true;
}

Matrix3 Inverse(const Matrix3& m)
{
	const Point3 a = m.GetRow(0), b = m.GetRow(1), c = m.GetRow(2);
	const float det = a % (b ^ c);
	if(det == 0.f || !std::isfinite(det))
		return Matrix3();
	// The inverse of the 3x3 part has the cross products of the rows as its columns.
	const Point3 c0 = (b ^ c) / det, c1 = (c ^ a) / det, c2 = (a ^ b) / det;
	Matrix3 r(Point3(c0.x, c1.x, c2.x), Point3(c0.y, c1.y, c2.y), Point3(c0.z, c1.z, c2.z), Point3());
	r.SetTrans(-r.VectorTransform(m.GetTrans()));
	return r;
}

} // namespace MaxSDK
