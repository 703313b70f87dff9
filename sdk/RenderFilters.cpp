/*
 * Writes splat and downsize filters as XML: an outer element for the role, and inside it one
 * element named after the kind. Kinds without parameters get an empty inner element, while the
 * cubic kinds list their values one level deeper.
 */
#include "sdk/RenderFilters.h"

#include "sdk/OStream.h"
#include "sdk/XMLWriteUtils.h"

namespace Veltra
{

namespace
{

void writeEmptyElement(OStream& stream, uint32_t depth, const char* name)
{
	XMLWriteUtils::writeTabs(stream, depth);
	stream.write("<");
	// The name goes out unescaped, so it has to be a valid element name; the callers here pass
	// literals.
	stream.write(name);
	stream.write("/>\n");
}

void writeEmptyFilter(OStream& stream, uint32_t depth, const char* outer, const char* kind)
{
	// Needs to be a named local: it lives until the function returns, so the outer element closes
	// after the inner one is written. With depth 1 the inner element lands at depth 2.
	XMLElementScope scope(stream, depth, outer);
	writeEmptyElement(stream, depth + 1, kind);
}

} // namespace


void SplatFilterFastBox::writeXML(OStream& stream, uint32_t depth) const { writeEmptyFilter(stream, depth, "splat_filter", "fastbox"); }
void SplatFilterRadial::writeXML(OStream& stream, uint32_t depth) const { writeEmptyFilter(stream, depth, "splat_filter", "radial"); }
void SplatFilterBox::writeXML(OStream& stream, uint32_t depth) const { writeEmptyFilter(stream, depth, "splat_filter", "box"); }

void SplatFilterMNCubic::writeXML(OStream& stream, uint32_t depth) const
{
	XMLElementScope scope(stream, depth, "splat_filter");
	// Locals are destroyed in reverse order, so this element closes before the outer one. Swapping
	// the two declarations would break the nesting.
	XMLElementScope cubic(stream, depth + 1, "mn_cubic");
	XMLWriteUtils::writeDouble(stream, depth + 2, "blur", blur);
	XMLWriteUtils::writeDouble(stream, depth + 2, "ring", ring);
}


void DownsizeFilterGaussian::writeXML(OStream& stream, uint32_t depth) const { writeEmptyFilter(stream, depth, "downsize_filter", "gaussian"); }
void DownsizeFilterSharp::writeXML(OStream& stream, uint32_t depth) const { writeEmptyFilter(stream, depth, "downsize_filter", "sharp"); }

void DownsizeFilterMNCubic::writeXML(OStream& stream, uint32_t depth) const
{
	XMLElementScope scope(stream, depth, "downsize_filter");
	XMLElementScope cubic(stream, depth + 1, "mn_cubic");
	XMLWriteUtils::writeDouble(stream, depth + 2, "blur", blur);
	XMLWriteUtils::writeDouble(stream, depth + 2, "ring", ring);
	// The downsize cubic has a radius in addition to the two values it shares with the splat
	// cubic.
	XMLWriteUtils::writeDouble(stream, depth + 2, "radius", radius);
}

} // namespace Veltra
