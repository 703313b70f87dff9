// c4dsim: runs a Cinema 4D plug-in in the stand-in host. Loads the plug-in by its absolute path,
// reads the world preferences (with --prefs), sends the resource message (1), starts it, sends
// the messages asked for (the menu message 1001188 when none is given), sets the preferences
// asked for, delivers the special events posted, ends it and saves the world preferences. It
// prints what the host recorded: the plug-in's console lines as they come, then the
// registrations, preview scenes, message answers, message boxes, preferences and menus. With
// --material it also makes a new material of a material plug-in, prints its container and, with
// --save-document, saves the document with it, loads it back and says whether it came back as it was.
// With --tag it puts a new tag of a tag plug-in on a camera, prints its container, the
// description's hidden entries and, after the tag is freed, the camera's display colour.
// With --object it makes a new object of an object plug-in beside a polygon box (which its
// parameter 10000 then links to), prints its container and the description's disabled entries,
// the virtual objects of builds for an external and the host's renderer, its size and what it
// draws in the object pass.
// With --custom-gui it shows a custom GUI for a text parameter and saves its user areas' pixels.
// With --material-preview it previews a new material of the plug-in as the host's material
// manager does, in the host's preview document, and saves the picture.
// With --export it exports the --render document through the host's File > Export menu.
// It exits with 0 when everything asked for succeeded, 1 when the plug-in did not start or a
// run failed, 2 for a wrong command line or a plug-in that cannot be loaded.

