/*
 * Supplies a light tag's defaults, fits its description to the chosen spectrum and switches, and
 * renders a preview picture of its IES profile. The render command chooses a picture path, stores
 * it in the tag, writes a scene copy beside it and launches the renderer on that copy. A separate
 * bitmap request then loads whatever picture lies at the stored path. That path is the only link
 * between the two messages, so it must be in the tag before the picture can be shown.
 */
#include "exporters/cveltra/source/tag/mylight.h"

#include "exporters/cveltra/fakehost/TagMessages.h"
#include "exporters/cveltra/source/DescriptionHelpers.h"
#include "exporters/cveltra/source/RendererLauncher.h"
#include "exporters/cveltra/source/TextAndPathUtils.h"
#include "exporters/cveltra/source/VeltraSDK.h"
#include "exporters/cveltra/source/XmlUtils.h"
#include "exporters/cveltra/source/tag/TagRegistration.h"

#include <tinyxml.h>

#include <filesystem>

namespace
{

// The network port the preview would use; the preview starts without network options, so that
// a local preview opens no listener.
constexpr int32_t PREVIEW_PORT = 7777;
// Picture names tried before the preview gives up (the timer stands still).
constexpr int MAX_PICTURE_NAMES = 1000;

std::string fileName(const fakehost::Container& data, int32_t id)
{
	// The entry can be a filename value or a plain string; an empty result means that no file is
	// set.
	const fakehost::Filename* f = data.getFilename(id);
	return f ? f->path : data.getString(id);
}

bool fileExists(const std::string& path)
{
	// The error_code overload keeps exists() from throwing for an unreachable path; a failed query
	// counts as no file.
	std::error_code error;
	return !path.empty() && std::filesystem::exists(path, error);
}

std::string previewFolder()
{
	return (std::filesystem::path(fakehost::pluginDirectory()) / "preview").string();
}

// A picture path in the renders folder that no file holds yet; empty when none was found.
std::string choosePicturePath()
{
	const std::filesystem::path renders = std::filesystem::path(previewFolder()) / "renders";
	for(int attempt = 0; attempt < MAX_PICTURE_NAMES; ++attempt)
	{
		// The two readings are joined as text: 5000 and 5001 give "ies50005001.png". A retry gets
		// a different name only once the timer has moved on.
		const uint32_t t1 = fakehost::timerMilliseconds();
		const uint32_t t2 = fakehost::timerMilliseconds();
		const std::string path = (renders / ("ies" + std::to_string(t1) + std::to_string(t2) + ".png")).string();
		if(!fileExists(path))
			return path;
	}
	return std::string();
}

// The scene copy beside its picture: the picture's name with ".vls".
std::string sceneCopyPath(const std::string& picture)
{
	return std::filesystem::path(picture).replace_extension(".vls").string();
}

bool isModel(const TiXmlElement& e)
{
	const std::string name = e.ValueStr();
	return name == "model" || name == "model2";
}

// Makes every relative file name of "path" elements below the element absolute against dir.
void absolutisePaths(TiXmlElement& element, const std::string& dir)
{
	for(TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement())
	{
		if(child->ValueStr() == "path" && child->GetText())
		{
			// The text is copied because GetText() points into the child node that Clear() deletes
			// below.
			const std::string path = child->GetText();
			if(!path.empty() && !isAbsolutePath(path))
			{
				child->Clear();
				// LinkEndChild takes ownership of the new node, so nothing is deleted here.
				child->LinkEndChild(new TiXmlText(resolvePath(dir, path)));
			}
		}
		else
			absolutisePaths(*child, dir);
	}
}

} // namespace


std::string iesPreviewScenePath()
{
	return (std::filesystem::path(previewFolder()) / "iespreview.vls").string();
}


