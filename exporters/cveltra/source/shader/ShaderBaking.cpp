/*
 * Turns a host shader either into VSL text with its textures or into a JPEG on disk. shaderToVSL
 * takes the text from the shader's container or asks its channel object for an expression.
 * bakeShader mends the path, passes the size through bakeSize, renders into a bitmap and saves it.
 * The ExportFrame supplies the document and the preview and verbose switches. Since the path is
 * changed in place, a caller must refer to the image by the path as it stands after the call.
 */
#include "exporters/cveltra/source/shader/ShaderBaking.h"

#include "exporters/cveltra/fakehost/HostImages.h"
#include "exporters/cveltra/source/HostHelpers.h"
#include "exporters/cveltra/source/SceneExport/ExportFrame.h"
#include "exporters/cveltra/source/SceneExport/ExportTextures.h"
#include "exporters/cveltra/source/shader/VSLshaders.h"
#include "exporters/cveltra/source/shader/vslshader.h"

#include <cmath>

namespace
{

// The entry may be stored as a Filename or as plain text; the second is read when there is no
// Filename.
std::string fileNameOf(const fakehost::Container& data, int32_t id)
{
	const fakehost::Filename* file = data.getFilename(id);
	if(file)
		return file->path;
	return data.getString(id);
}

} // namespace

Veltra::ShaderInfoRef shaderToVSL(fakehost::Shader* shader, ExportFrame& frame, const std::string& head, int32_t output_kind)
{
	if(!shader)
		return Veltra::ShaderInfoRef();
	Veltra::ShaderInfoRef info = new Veltra::ShaderInfo();
	std::string code;
	if(shader->type == VELTRA_VSL_SHADER_ID)
	{
		const fakehost::Value* text = shader->data.find(VELTRA_VSL_SHADER_CODE);
		// Tests the stored value itself, so an empty text stays empty and just a missing or
		// non-text entry becomes "no shader".
		code = text && std::get_if<std::string>(text) ? *std::get_if<std::string>(text) : std::string("no shader");
		const int32_t files[3] = { VELTRA_VSL_SHADER_TEXTURE_1, VELTRA_VSL_SHADER_TEXTURE_2, VELTRA_VSL_SHADER_TEXTURE_3 };
		const char* placeholders[3] = { "$tex01$", "$tex02$", "$tex03$" };
		for(int k = 0; k < 3; ++k)
		{
			const std::string file = fileNameOf(shader->data, files[k]);
			if(file.empty())
				continue;
			info->textures.push_back(makeTexture(file, 2.2, 0, 1, 0, false, false, frame, false));
			// The index comes from the list after the push, so an empty slot leaves no gap: with
			// files 1 and 3 set, "$tex03$" becomes 1.
			code = replaceAllInString(code, placeholders[k], std::to_string((int)info->textures.size() - 1));
		}
	}
	else
	{
		auto* channel = dynamic_cast<VSLChannelShader*>(shader->object.get());
		code = std::string(vslHelperLibrary) + head + (channel ? channel->emitVSLExpression(output_kind) : std::string());
	}
	info->shader = code.c_str();
	return info;
}

void bakeSize(int64_t& width, int64_t& height, bool material_preview)
{
	if(!material_preview || width * height <= PREVIEW_BAKE_PIXELS)
		return;
	// The root, because the factor is applied to both sides: 2048 x 1024 gives sqrt(1/8) = 0.3536
	// and so 724 x 362, which is 262088 pixels.
	const double s = std::sqrt((double)PREVIEW_BAKE_PIXELS / ((double)width * (double)height));
	width = (int64_t)std::floor((double)width * s);
	height = (int64_t)std::floor((double)height * s);
}

bool bakeShader(fakehost::Shader* shader, std::string& path, const fakehost::Container* settings, ExportFrame& frame)
{
	if(!settings)
		return false;
	const size_t slash = path.find_last_of('/');
	const size_t start = slash == std::string::npos ? 0 : slash + 1;
	// Starts behind the last slash so that a drive's colon survives: "C:/tex/a:b.jpg" becomes
	// "C:/tex/a_b.jpg".
	for(size_t k = start; k < path.size(); ++k)
		if(path[k] == ':')
			path[k] = '_';
	if(frame.verbose)
		fakehost::printConsole("Baking shader to: " + path);

	int64_t w = settings->getInt(MATERIAL_BAKE_WIDTH), h = settings->getInt(MATERIAL_BAKE_HEIGHT);
	bakeSize(w, h, frame.materialPreview);
	// Checked after the scaling, which can truncate a side to 0 (1 x 1000000 does), and before the
	// casts to 32 bits.
	if(w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX)
		return false;
	std::unique_ptr<fakehost::Bitmap> bitmap = fakehost::createBitmap((int32_t)w, (int32_t)h, BAKE_BITMAP_MODE);
	if(!bitmap)
		return false;
	bakeShaderToBitmap(bitmap.get(), shader, frame.document);

	fakehost::Container save_settings;
	save_settings.set(fakehost::SAVE_JPG_QUALITY, (int64_t)100);
	const int32_t result = fakehost::saveBitmapImage(*bitmap, path, fakehost::FILTER_JPG, save_settings);
	bitmap.reset();
	if(result == fakehost::IMAGERESULT_OK)
		return true;
	if(frame.verbose)
		fakehost::printConsole("Saving '" + path + "' failed: " + std::to_string(result));
	return false;
}

std::string bakedFileNameStem(const std::string& material_name)
{
	std::string stem;
	stem.reserve(material_name.size());
	for(size_t k = 0; k < material_name.size(); ++k)
	{
		// Unsigned, so that UTF-8 bytes from 0x80 up do not count as negative and fall under the
		// control characters.
		const unsigned char c = (unsigned char)material_name[k];
		if(c == '.' && k + 1 < material_name.size() && material_name[k + 1] == '.')
		{
			stem += "__";
			// Skips the second dot, so "..." becomes "__." and a single dot is kept.
			++k;
		}
		else if(c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7f)
			stem += '_';
		else
			stem += (char)c;
	}
	return stem;
}