#include "exporters/cveltra/fakehost/Host.h"
#include "exporters/cveltra/fakehost/Camera.h"
#include "exporters/cveltra/fakehost/Material.h"
#include "exporters/cveltra/fakehost/TagPlugin.h"
#include "exporters/cveltra/fakehost/Evaluation.h"
#include "exporters/cveltra/fakehost/ObjectPlugins.h"
#include "exporters/cveltra/fakehost/ShaderData.h"
#include "exporters/cveltra/fakehost/HostInterface.h"
#include "exporters/cveltra/fakehost/RenderData.h"
#include "exporters/cveltra/fakehost/VideoPostRender.h"
#include "exporters/cveltra/fakehost/CustomGuis.h"
#include "exporters/cveltra/fakehost/AsyncDialog.h"
#include "exporters/cveltra/fakehost/PreviewHost.h"
#include "exporters/cveltra/fakehost/TagMessages.h"
#include "exporters/cveltra/fakehost/MaterialParameters.h"
#include "exporters/cveltra/fakehost/MaterialPreview.h"
#include "exporters/cveltra/programs/FaultFixture.h"
#include "exporters/cveltra/programs/RoomFixture.h"
#include "exporters/cveltra/fakehost/SceneSavers.h"
#include "exporters/cveltra/programs/PictureViewerScript.h"
#include "exporters/cveltra/programs/SceneFile.h"
#include "exporters/cveltra/fakehost/SceneSavers.h"
#include "graphics/PNGCodec.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace
{

void usage()
{
	std::cerr << "Usage: c4dsim [options] <plug-in .so>\n"
		"  --reject N        refuse the N-th registration (from 1)\n"
		"  --reject-id ID    refuse registrations of plug-in id ID\n"
		"  --empty-strings   load the plug-in's string table without strings\n"
		"  --drop-string ID  load the string table without string ID (repeatable)\n"
		"  --app-type N      the host's application type (default 0)\n"
		"  --message ID      send message ID after the start (repeatable)\n"
		"  --menus           print the menus at the end\n"
		"  --material ID     make a new material of material plug-in ID and print its container\n"
		"  --shader ID       make a new shader of shader plug-in ID, print its container and its colour\n"
		"                    at a few texture coordinates\n"
		"  --save-document FILE\n"
		"                    save the document with the new material to FILE and load it back\n"

		"  --tag ID          put a new tag of tag plug-in ID on a camera and print it\n"
		"  --object ID       make a new object of object plug-in ID beside a box, print it, its\n"
		"                    virtual objects, size and drawing\n"
		"  --prefs FILE      the world preferences, read at the start and saved at the end\n"
		"  --set-preference PAGE ID PATH\n"
		"                    set file name ID of the preferences page PAGE (repeatable)\n"
		"  --print-preferences\n"
		"                    print the world preferences before the end\n"
		"  --timer MS        the host's millisecond timer stands at MS\n"
		"  --command ID      run command plug-in ID on a fixture document: a row of spheres in front\n"
		"                    of the view camera, with the plug-in's render settings (video post 1020896)\n"
		"  --spheres N       the fixture's number of spheres, 0 to 10000 (default 1)\n"
		"  --size W H, --size WxH\n"
		"                    the fixture's image size, up to 65536 a side (render data 5008, 5009; the\n"
		"                    output of --render, default 32x24)\n"
		"  --render-setting ID=VALUE\n"
		"                    set a render-settings parameter: an integer, a real (with '.') or, as\n"
		"                    f:PATH, a file name (repeatable)\n"
		"  --document-file PATH\n"
		"                    the fixture document was saved as PATH\n"
		"  --type TEXT       the user types TEXT into the first dialog at its first tick\n"
		"  --render FILE     render a fixture document (a sphere) through its render-settings video post\n"
		"                    and save the RGBA output buffer as PNG\n"
		"  --render-flags N  the render flags (default 1: into the picture viewer)\n"
		"  --material-type N the --render sphere gets a plug-in material of type N (its parameter 6024); the\n"
		"                    --material-preview material's type\n"
		"  --material-preview FILE\n"
		"                    preview a new material of the plug-in in the host's preview document: its set-up,\n"
		"                    the scene and the picture at --size rendered through the plug-in, saved as PNG\n"
		"  --material-setting ID=VALUE\n"
		"                    set a parameter of the --material-preview material (values as for\n"
		"                    --render-setting, or v:X,Y,Z for a colour; repeatable)\n"
		"  --quick-preview   the --material-preview picture is the editor's quick preview (the host's engine)\n"
		"  --halt-spp N      the render settings' samples-per-pixel halt (default 4; with --scene, the\n"
		"                    document's own when not given)\n"
		"  --gpu             render with the GPU switch on\n"
		"  --picture-viewer STEP\n"
		"                    while the render runs, a user's step in the picture viewer (repeatable; steps:\n"
		"                    menu, run ID, execute ID, wait-status PREFIX, wait-spp N, wait-growth, spp,\n"
		"                    tone-mappings, stop, end; the render-setting options also apply to the render)\n"
		"  --file-answer PATH\n"
		"                    the user's answer to the next file dialog (repeatable)\n"
		"  --custom-gui ID W H FILE\n"
		"                    show custom GUI ID for a text parameter (\"header\") in a panel W wide, give its user\n"
		"                    areas the height H and save what they show, one below the other, as PNG\n"
		"  --preview PICTURES FILE\n"
		"                    with --command 1033599: start the realtime preview in its dialog on the fixture\n"
		"                    (at --size), run the host's loop on its clock until the area has shown that many\n"
		"                    pictures and the picture has stayed the same for a second (the render halted),\n"
		"                    and save what it shows as PNG (--halt-spp: the dialog's halt point)\n"
		"  --room            --command and --render work on a closed room with red, green and white\n"
		"                    walls and an area light in the ceiling instead of their spheres\n"
		"  --room-material FILE\n"
		"                    the room's left wall in an external material of that material file\n"
		"  --scene FILE      --command, --render and --export work on the host scene of that JSON file\n"
		"                    (exporters/cveltra/programs/SceneFile.h describes it) instead of their spheres;\n"
		"                    its size holds unless --size is given; its render settings start from the\n"
		"                    plug-in's defaults (no background, no halt, automatic threads, PNG and VLI saving on)\n"
		"  --export FILE     write the document (the --scene, else the --render sphere) as a Veltra scene\n"
		"                    file through the plug-in's scene saver (File > Export \"Veltra Scene File (*.vls)\"), before\n"
		"                    the render when --render is given too\n"
		"  --broken KIND     the --render document also holds a box whose point 0 is broken: KIND nan-point (not a\n"
		"                    number) or far-point (at x = 1e20) (repeatable)\n"
		"  --texture FILE    the --render sphere's plug-in material has FILE as its albedo texture\n"
		"  --throw CALL      the host call CALL throws instead of answering (repeatable; apiVersion, applicationType,\n"
		"                    initResources, loadString, registerPlugin, addPreviewScene, menuResource, printConsole)\n"
		"  --material-file FILE\n"
		"                    the --render sphere's plug-in material names FILE as its material file (for the\n"
		"                    external type)\n";
}

struct CustomGuiOptions
{
	int32_t id = 0;
	int32_t width = 0, height = 0;
	std::string path;
};

// Shows the custom GUI, prints its areas' sizes and draws, and saves their pixels.
bool runCustomGui(const CustomGuiOptions& options)
{
	std::string error;
	std::unique_ptr<fakehost::ShownCustomGui> gui =
		fakehost::showCustomGui(options.id, fakehost::DTYPE_STRING, fakehost::Container(), { std::string("header") }, options.width, error);
	if(!gui)
	{
		std::cout << "Custom GUI " << options.id << ": " << error << std::endl;
		return false;
	}
	std::vector<uint8_t> pixels;
	int32_t width = 0, height = 0;
	for(const fakehost::CustomGuiDialog::UserAreaElement& e : gui->dialog().userAreas)
	{
		fakehost::UserArea* area = gui->userArea(e.id);
		if(!area)
			continue;
		std::cout << "Custom GUI " << options.id << " user area " << e.id << ": minimum " << area->getWidth() << "x" << area->getHeight();
		if(area->getHeight() != options.height)
			gui->resize(e.id, options.width, options.height);
		std::cout << ", shown " << area->getWidth() << "x" << area->getHeight() << ", bitmaps drawn " << area->bitmapsDrawn
			<< ", off-screen draws " << area->offScreenDraws << std::endl;
		const fakehost::Bitmap& screen = area->screen();
		width = std::max(width, screen.width);
		for(int32_t y = 0; y < screen.height; ++y)
			for(int32_t x = 0; x < options.width; ++x)
			{
				uint8_t r, g, b;
				screen.getPixel(x, y, r, g, b);
				pixels.insert(pixels.end(), { r, g, b });
			}
		height += screen.height;
	}
	std::cout << "Custom GUI " << options.id << " value: " << fakehost::valueLineText(gui->dialog().getData()) << std::endl;
	if(width == 0 || height == 0)
		return true;
	try
	{
		PNGCodec::writePixels(pixels.data(), (uint32_t)options.width, (uint32_t)height, 3, options.path);
	}
	catch(...)
	{
		std::cout << "Custom GUI: cannot write '" << options.path << "'" << std::endl;
		return false;
	}
	std::cout << "Saved " << options.path << std::endl;
	return true;
}

bool parseInt(const char* text, long long& out)
{
	char* end = nullptr;
	out = std::strtoll(text, &end, 10);
	return end && end != text && *end == '\0';
}

// A new shader of the plug-in type: its container, then its colour at a few texture coordinates
// after the host prepared it for rendering. False when it cannot be made or refuses to render.
bool runShader(int32_t type)
{
	std::shared_ptr<fakehost::Shader> shader = fakehost::createPluginShader(type);
	if(!shader)
	{
		std::cout << "Shader " << type << ": none" << std::endl;
		return false;
	}
	std::cout << "Shader " << type << ":\n" << shader->data.describe(1);
	fakehost::Document document;
	if(!fakehost::initShaderRender(*shader, document))
	{
		std::cout << "Shader " << type << " refuses to render" << std::endl;
		return false;
	}
	for(const double u : { 0.0, 0.25, 0.75 })
	{
		const fakehost::Vector c = fakehost::sampleShader(*shader, u, 0.5);
		std::cout << "  colour at " << u << ", 0.5: " << c.x << " " << c.y << " " << c.z << std::endl;
	}
	fakehost::freeShaderRender(*shader);
	return true;
}

// A new material of the plug-in type in a document, printed; saved and loaded back when a path
// is given. False when the material cannot be made or the document not saved or loaded.
bool runMaterial(int32_t type, const std::string& document_path)
{
	fakehost::Document document;
	fakehost::Material* material = document.createMaterial(type);
	std::cout << "Material " << type << ": " << (material ? "created" : "not created") << std::endl;
	if(!material)
		return false;
	std::cout << material->data.describe(1);
	if(document_path.empty())
		return true;
	std::string error;
	std::unique_ptr<fakehost::Document> loaded;
	if(fakehost::saveDocument(document, document_path, error))
		loaded = fakehost::loadDocument(document_path, error);
	if(!loaded)
	{
		std::cout << "Document: " << error << std::endl;
		return false;
	}
	const bool same = loaded->materials.size() == 1 && loaded->materials[0]->type == type &&
		loaded->materials[0]->data.sameContents(material->data);
	std::cout << "Saved and loaded: " << (same ? "unchanged" : "changed") << std::endl;
	return same;
}

// A new tag of the plug-in type on a camera (display colour on, red), printed with its
// description's hidden entries; then freed. False when the tag or its description cannot be made.
bool runTag(int32_t type)
{
	fakehost::Document document;
	fakehost::BaseObject* camera = document.addObject(fakehost::makeObject(fakehost::OBJECT_CAMERA, "Camera"));
	fakehost::setDisplayColour(*camera, fakehost::DisplayColour{ 2, fakehost::Vector{ 1, 0, 0 }, true });
	fakehost::Tag* tag = fakehost::addPluginTag(*camera, type);
	std::cout << "Tag " << type << ": " << (tag ? "created" : "not created") << std::endl;
	if(!tag)
		return false;
	std::cout << tag->data.describe(1);
	fakehost::Description description;
	const bool described = fakehost::describeTag(*tag, description);
	std::cout << "Description: " << (described ? std::to_string(description.elements.size()) + " elements" : "failed") << std::endl;
	for(const fakehost::Description::Element& e : description.elements)
		if(e.settings.getBool(fakehost::DESC_HIDE))
			std::cout << "  hidden " << e.id << std::endl;
	fakehost::removeTag(*camera, tag);
	const fakehost::DisplayColour c = fakehost::getDisplayColour(*camera);
	std::cout << "Display colour after free: " << c.mode << " " << c.colour.x << " " << c.colour.y << " " << c.colour.z << " "
			  << (c.flag ? 1 : 0) << std::endl;
	return described;
}

// A new object of the plug-in type in a document beside a polygon box of half size 40, which
// its parameter 10000 links to once its container is printed. False when the object or its
// description cannot be made.
bool runObject(int32_t type)
{
	fakehost::Document document;
	std::shared_ptr<fakehost::BaseObject> box = fakehost::makeObject(fakehost::OBJECT_POLYGON, "Box");
	for(int i = 0; i < 8; ++i)
		box->points.push_back({ i & 1 ? 40.0 : -40.0, i & 2 ? 40.0 : -40.0, i & 4 ? 40.0 : -40.0 });
	box->polygons = { { 0, 1, 3, 2 }, { 4, 6, 7, 5 }, { 0, 4, 5, 1 }, { 2, 3, 7, 6 }, { 0, 2, 6, 4 }, { 1, 5, 7, 3 } };
	document.addObject(box);
	std::shared_ptr<fakehost::BaseObject> made = fakehost::makePluginObject(type);
	std::cout << "Object " << type << ": " << (made ? "created" : "not created") << std::endl;
	if(!made)
		return false;
	fakehost::BaseObject* object = document.addObject(made);
	std::cout << object->data.describe(1);
	fakehost::Description description;
	const bool described = fakehost::describeObject(*object, description);
	std::cout << "Description: " << (described ? std::to_string(description.elements.size()) + " elements" : "failed") << std::endl;
	for(const fakehost::Description::Element& e : description.elements)
		if(!fakehost::isObjectParameterEnabled(*object, e.id))
			std::cout << "  disabled " << e.id << std::endl;
	object->data.set(10000, fakehost::linkTo(box.get()));
	object->localMatrix.off = { 100, 0, 0 };
	for(int32_t flags : { fakehost::BUILDFLAGS_EXTERNALRENDERER, fakehost::BUILDFLAGS_INTERNALRENDERER })
	{
		fakehost::evaluateDocument(document, nullptr, false, false, true, flags);
		std::cout << "Virtual objects (build " << flags << "): " << (object->cache ? object->cache->name : std::string("none")) << std::endl;
	}
	fakehost::Vector centre, radius;
	fakehost::boundingBox(document, *object, centre, radius);
	std::cout << "Size: centre " << centre.x << " " << centre.y << " " << centre.z << ", radius " << radius.x << " " << radius.y << " " << radius.z
			  << std::endl;
	fakehost::View view(&document);
	fakehost::DrawHelp help;
	const bool drawn = fakehost::drawObject(*object, fakehost::DRAWPASS_OBJECT, view, help);
	std::cout << "Drawn: " << view.lines.size() << " lines, " << view.polygons.size() << " polygons, " << view.objects.size() << " objects" << std::endl;
	return described && drawn;
}

// The fixture's bounds: the host's largest picture side, and a row of spheres that still fits in
// memory with every sphere's exported mesh.
constexpr long long MAX_IMAGE_SIDE = 65536;
constexpr long long MAX_SPHERES = 10000;

// What --command runs on.
struct CommandFixture
{
	int32_t id = 0;
	int spheres = 1;
	int64_t width = 0, height = 0;
	std::vector<std::pair<int32_t, std::string>> settings;
	std::string documentFile;
	std::vector<std::string> typed;
	bool room = false;
	std::string roomMaterial; // the left wall's material file
	std::string scene; // a host scene file instead of the spheres
	bool sizeGiven = false;
	int previewPictures = 0;
	std::string previewPath;
	int32_t previewHalt = 64;
};

// The setting's value: f:PATH a file name, a text with '.' a real, else an integer.
fakehost::Value settingValue(const std::string& text)
{
	if(text.rfind("f:", 0) == 0)
		return fakehost::Filename{ text.substr(2) };
	if(text.rfind("v:", 0) == 0)
	{
		fakehost::Vector v;
		char* end = nullptr;
		v.x = std::strtod(text.c_str() + 2, &end);
		if(*end == ',')
			v.y = std::strtod(end + 1, &end);
		if(*end == ',')
			v.z = std::strtod(end + 1, &end);
		return v;
	}
	if(text.find('.') != std::string::npos)
		return std::strtod(text.c_str(), nullptr);
	return (int64_t)std::strtoll(text.c_str(), nullptr, 10);
}

// The realtime preview's dialog: its area, halt point and start and stop buttons.
constexpr int32_t PREVIEW_AREA = 6041, PREVIEW_START = 6042, PREVIEW_STOP = 6044, PREVIEW_HALT = 6045;

// The preview the command opened, run on the document until its area has shown the pictures
// and the picture no longer changes; what it shows then is saved as PNG. False when there is no such dialog, a picture does not
// come within minutes or the file cannot be written.
bool runPreview(const CommandFixture& f, fakehost::Document& document)
{
	fakehost::AsyncDialog* dialog = fakehost::findOpenDialog(f.id);
	fakehost::LiveUserArea* area = dialog ? fakehost::attachedUserArea(*dialog, PREVIEW_AREA) : nullptr;
	if(!area)
	{
		std::cout << "Preview: no preview dialog" << std::endl;
		return false;
	}
	fakehost::setActiveDocument(&document);
	area->setSize(f.width > 0 ? (int32_t)f.width : 32, f.height > 0 ? (int32_t)f.height : 24);
	dialog->userSetInt(PREVIEW_HALT, f.previewHalt);
	bool shown = dialog->userClick(PREVIEW_START);
	// The host's clock steps one poll interval a turn of its loop.
	fakehost::HostState& host = fakehost::state();
	if(!host.fixedTimer)
		host.fixedTimer = fakehost::timerMilliseconds();
	const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(5);
	// Until the pictures have come and the last ones repeat the one before: the render stands
	// at its halt point. The host's clock runs far ahead of the real one, so on a loaded machine
	// the render's threads may get no processor time between two pictures and show the same
	// samples twice well before the halt point: the picture must also have stayed the same for
	// a while of real time, in which a running render adds samples.
	constexpr auto SETTLE_TIME = std::chrono::seconds(1);
	std::vector<uint8_t> last;
	auto last_changed = std::chrono::steady_clock::now();
	bool settled = false;
	int seen = area->drawMessages;
	while(shown && !(settled && area->drawMessages >= f.previewPictures))
	{
		const auto now = std::chrono::steady_clock::now();
		if(now > limit)
			shown = false;
		*host.fixedTimer += 16;
		fakehost::runUserAreaTimers();
		fakehost::processSpecialEvents();
		if(area->drawMessages != seen)
		{
			seen = area->drawMessages;
			if(area->screen().pixels != last)
			{
				last = area->screen().pixels;
				last_changed = now;
				settled = false;
			}
			else
				settled = now - last_changed >= SETTLE_TIME;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	std::cout << "Preview: " << area->drawMessages << " pictures, " << area->timerCalls << " polls" << std::endl;
	bool saved = false;
	if(shown)
	{
		const fakehost::Bitmap& screen = area->screen();
		try
		{
			PNGCodec::writePixels(screen.pixels.data(), (uint32_t)screen.width, (uint32_t)screen.height, 3, f.previewPath);
			saved = true;
		}
		catch(...)
		{
			std::cout << "Preview: cannot write '" << f.previewPath << "'" << std::endl;
		}
	}
	dialog->userClick(PREVIEW_STOP);
	fakehost::destroyUserArea(*area);
	dialog->close();
	fakehost::setActiveDocument(nullptr);
	return shown && saved;
}

// Runs the command on the fixture document and prints what the host recorded of it. False when
// there is no such command or it fails.
bool runCommand(const CommandFixture& f)
{
	fakehost::CommandData* command = fakehost::findCommand(f.id);
	if(!command)
	{
		std::cout << "Command " << f.id << ": none" << std::endl;
		return false;
	}
	fakehost::Document document;
	if(!f.documentFile.empty())
	{
		const std::filesystem::path file(f.documentFile);
		document.path = file.parent_path().string();
		document.fileName = file.filename().string();
	}
	document.renderData.resize(1);
	if(f.width > 0)
		document.renderData[0].data.set(fakehost::RDATA_XRES, f.width);
	if(f.height > 0)
		document.renderData[0].data.set(fakehost::RDATA_YRES, f.height);
	if(fakehost::VideoPost* effect = fakehost::addVideoPost(document, document.renderData[0], 1020896))
		for(const auto& s : f.settings)
			effect->data.set(s.first, settingValue(s.second));
	if(f.room && !room::build(document, f.roomMaterial))
	{
		std::cout << "Room: the plug-in's material cannot be made" << std::endl;
		return false;
	}
	if(!f.scene.empty())
	{
		try
		{
			const scenefile::SceneFileSettings loaded = scenefile::load(f.scene, document);
			if(!f.sizeGiven)
			{
				document.renderData[0].data.set(fakehost::RDATA_XRES, loaded.width);
				document.renderData[0].data.set(fakehost::RDATA_YRES, loaded.height);
			}
			else
			{
				document.renderData[0].data.set(fakehost::RDATA_XRES, f.width);
				document.renderData[0].data.set(fakehost::RDATA_YRES, f.height);
			}
		}
		catch(std::runtime_error& e)
		{
			std::cout << "Scene: " << e.what() << std::endl;
			return false;
		}
	}
	// Spheres of radius 1 m in a row, 4 m in front of the view camera at the origin.
	for(int i = 0; i < (f.room || !f.scene.empty() ? 0 : f.spheres); ++i)
	{
		std::shared_ptr<fakehost::BaseObject> sphere = fakehost::makeObject(fakehost::OBJECT_SPHERE, "Sphere " + std::to_string(i));
		sphere->data.set(1110, 100.0);
		sphere->localMatrix.off = { (i - (f.spheres - 1) / 2.0) * 250.0, 0, 400 };
		document.addObject(sphere);
	}
	for(const std::string& text : f.typed)
		fakehost::dialogUserScript().push_back({ 1, false, text });
	const bool done = command->execute(document);
	std::cout << "Command " << f.id << ": " << (done ? "true" : "false") << std::endl;
	for(const fakehost::DialogRecord& d : fakehost::dialogRecords())
	{
		std::cout << "Dialog \"" << d.title << "\": " << d.ticks << " ticks, " << d.closeRefusals << " close requests declined" << std::endl;
		if(!d.tickTexts.empty())
			for(const auto& t : d.tickTexts.back())
				std::cout << "  text " << t.first << ": " << t.second << std::endl;
	}
	for(const std::string& e : fakehost::interfaceEvents())
		std::cout << "Interface: " << e << std::endl;
	if(done && f.previewPictures > 0 && !runPreview(f, document))
		return false;
	return done;
}

// The render-settings video post's type.
constexpr int32_t RENDER_SETTINGS_TYPE = 1020896;
// Render-settings parameters the fixture sets: background (sun and sky, none), halt, threads, GPU,
// the saved images.
constexpr int32_t RS_BACKGROUND = 1368, RS_BACKGROUND_SUN_SKY = 1364, RS_BACKGROUND_NONE = 1379, RS_HALT_SPP = 1382, RS_AUTO_THREADS = 1383,
				  RS_NUM_THREADS = 1357, RS_GPU = 1435, RS_SAVE_VLI = 1333, RS_SAVE_PNG = 1437;

// The material preview: a material of the plug-in in its own document, previewed in the host's
// preview document at the --size, the picture saved as PNG.
struct MaterialPreviewOptions
{
	std::string path;
	long long materialType = 0; // 0: the new material's own type
	std::vector<std::pair<int32_t, std::string>> settings;
	bool quick = false; // the editor's quick preview
};

// The host's steps for a preview: the document's set-up, the scene, the picture. Prints each
// answer, the render settings' halt point, the mean colour of the picture's middle; false when a
// step fails or the picture cannot be written.
bool runMaterialPreview(const MaterialPreviewOptions& options, int32_t width, int32_t height)
{
	fakehost::Document source;
	fakehost::Material* material = source.createMaterial(room::PLUGIN_MATERIAL, "Preview material");
	if(!material)
	{
		std::cout << "Material preview: the plug-in's material cannot be made" << std::endl;
		return false;
	}
	if(options.materialType != 0)
		material->data.set(6024, (int64_t)options.materialType);
	material->object->message(*material, 20, nullptr); // the type's channel toggles
	for(const auto& s : options.settings)
		fakehost::setMaterialParameter(*material, s.first, settingValue(s.second));
	std::unique_ptr<fakehost::Document> preview = fakehost::makeMaterialPreviewDocument();
	const auto send = [&](int32_t id, void* data) { return material->object->message(*material, id, data); };

	int32_t parameter = 0;
	send(fakehost::MSG_PREVIEW_PARAMETER_ID, &parameter);
	std::cout << "Preview parameter: " << parameter << std::endl;
	const bool set_up = send(fakehost::MSG_PREVIEW_SET_UP_DOCUMENT, preview.get());
	std::cout << "Preview set-up: " << (set_up ? "true" : "false") << std::endl;
	fakehost::PreviewScene scene;
	scene.document = preview.get();
	scene.sourceDocument = &source;
	const bool prepared = send(fakehost::MSG_PREVIEW_PREPARE_SCENE, &scene);
	std::cout << "Preview scene: " << (prepared ? "true" : "false") << (scene.scenePrepared ? ", prepared" : "") << std::endl;
	if(const fakehost::RenderData* rd = preview->getActiveRenderData())
		for(const fakehost::VideoPost& vp : rd->videoPosts)
			if(vp.type == RENDER_SETTINGS_TYPE)
				std::cout << "Preview halt samples per pixel: " << vp.data.getReal(RS_HALT_SPP) << std::endl;
	if(!set_up || !prepared)
		return false;

	fakehost::Bitmap bitmap;
	bitmap.init(width, height);
	fakehost::PreviewImage image;
	image.document = preview.get();
	image.bitmap = &bitmap;
	image.preview = options.quick;
	const bool rendered = send(fakehost::MSG_PREVIEW_RENDER_IMAGE, &image);
	std::cout << "Preview image: " << (rendered ? "true" : "false") << ", result " << image.result << std::endl;
	for(const fakehost::PreviewRenderRecord& r : fakehost::previewRenders())
		std::cout << "Preview render: engine " << r.engine << ", " << r.width << "x" << r.height << ", flags " << r.flags << ", result " << r.result
				  << std::endl;
	double sum[3] = { 0, 0, 0 };
	int n = 0;
	for(int32_t y = height * 3 / 8; y < height * 5 / 8; ++y)
		for(int32_t x = width * 3 / 8; x < width * 5 / 8; ++x, ++n)
			for(int c = 0; c < 3; ++c)
				sum[c] += bitmap.pixels[((size_t)y * bitmap.width + x) * 3 + c];
	if(n > 0)
		std::cout << "Preview colour: " << sum[0] / n << " " << sum[1] / n << " " << sum[2] / n << std::endl;
	if(!rendered)
		return false;
	try
	{
		PNGCodec::writePixels(bitmap.pixels.data(), (uint32_t)bitmap.width, (uint32_t)bitmap.height, 3, options.path);
	}
	catch(...)
	{
		std::cout << "Material preview: cannot write '" << options.path << "'" << std::endl;
		return false;
	}
	std::cout << "Saved " << options.path << std::endl;
	return true;
}

struct RenderOptions
{
	std::string path;
	int32_t width = 32;
	int32_t height = 24;
	long long flags = fakehost::RENDERFLAG_PICTURE_VIEWER;
	double haltSpp = 4;
	bool haltGiven = false; // --halt-spp was given
	bool gpu = false;
	std::vector<std::pair<int32_t, std::string>> settings;
	PictureViewerScript script;
	bool room = false;
	std::string roomMaterial; // the left wall's material file
	long long materialType = 0; // the sphere's plug-in material type (parameter 6024); 0: no material
	std::string scene; // a host scene file instead of the sphere
	bool sizeGiven = false;
	std::string exportPath; // the document written as a scene file through the plug-in's saver
	faults::Options faults;
};

// Writes the document through the plug-in's scene saver; false (with a line saying why) when it fails.
bool exportScene(fakehost::Document& document, const std::string& path)
{
	const int32_t result = fakehost::exportDocument(document, "Veltra Scene File (*.vls)", path, fakehost::SCENEFILTER_OBJECTS | fakehost::SCENEFILTER_MATERIALS);
	std::cout << "Export " << path << ": " << result << std::endl;
	return result == fakehost::FILEERROR_NONE;
}

// A sphere 4 m in front of the editor camera under the sun and sky (or the closed room, lit by its
// lamp), rendered through the video post; the output buffer is saved as PNG. False when anything
// fails.
bool runRender(RenderOptions& options)
{
	fakehost::Document document;
	document.renderData.resize(1);
	fakehost::VideoPost* effect = fakehost::addVideoPost(document, document.renderData[0], RENDER_SETTINGS_TYPE);
	if(!effect)
	{
		std::cout << "Render: no render-settings video post" << std::endl;
		return false;
	}
	fakehost::Container& q = effect->data;
	if(options.scene.empty())
	{
		// The fixtures' own settings. The closed room is lit by its own lamp only.
		q.set(RS_BACKGROUND, (int64_t)(options.room ? RS_BACKGROUND_NONE : RS_BACKGROUND_SUN_SKY));
		q.set(RS_HALT_SPP, options.haltSpp);
		q.setBool(RS_AUTO_THREADS, false);
		q.set(RS_NUM_THREADS, (int64_t)2);
		q.setBool(RS_GPU, options.gpu);
		q.setBool(RS_SAVE_VLI, false);
		q.setBool(RS_SAVE_PNG, false);
	}
	else
	{
		try
		{
			const scenefile::SceneFileSettings loaded = scenefile::load(options.scene, document);
			if(!options.sizeGiven)
			{
				options.width = (int32_t)loaded.width;
				options.height = (int32_t)loaded.height;
			}
		}
		catch(std::runtime_error& e)
		{
			std::cout << "Scene: " << e.what() << std::endl;
			return false;
		}
		// A document file starts from the plug-in's defaults, as a document the user made in the
		// host does: only what the file sets and what the command line asks for differ.
		if(options.haltGiven)
			q.set(RS_HALT_SPP, options.haltSpp);
		if(options.gpu)
			q.setBool(RS_GPU, true);
	}
	// The scene saver takes the picture's size from the render data.
	if(!options.scene.empty() || !options.exportPath.empty())
	{
		document.renderData[0].data.set(fakehost::RDATA_XRES, (int64_t)options.width);
		document.renderData[0].data.set(fakehost::RDATA_YRES, (int64_t)options.height);
	}
	for(const auto& s : options.settings)
		q.set(s.first, settingValue(s.second));
	if(!options.scene.empty())
	{
		// The scene file made the document.
	}
	else if(options.room)
	{
		if(!room::build(document, options.roomMaterial))
		{
			std::cout << "Room: the plug-in's material cannot be made" << std::endl;
			return false;
		}
	}
	else
	{
		std::shared_ptr<fakehost::BaseObject> sphere = fakehost::makeObject(fakehost::OBJECT_SPHERE, "Ball");
		sphere->localMatrix.off = { 0, 0, 400 };
		document.addObject(sphere);
		if(options.materialType != 0 || !options.faults.texture.empty() || !options.faults.materialFile.empty())
		{
			fakehost::Material* material = document.createMaterial(room::PLUGIN_MATERIAL, "Ball material");
			if(!material)
			{
				std::cout << "Render: the plug-in's material cannot be made" << std::endl;
				return false;
			}
			if(options.materialType != 0)
				material->data.set(6024, options.materialType);
			faults::applyToMaterial(*material, options.faults);
			sphere->addTag(fakehost::TAG_TEXTURE)->material = material;
		}
	}
	faults::addObjects(document, options.faults);
	if(!options.exportPath.empty() && !exportScene(document, options.exportPath))
		return false;
	if(options.path.empty())
		return true;

	fakehost::RenderContext context;
	context.outputSize = std::make_pair(options.width, options.height);
	fakehost::RenderRequest request;
	request.renderFlags = (uint32_t)options.flags;
	// The document's current frame, as the host renders into the picture viewer.
	request.firstFrame = request.lastFrame = fakehost::frameOfTime(document.time, document.fps);
	if(!options.script.empty())
		request.onMainThread = [&] { options.script.duringRender(document, context); };
	fakehost::RenderOutput output;
	const fakehost::RenderResult result = fakehost::renderDocument(document, request, context, output);
	options.script.afterRender(document, context);
	for(const fakehost::VideoPostCallRecord& c : result.calls)
		std::cout << "Call " << c.kind << (c.open ? " open" : " close") << " frame " << c.frame << ": " << c.result << std::endl;
	for(const std::string& text : context.statusTexts())
		if(text.rfind("Rendering: ", 0) != 0)
			std::cout << "Status: " << text << std::endl;
	std::cout << "Render result: " << result.renderResult << std::endl;
	if(!result.found || result.renderResult != 0 || !output.rgba || !options.script.succeeded())
		return false;
	try
	{
		PNGCodec::writePixels(output.rgba->pixels.data(), (uint32_t)output.rgba->width, (uint32_t)output.rgba->height, (uint32_t)output.rgba->channels,
			options.path);
	}
	catch(...)
	{
		std::cout << "Render: cannot write '" << options.path << "'" << std::endl;
		return false;
	}
	std::cout << "Saved " << options.path << std::endl;
	return true;
}

} // namespace

int main(int argc, char** argv)
{
	fakehost::HostState& host = fakehost::state();
	std::vector<int32_t> messages;
	bool print_menus = false;
	int32_t material_type = 0;
	int32_t tag_type = 0;
	int32_t object_type = 0;
	int32_t shader_type = 0;
	std::string document_path;
	bool print_preferences = false;
	std::string prefs_path;
	struct PreferenceSetting
	{
		int32_t page;
		int32_t id;
		std::string path;
	};
	std::vector<PreferenceSetting> preference_settings;
	std::string plugin_path;
	CommandFixture command;
	RenderOptions render;
	std::vector<std::string> picture_viewer_steps;
	CustomGuiOptions custom_gui;
	MaterialPreviewOptions material_preview;
	for(int i = 1; i < argc; ++i)
	{
		const std::string arg = argv[i];
		if(arg == "--material-preview" && i + 1 < argc)
		{
			material_preview.path = argv[++i];
			continue;
		}
		if(arg == "--quick-preview")
		{
			material_preview.quick = true;
			continue;
		}
		// --size W H, or --size WxH: the fixture's image size for --command and --render.
		if(arg == "--size" && i + 1 < argc)
		{
			const std::string v = argv[i + 1];
			const size_t x = v.find('x');
			long long w = 0, h = 0;
			int used = 1;
			bool ok;
			if(x != std::string::npos)
				ok = parseInt(v.substr(0, x).c_str(), w) && parseInt(v.substr(x + 1).c_str(), h);
			else
			{
				ok = i + 2 < argc && parseInt(argv[i + 1], w) && parseInt(argv[i + 2], h);
				used = 2;
			}
			if(!ok || w <= 0 || h <= 0)
			{
				usage();
				return 2;
			}
			// The host's pictures are at most 65536 pixels a side.
			if(w > MAX_IMAGE_SIDE || h > MAX_IMAGE_SIDE)
			{
				std::cerr << "c4dsim: --size " << w << "x" << h << " is larger than the host's " << MAX_IMAGE_SIDE << " pixels a side\n";
				return 2;
			}
			command.width = w;
			command.height = h;
			render.width = (int32_t)w;
			render.height = (int32_t)h;
			command.sizeGiven = render.sizeGiven = true;
			i += used;
			continue;
		}
		if((arg == "--render-setting" || arg == "--material-setting" || arg == "--document-file" || arg == "--type") && i + 1 < argc)
		{
			const std::string value = argv[++i];
			if(arg == "--document-file")
				command.documentFile = value;
			else if(arg == "--type")
				command.typed.push_back(value);
			else
			{
				const size_t eq = value.find('=');
				long long id = 0;
				if(eq == std::string::npos || !parseInt(value.substr(0, eq).c_str(), id))
				{
					usage();
					return 2;
				}
				(arg == "--material-setting" ? material_preview.settings : command.settings).push_back({ (int32_t)id, value.substr(eq + 1) });
			}
			continue;
		}
		if(arg == "--render" || arg == "--halt-spp")
		{
			if(i + 1 >= argc)
			{
				usage();
				return 2;
			}
			const std::string v = argv[++i];
			char* end = nullptr;
			if(arg == "--render")
				render.path = v;
			else
			{
				render.haltSpp = std::strtod(v.c_str(), &end);
				render.haltGiven = true;
				if(end == v.c_str() || *end != 0)
				{
					usage();
					return 2;
				}
			}
			continue;
		}
		if((arg == "--picture-viewer" || arg == "--file-answer") && i + 1 < argc)
		{
			if(arg == "--picture-viewer")
				picture_viewer_steps.push_back(argv[++i]);
			else
				host.fileDialogAnswers.push_back(std::string(argv[++i]));
			continue;
		}
		if(arg == "--custom-gui")
		{
			long long id = 0, w = 0, h = 0;
			if(i + 4 >= argc || !parseInt(argv[i + 1], id) || !parseInt(argv[i + 2], w) || !parseInt(argv[i + 3], h) || w <= 0 || h < 0 ||
				w > 4096 || h > 4096)
			{
				usage();
				return 2;
			}
			custom_gui = { (int32_t)id, (int32_t)w, (int32_t)h, argv[i + 4] };
			i += 4;
			continue;
		}
		if(arg == "--preview")
		{
			long long n = 0;
			if(i + 2 >= argc || !parseInt(argv[i + 1], n) || n <= 0)
			{
				usage();
				return 2;
			}
			command.previewPictures = (int)n;
			command.previewPath = argv[i + 2];
			i += 2;
			continue;
		}
		if(arg == "--gpu")
		{
			render.gpu = true;
			continue;
		}
		if(arg == "--room")
		{
			render.room = true;
			command.room = true;
			continue;
		}
		if((arg == "--broken" || arg == "--texture" || arg == "--material-file" || arg == "--throw") && i + 1 < argc)
		{
			const std::string value = argv[++i];
			if(arg == "--throw")
				host.throwingCalls.insert(value);
			else if(arg == "--texture")
				render.faults.texture = value;
			else if(arg == "--material-file")
				render.faults.materialFile = value;
			else if(faults::knownObject(value))
				render.faults.objects.push_back(value);
			else
			{
				usage();
				return 2;
			}
			continue;
		}
		if(arg == "--room-material" && i + 1 < argc)
		{
			render.roomMaterial = command.roomMaterial = argv[++i];
			continue;
		}
		if((arg == "--scene" || arg == "--export") && i + 1 < argc)
		{
			(arg == "--scene" ? render.scene : render.exportPath) = argv[++i];
			command.scene = render.scene;
			continue;
		}
		if(arg == "--material-type")
		{
			if(i + 1 >= argc || !parseInt(argv[i + 1], render.materialType))
			{
				usage();
				return 2;
			}
			++i;
			continue;
		}
		if(arg == "--render-flags")
		{
			if(i + 1 >= argc || !parseInt(argv[i + 1], render.flags))
			{
				usage();
				return 2;
			}
			++i;
			continue;
		}
		if(arg == "--prefs" || arg == "--save-document" || arg == "--set-preference")
		{
			const int count = arg == "--set-preference" ? 3 : 1;
			long long page = 0, id = 0;
			if(i + count >= argc || (count == 3 && (!parseInt(argv[i + 1], page) || !parseInt(argv[i + 2], id))))
			{
				std::cerr << "c4dsim: " << arg << (count == 1 ? " needs a file\n" : " needs a page id, a value id and a path\n");
				return 2;
			}
			if(arg == "--prefs")
				prefs_path = argv[i + 1];
			else if(count == 1)
				document_path = argv[i + 1];
			else
				preference_settings.push_back({ (int32_t)page, (int32_t)id, argv[i + 3] });
			i += count;
			continue;
		}
		long long value = 0;
		const bool has_value = (arg == "--reject" || arg == "--reject-id" || arg == "--app-type" || arg == "--message" ||
			arg == "--drop-string" || arg == "--material" || arg == "--tag" || arg == "--timer" || arg == "--shader" ||
			arg == "--object" || arg == "--command" || arg == "--spheres");
		if(has_value && (i + 1 >= argc || !parseInt(argv[i + 1], value)))
		{
			std::cerr << "c4dsim: " << arg << " needs a number\n";
			return 2;
		}
		if(arg == "--reject")
			host.rejectAttempts.insert((int)value);
		else if(arg == "--reject-id")
			host.rejectIds.insert((int32_t)value);
		else if(arg == "--app-type")
			host.applicationType = (int32_t)value;
		else if(arg == "--message")
			messages.push_back((int32_t)value);
		else if(arg == "--drop-string")
			host.droppedStrings.insert((int32_t)value);
		else if(arg == "--empty-strings")
			host.emptyStringTable = true;
		else if(arg == "--timer")
			host.fixedTimer = (uint32_t)value;
		else if(arg == "--menus")
			print_menus = true;
		else if(arg == "--material")
			material_type = (int32_t)value;
		else if(arg == "--tag")
			tag_type = (int32_t)value;
		else if(arg == "--object")
			object_type = (int32_t)value;
		else if(arg == "--shader")
			shader_type = (int32_t)value;
		else if(arg == "--command" || arg == "--spheres")
		{
			long long n = 0;
			if(!parseInt(argv[i + 1], n))
			{
				usage();
				return 2;
			}
			if(arg == "--spheres" && (n < 0 || n > MAX_SPHERES))
			{
				std::cerr << "c4dsim: --spheres " << n << " is not a number of spheres from 0 to " << MAX_SPHERES << "\n";
				return 2;
			}
			(arg == "--command" ? command.id : command.spheres) = (int32_t)n;
		}
		else if(arg == "--print-preferences")
			print_preferences = true;
		else if(!arg.empty() && arg[0] == '-')
		{
			usage();
			return 2;
		}
		else if(plugin_path.empty())
			plugin_path = arg;
		else
		{
			usage();
			return 2;
		}
		if(has_value)
			++i;
	}
	if(plugin_path.empty())
	{
		usage();
		return 2;
	}
	if(messages.empty())
		messages.push_back(1001188);
	if(!render.script.parse(picture_viewer_steps))
		return 2;
	render.settings = command.settings;
	command.previewHalt = (int32_t)render.haltSpp;

	// The path named on the command line, made absolute; the host never searches for a plug-in.
	std::error_code ec;
	const std::string absolute = std::filesystem::absolute(plugin_path, ec).lexically_normal().string();
	std::string error;
	std::unique_ptr<fakehost::Plugin> plugin = fakehost::Plugin::load(absolute, error);
	if(!plugin)
	{
		std::cerr << "c4dsim: cannot load plug-in: " << error << "\n";
		return 2;
	}

	if(!prefs_path.empty() && !fakehost::loadWorldPreferences(prefs_path))
	{
		std::cerr << "c4dsim: cannot read the preferences file '" << prefs_path << "'\n";
		return 2;
	}

	host.echoConsole = true;
	// The answers are printed after the calls: what the plug-in writes to the console during one
	// comes first.
	const int32_t resources = plugin->message(1);
	std::cout << "Message 1: " << resources << std::endl;
	const bool started = plugin->start();
	std::cout << "PluginStart: " << (started ? "true" : "false") << std::endl;
	std::cout << "Registrations: " << host.registrations.size() << std::endl;
	for(size_t i = 0; i < host.registrations.size(); ++i)
		std::cout << "  " << (i + 1) << ": " << host.registrations[i].describe() << std::endl;
	for(const std::vector<int64_t>& library : host.libraries)
		std::cout << "Library " << library[0] << ", version " << library[1] << ", size " << library[2] << std::endl;
	std::cout << "Preview scenes: " << host.previewScenes.size() << std::endl;
	for(const auto& scene : host.previewScenes)
		std::cout << "  " << scene.first << ": " << scene.second << std::endl;
	bool run_failed = false;
	if(started)
	{
		for(int32_t id : messages)
		{
			const int32_t answer = plugin->message(id);
			std::cout << "Message " << id << ": " << answer << std::endl;
		}
		if(material_type != 0)
			run_failed = !runMaterial(material_type, document_path);
		if(tag_type != 0 && !runTag(tag_type))
			run_failed = true;
		if(object_type != 0 && !runObject(object_type))
			run_failed = true;
		if(shader_type != 0 && !runShader(shader_type))
			run_failed = true;
		if((!render.path.empty() || !render.exportPath.empty()) && !runRender(render))
			run_failed = true;
		if(!material_preview.path.empty())
		{
			material_preview.materialType = render.materialType;
			if(!runMaterialPreview(material_preview, render.width, render.height))
				run_failed = true;
		}
		for(const PreferenceSetting& p : preference_settings)
		{
			fakehost::PreferencePage* page = fakehost::preferencePage(p.page);
			int64_t flags = 0;
			const bool set = page && page->setParameter(p.id, fakehost::Filename{ p.path }, flags);
			std::cout << "Set preference " << p.page << "/" << p.id << ": " << (set ? "true" : "false") << std::endl;
		}
		if(custom_gui.id != 0 && !runCustomGui(custom_gui))
			run_failed = true;
		if(command.id != 0 && !runCommand(command))
			run_failed = true;
		fakehost::processSpecialEvents();
	}
	for(const std::string& text : host.messageBoxes)
		std::cout << "Message box: " << text << std::endl;
	if(print_preferences)
	{
		std::cout << "Interface refreshes: " << host.interfaceRefreshes << std::endl;
		std::cout << "World preferences:\n" << host.world.describe(1);
	}
	if(print_menus)
		for(const auto& menu : host.menus)
			std::cout << "Menu " << menu.first << ":\n" << menu.second.describe(1);
	plugin->end();
	std::cout << "PluginEnd" << std::endl;
	plugin.reset();
	if(!prefs_path.empty() && !fakehost::saveWorldPreferences(prefs_path))
	{
		std::cerr << "c4dsim: cannot write the preferences file '" << prefs_path << "'\n";
		return 2;
	}
	return started && !run_failed ? 0 : 1;
}