bool prepareIesPreviewScene(const std::string& ies_file, const std::string& copy_path)
{
	const std::string scene_path = iesPreviewScenePath();
	TiXmlDocument document;
	if(!fileExists(scene_path) || !loadXmlDocument(document, scene_path) || document.Error())
	{
		fakehost::printConsole("IES preview: could not read the preview scene '" + scene_path + "'.");
		return false;
	}
	TiXmlElement* scene = document.FirstChildElement("scene");
	if(!scene)
	{
		fakehost::printConsole("IES preview: the preview scene '" + scene_path + "' has no scene element.");
		return false;
	}
	// This runs before the IES name goes in, so ies_file is written exactly as given and is not
	// resolved against the preview folder. The base is the shipped scene's folder, not that of the
	// copy.
	absolutisePaths(*scene, std::filesystem::path(scene_path).parent_path().string());
	for(TiXmlElement* model = scene->FirstChildElement(); model; model = model->NextSiblingElement())
	{
		if(!isModel(*model))
			continue;
		TiXmlElement* profile = model->FirstChildElement("ies_profile");
		if(!profile)
			continue;
		// RemoveChild also deletes the node. Without this step the profile would hold both the
		// shipped path and the new one.
		if(TiXmlElement* old = profile->FirstChildElement("path"))
			profile->RemoveChild(old);
		TiXmlElement* path = new TiXmlElement("path");
		path->LinkEndChild(new TiXmlText(ies_file));
		profile->LinkEndChild(path);
		// Later models keep the profiles they came with.
		break;
	}
	// This is also reached when no model has a profile; the copy is then written without the IES
	// name and counts as a success.
	if(!saveXmlDocument(document, copy_path))
	{
		fakehost::printConsole("IES preview: could not write the preview scene '" + copy_path + "'.");
		return false;
	}
	return true;
}


bool LightTagData::init(fakehost::Tag& tag)
{
	// LT_IES_PICTURE_PATH is left unset, which message() takes as a sign that no picture name has
	// been chosen yet.
	fakehost::Container& c = tag.data;
	c.set(LT_SPECTRUM, (int64_t)LT_SPECTRUM_RGB);
	c.set(LT_RGB, fakehost::Vector{ 1, 1, 1 });
	c.set(LT_GAMMA, 2.2);
	c.set(LT_UNIFORM_VALUE, 1.0);
	c.set(LT_TEMPERATURE, 6500.0);
	c.set(LT_BLACKBODY_GAIN, 1.0);
	c.set(LT_PEAK_MIN, 300.0);
	c.set(LT_PEAK_WIDTH, 550.0);
	c.set(LT_PEAK_VALUE, 200.0);
	c.set(LT_BASE_VALUE, 0.0);
	c.set(LT_SCALE_MEASURE, (int64_t)LT_MEASURE_LUMINANCE);
	c.set(LT_SCALE_VALUE, 100.0);
	c.setBool(LT_IES_ON, false);
	c.setBool(LT_SCALE_ON, false);
	c.set(LT_LAYER, (int64_t)0);
	c.set(LT_SAMPLING_FACTOR, 1.0);
	return true;
}


bool LightTagData::getDescription(fakehost::Tag& tag, fakehost::Description& description, int64_t& flags)
{
	if(!fakehost::loadRegisteredDescription(LIGHT_TAG_PLUGIN_ID, description))
		return false;
	// A tag outside any document has no render settings to list layers from.
	fakehost::Document* document = fakehost::activeDocument();
	if(document && !addLayerCycleParam(&description, &tag.data, LT_LAYER, document))
		return false;
	if(rtEdition)
	{
		setDescriptionHidden(description, LT_LAYER, true);
		setDescriptionHidden(description, LT_RT_HIDDEN, true);
	}
	// The order must follow the LT_SPECTRUM_* values, because the offset from LT_SPECTRUM_PEAK is
	// the index. For RGB, 1217 - 1216 = 1, so groups[1] is shown and the other three are hidden.
	const int32_t groups[4] = { LT_GROUP_PEAK, LT_GROUP_RGB, LT_GROUP_BLACKBODY, LT_GROUP_UNIFORM };
	const int64_t spectrum = tag.data.getInt(LT_SPECTRUM);
	// A spectrum outside the four choices leaves all groups as loaded.
	if(spectrum >= LT_SPECTRUM_PEAK && spectrum <= LT_SPECTRUM_UNIFORM)
		for(int k = 0; k < 4; ++k)
			setDescriptionHidden(description, groups[k], spectrum - LT_SPECTRUM_PEAK != k);
	if(!tag.data.getBool(LT_IES_ON))
		setDescriptionHidden(description, LT_IES_FILE, true);
	const bool scale_on = tag.data.getBool(LT_SCALE_ON);
	setDescriptionHidden(description, LT_SCALE_MEASURE, !scale_on);
	setDescriptionHidden(description, LT_SCALE_VALUE, !scale_on);
	// The path is bookkeeping of message(), so its row stays hidden whatever the settings.
	setDescriptionHidden(description, LT_IES_PICTURE_PATH, true);
	flags |= fakehost::DESCFLAGS_LOADED;
	return true;
}


