/*
 * Holds in-memory texture images, writes textures with their lookup settings as XML, and counts
 * texture uses per path. For a texture with an in-memory image, writing names a PNG by the image's
 * hash, exports it or hands the export to the context, and puts that file's path in the XML
 * instead of the stored one. Settings left at their constructor values are omitted, so the
 * constructor and the conditions in writeXML() must stay in step.
 */
#include "sdk/Texture.h"

#include "sdk/InMemoryTextureExport.h"
#include "sdk/OStream.h"
#include "sdk/Spectrum.h"
#include "sdk/VeltraException.h"
#include "sdk/XMLWriteUtils.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"

#include <xxhash.h>

#include <cstring>

using namespace XMLWriteUtils;

namespace Veltra
{

InMemoryTextureImage::InMemoryTextureImage(uint32_t width_, uint32_t height_, uint32_t bytes_per_pixel_, const uint8_t* pixels)
:	width(width_), height(height_), bytes_per_pixel(bytes_per_pixel_)
{
	// Widened before multiplying: 40000 x 40000 x 4 is 6.4e9, which would wrap in 32 bits.
	const size_t num_bytes = (size_t)width * (size_t)height * (size_t)bytes_per_pixel;
	data.resize(num_bytes);
	// Null pixels leave the full-size buffer zeroed; otherwise pixels must hold at least num_bytes
	// bytes.
	if(num_bytes > 0 && pixels)
		std::memcpy(data.data(), pixels, num_bytes);
}

uint64_t InMemoryTextureImage::getHash() const
{
	XXH64_state_t* state = XXH64_createState();
	if(!state)
		throw std::bad_alloc();
	XXH64_reset(state, 0);
	// The size is hashed too, so that a 2 x 1 and a 1 x 2 image with the same bytes do not hash
	// the same input.
	const uint32_t header[4] = { (uint32_t)getType(), width, height, bytes_per_pixel };
	XXH64_update(state, header, sizeof(header));
	if(!data.empty())
		XXH64_update(state, data.data(), data.size());
	const uint64_t h = XXH64_digest(state);
	XXH64_freeState(state);
	return h;
}


Texture::Texture()
:	a(0), b(1), c(0),
	uv_set_index(0),
	exponent(2.2),
	has_exponent(false),
	tex_coord_generation(new UVTexCoordGenerator()),
	smooth(false)
{}

Texture::Texture(const String& path_)
:	Texture()
{
	path = path_;
}

void Texture::copyTo(Texture& other) const
{
	other.path = path;
	// Having no image, the copy is written with its stored path.
	other.image = Reference<InMemoryTextureImage>();
	other.a = a;
	other.b = b;
	other.c = c;
	other.uv_set_index = uv_set_index;
	other.exponent = exponent;
	other.has_exponent = has_exponent;
	other.tex_coord_generation = tex_coord_generation.nonNull() ? tex_coord_generation->clone() : TexCoordGeneratorRef(new UVTexCoordGenerator());
	other.smooth = smooth;
}

bool Texture::hasDefaultTexCoordGeneration() const
{
	// This also keeps writeXML() from calling through a null generator.
	if(tex_coord_generation.isNull())
		return true;
	if(tex_coord_generation->getType() != TexCoordGenerator::UVTexCoordGeneratorType)
		return false;
	return static_cast<const UVTexCoordGenerator*>(tex_coord_generation.getPointer())->isDefault();
}

// The image goes beside the scene, named after its content hash, unless a file of that name
// is already there (written now or later, by the context). Returns the path of the file.
static String exportInMemoryImage(const Reference<InMemoryTextureImage>& image, XMLWriteContext& context)
{
	if(image->getType() != InMemoryTextureImage::UInt8Type)
		throw VeltraException("Texture::writeXML(): Unhandled in-mem tex type.");

	const std::string hash_text = StringUtils::uint64ToDecimal(image->getHash());
	const std::string export_dir = exportDirBesideScene(context.scene_path, context.scene_dir, "_textures").str();
	const std::string export_path = export_dir + "/tex_" + hash_text + ".png";

	// The lambda may run after this function has returned, so it holds its own reference to the
	// image and its own copy of the path. The name is already fixed by then, so the pixels must
	// not change in between.
	runOrDeferExport(context, [image, export_path]() {
		if(FileUtils::fileExists(export_path))
			return; // The hash names the content, so the file holds this image.

		const std::string parent = FileUtils::getDirectory(export_path);
		if(!parent.empty() && !FileUtils::fileExists(parent))
		{
			try
			{
				FileUtils::createDir(parent);
			}
			catch(FileUtils::FileUtilsExcep& e)
			{
				// Rethrown with its message kept, because writeXML() reports export failures as
				// VeltraException.
				throw VeltraException(e.what());
			}
		}
		writeInMemoryTexturePNG(*image, export_path);
	});
	return String(export_path);
}

void Texture::writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context, const RGBSpectrum* tint) const
{
	String written_path = path;
	// Exported before the first tag, so an exception thrown here leaves the stream untouched.
	if(image.nonNull())
		written_path = exportInMemoryImage(image, context);

	writeOpenTag(stream, depth, "texture");
	writePath(stream, depth + 1, written_path, context);
	if(a != 0)
		writeDouble(stream, depth + 1, "a", a);
	if(b != 1)
		writeDouble(stream, depth + 1, "b", b);
	if(c != 0)
		writeDouble(stream, depth + 1, "c", c);
	if(uv_set_index != 0)
		writeInt(stream, depth + 1, "uv_set_index", uv_set_index);
	// The flag decides, not the value: an explicit 2.2 is written although it equals the default.
	if(has_exponent)
		writeDouble(stream, depth + 1, "exponent", exponent);
	if(!hasDefaultTexCoordGeneration())
	{
		writeOpenTag(stream, depth + 1, "tex_coord_generation");
		tex_coord_generation->writeXML(stream, depth + 2);
		writeCloseTag(stream, depth + 1, "tex_coord_generation");
	}
	if(smooth)
		writeBool(stream, depth + 1, "smooth", true);
	if(tint)
	{
		writeOpenTag(stream, depth + 1, "tint_colour");
		writeVec3(stream, depth + 2, "rgb", tint->rgb);
		writeDouble(stream, depth + 2, "gamma", tint->gamma);
		writeCloseTag(stream, depth + 1, "tint_colour");
	}
	writeCloseTag(stream, depth, "texture");
}

} // namespace Veltra


void TextureUseMap::addUses(const Veltra::String& path, int32_t scalar_uses, int32_t colour_uses, int32_t bump_or_normal_map_uses)
{
	iterator it = find(path);
	// After this, it points at the path's entry whether new or known: adding (1, 0, 0) and then
	// (0, 2, 0) to a new path gives 1, 2, 0.
	if(it == end())
		it = insert(path, TextureUseCounts());
	it->second.num_scalar_uses += scalar_uses;
	it->second.num_colour_uses += colour_uses;
	it->second.num_bump_or_normal_map_uses += bump_or_normal_map_uses;
}
