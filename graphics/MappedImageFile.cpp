/*
 * Opens image files as memory maps and translates Veltra::Exception alone; other exceptions, such
 * as std::bad_alloc, pass through unchanged.
 */
#include "graphics/MappedImageFile.h"

#include "core/Exception.h"
#include "core/MemMappedFile.h"
#include "graphics/ImFormatExcep.h"

namespace MappedImageFile
{

std::unique_ptr<MemMappedFile> map(const std::string& path, const std::string& message_prefix)
{
	try
	{
		return std::make_unique<MemMappedFile>(path);
	}
	catch(Veltra::Exception& e)
	{
		throw ImFormatExcep(message_prefix + e.what());
	}
}

} // namespace MappedImageFile