bool LightTagData::getParameter(fakehost::Tag& tag, int32_t id, fakehost::Value& value, int64_t& flags)
{
	if(id == LT_IES_PICTURE)
	{
		// The button data is built anew for each read instead of being kept in the container. It
		// carries the tag and the parameter id.
		value = std::shared_ptr<fakehost::CustomData>(new fakehost::BitmapButtonData(&tag, LT_IES_PICTURE));
		flags |= fakehost::DESCFLAGS_LOADED;
	}
	return true;
}


bool LightTagData::setParameter(fakehost::Tag&, int32_t id, const fakehost::Value&, int64_t& flags)
{
	// Nothing is stored, since getParameter creates this value on demand; the flag marks the
	// parameter as handled.
	if(id == LT_IES_PICTURE)
		flags |= fakehost::DESCFLAGS_LOADED;
	return true;
}


bool LightTagData::message(fakehost::Tag& tag, int32_t id, void* data)
{
	// The type behind data depends on the message id, so the id and null tests must come before
	// the cast.
	if(id == fakehost::MSG_DESCRIPTION_COMMAND && data && static_cast<fakehost::DescriptionCommand*>(data)->id == LT_IES_RENDER)
	{
		const std::string ies_file = fileName(tag.data, LT_IES_FILE);
		if(ies_file.empty())
			return true;
		// A path chosen once is used again, so a repeated render writes to the same picture and
		// scene copy.
		std::string picture = fileName(tag.data, LT_IES_PICTURE_PATH);
		if(picture.empty())
		{
			picture = choosePicturePath();
			if(picture.empty())
			{
				fakehost::printConsole("IES preview: no free picture name in '" + previewFolder() + "/renders'.");
				return true;
			}
			tag.data.set(LT_IES_PICTURE_PATH, fakehost::Filename{ picture });
		}
		std::string program;
		// The user is asked for a directory only when the first search fails, and the search is
		// then repeated once. Giving up here is the only case in which this method returns false.
		if(!findRendererProgram(program, false, false))
			if(!chooseRendererDirectory() || !findRendererProgram(program, false, false))
				return false;
		// Each preview renders its own copy of the scene, beside its picture.
		const std::string scene = sceneCopyPath(picture);
		if(!prepareIesPreviewScene(ies_file, scene))
			return true;
		launchRenderer(scene, true, false, false, false, PREVIEW_PORT, picture);
		return true;
	}
	if(id == fakehost::MSG_DESCRIPTION_GETBITMAP && data && static_cast<fakehost::DescriptionGetBitmap*>(data)->id == LT_IES_PICTURE)
	{
		// The placeholder stands in when no path is stored, and is looked up like any other file
		// name.
		const fakehost::Filename* f = tag.data.getFilename(LT_IES_PICTURE_PATH);
		const std::string path = f ? f->path : "NOPATH";
		// Until the picture exists and can be loaded, the request's bitmap is left untouched;
		// afterwards the request owns the loaded bitmap.
		if(fileExists(path))
			if(std::unique_ptr<fakehost::Bitmap> bitmap = fakehost::loadBitmapFile(path))
				static_cast<fakehost::DescriptionGetBitmap*>(data)->bitmap = std::move(bitmap);
		return true;
	}
	return true;
}


bool registerLightTag()
{
	return registerTagPlugin(LIGHT_TAG_PLUGIN_ID, 10002, "tMyLightTag", "LightTag.tif", LightTagData::alloc);
}
