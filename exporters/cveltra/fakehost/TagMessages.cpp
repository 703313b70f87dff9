/*
 * Routes messages and parameter reads to a tag's plug-in, with a fallback when the tag has none or
 * the plug-in leaves the read to the host. It also holds the active document pointer, which it
 * does not own, and loads bitmaps by trying PNG before the host's other loader.
 */
#include "exporters/cveltra/fakehost/TagMessages.h"

#include <png.h>

#include <cstdio>

namespace fakehost
{

bool BitmapButtonData::equals(const CustomData& other) const
{
	// The cast gives null for custom data of another class, which therefore compares unequal.
	const auto* o = dynamic_cast<const BitmapButtonData*>(&other);
	return o && o->node == node && o->id == id;
}

// A picture button's value belongs to its node while the interface shows it: it is never stored.
std::string BitmapButtonData::write() const
{
	return "bitmapbutton " + std::to_string(id);
}

bool BitmapButtonData::read(const std::string&)
{
	return false;
}


namespace
{
Document* active_document = nullptr;
}

Document* activeDocument()
{
	return active_document;
}

void setActiveDocument(Document* document)
{
	active_document = document;
}


bool sendTagMessage(Tag& tag, int32_t id, void* data)
{
	return tag.plugin ? tag.plugin->message(tag, id, data) : true;
}


bool getTagParameter(Tag& tag, int32_t id, Value& value_out)
{
	int64_t flags = 0;
	// Both a true result and the flag are needed. The default getParameter returns true without
	// setting the flag, so the read goes on to the container.
	if(tag.plugin && tag.plugin->getParameter(tag, id, value_out, flags) && (flags & DESCFLAGS_LOADED))
		return true;
	if(const Value* v = tag.data.find(id))
	{
		value_out = *v;
		return true;
	}
	return false;
}

namespace
{

std::unique_ptr<Bitmap> loadPNG(const std::string& path)
{
	png_image image{};
	// libpng's simplified API requires the version to be set before reading begins.
	image.version = PNG_IMAGE_VERSION;
	if(!png_image_begin_read_from_file(&image, path.c_str()))
		return nullptr;
	// Has libpng convert each file to three bytes per pixel, whatever its own colour type.
	image.format = PNG_FORMAT_RGB;
	if(image.width == 0 || image.height == 0 || image.width > 65536 || image.height > 65536)
	{
		png_image_free(&image);
		return nullptr;
	}
	auto bitmap = std::make_unique<Bitmap>();
	// The size must be set first, because the read below writes straight into pixels; its row
	// stride of 0 means tightly packed rows.
	bitmap->init((int32_t)image.width, (int32_t)image.height);
	if(!png_image_finish_read(&image, nullptr, bitmap->pixels.data(), 0, nullptr))
	{
		png_image_free(&image);
		return nullptr;
	}
	return bitmap;
}

} // namespace


std::unique_ptr<Bitmap> loadBitmapFile(const std::string& path)
{
	if(std::unique_ptr<Bitmap> png = loadPNG(path))
		return png;
	auto bitmap = std::make_unique<Bitmap>();
	return loadBitmap(path, *bitmap) ? std::move(bitmap) : nullptr;
}

} // namespace fakehost
