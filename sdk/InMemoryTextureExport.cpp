#include "sdk/InMemoryTextureExport.h"

#include "sdk/Texture.h"
#include "sdk/VeltraException.h"

void writeInMemoryTexturePNG(const Veltra::InMemoryTextureImage& image, const std::string& path)
{
	throw Veltra::VeltraException("Error while writing in-mem tex to disk: no PNG writer is available.");
}
