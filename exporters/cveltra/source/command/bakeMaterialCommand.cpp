/*
 * Bakes the shaders linked to a material's channels into JPG files and puts bitmap shaders in
 * their place, on clones of the object and material. The command finds the selected texture tag
 * and opens a modal dialog for channels, path and size. Its bake button makes the clones in one
 * undo step, finds or generates a UVW tag and starts a thread, which bakes channel by channel
 * through a temporary standard material and records the files written. The dialog's timer waits
 * for the thread to end before it swaps the shaders. enabled() has to run before execute(), which
 * uses the pointers it stored.
 */
#include "exporters/cveltra/source/command/bakeMaterialCommand.h"

#include "exporters/cveltra/fakehost/HostImages.h"
#include "exporters/cveltra/fakehost/HostUndo.h"
#include "exporters/cveltra/fakehost/ObjectPlugins.h"
#include "exporters/cveltra/fakehost/ObjectUndo.h"
#include "exporters/cveltra/fakehost/Selection.h"
#include "exporters/cveltra/fakehost/ShaderData.h"
#include "exporters/cveltra/fakehost/TextureBake.h"
#include "exporters/cveltra/source/ChannelParamIds.h"
#include "exporters/cveltra/source/HostHelpers.h"
#include "exporters/cveltra/source/PluginStart.h"
#include "exporters/cveltra/source/command/bakeUVWTagCommand.h"
#include "exporters/cveltra/source/command/createInstancesCommand.h"
#include "exporters/cveltra/source/shader/vslshader.h"

#include <algorithm>
#include <filesystem>
#include <set>

// The table is indexed by BakeChannelIndex, so a row's place has to match its index. Check boxes,
// settings and file names are all taken from it. The flag at the end of a row saves the channel in
// grey; albedo and emission keep their colours.
const std::array<BakeChannel, BAKE_CHANNEL_COUNT>& bakeChannels()
{
	static const std::array<BakeChannel, BAKE_CHANNEL_COUNT> channels = { {
		{ "Albedo", 10002, 80002, 6118, 6003, "_albedo.jpg", false },
		{ "Sigma", 10007, 80003, 6205, 6009, "_sigma.jpg", true },
		{ "Exponent", 10006, 80004, 6200, 6008, "_exponent.jpg", true },
		{ "Bump", 10004, 80005, 6069, 6005, "_bump.jpg", true },
		{ "Displacement", 10005, 80006, 6074, 6006, "_displacement.jpg", true },
		{ "Emission", 10003, 80007, 6064, 6007, "_emission.jpg", false },
		{ "Blend", 10008, 80008, 6052, 6002, "_alpha.jpg", true },
	} };
	return channels;
}

// The order of baking, which differs from the table's. The thread and the later shader swap both
// follow it.
const std::array<BakeChannelIndex, BAKE_CHANNEL_COUNT>& bakeOrder()
{
	static const std::array<BakeChannelIndex, BAKE_CHANNEL_COUNT> order = { BAKE_ALBEDO, BAKE_EXPONENT, BAKE_BLEND, BAKE_EMISSION, BAKE_BUMP,
		BAKE_DISPLACEMENT, BAKE_SIGMA };
	return order;
}

// The suffix goes after the whole file name, extension included: "out/wood" gives
// "out/wood_albedo.jpg" and "out/wood.png" gives "out/wood.png_albedo.jpg".
std::string bakedChannelPath(const std::string& output_path, const char* suffix)
{
	const std::filesystem::path path(output_path);
	return (path.parent_path() / (path.filename().string() + suffix)).string();
}

namespace
{

// Searches depth first, a shader before its children, and returns the first match. The pointer is
// borrowed from the list, which keeps ownership.
fakehost::Shader* findByMarker(const std::vector<std::shared_ptr<fakehost::Shader>>& list, uint64_t marker)
{
	for(const std::shared_ptr<fakehost::Shader>& s : list)
	{
		if(s->marker == marker)
			return s.get();
		if(fakehost::Shader* below = findByMarker(s->children, marker))
			return below;
	}
	return nullptr;
}


// Takes the shader out of its list and the material's host links, freeing it.
void removeShader(fakehost::Material& material, fakehost::Shader* shader)
{
	// The links go first, since they hold plain pointers that would dangle once the shader is
	// freed. erase() returns the next entry, so the loop header has no step of its own.
	for(auto it = material.links.begin(); it != material.links.end();)
		it = it->second == shader ? material.links.erase(it) : std::next(it);
	// A nested shader sits in its parent's list, which siblings points to. Without one, the shader
	// is in the material's top list.
	auto& list = shader->siblings ? *shader->siblings : material.shaders;
	list.erase(std::remove_if(list.begin(), list.end(), [shader](const std::shared_ptr<fakehost::Shader>& s) { return s.get() == shader; }), list.end());
}

// Check boxes the material type leaves unavailable.
std::set<size_t> unavailableChannels(int64_t material_type)
{
	// The result holds indices into bakeChannels(). A specular material, for example, loses
	// albedo, exponent and sigma and keeps bump, displacement, emission and blend.
	switch(material_type)
	{
	case MATERIAL_DIFFUSE:
	case MATERIAL_DIFFUSE_TRANSMITTER: return { BAKE_EXPONENT, BAKE_SIGMA };
	case MATERIAL_OREN_NAYAR: return { BAKE_EXPONENT };
	case MATERIAL_PHONG: return { BAKE_SIGMA };
	case MATERIAL_SPECULAR: return { BAKE_ALBEDO, BAKE_EXPONENT, BAKE_SIGMA };
	// Only the blend channel stays available for these two.
	case MATERIAL_BLEND:
	case MATERIAL_NULL: return { BAKE_ALBEDO, BAKE_EMISSION, BAKE_BUMP, BAKE_DISPLACEMENT, BAKE_EXPONENT, BAKE_SIGMA };
	case MATERIAL_GLOSSY_TRANSPARENT: return { BAKE_ALBEDO, BAKE_SIGMA };
	default: return {};
	}
}

constexpr int32_t UVW_PROJECTION = 6;
constexpr int32_t LAYOUT_LEFT = 1;
constexpr int32_t LAYOUT_CENTRE = 0;

} // namespace

fakehost::Shader* materialLinkedShader(const fakehost::Material* material, int32_t link)
{
	// A null material, a missing entry, an entry that is not a link and a marker of 0 all end in a
	// null result, so callers can test just the pointer.
	const fakehost::Value* v = material ? material->data.find(link) : nullptr;
	const fakehost::Link* l = v ? std::get_if<fakehost::Link>(v) : nullptr;
	// A clone's shaders keep the markers of the original's: the search stays in the material.
	return l && l->marker != 0 ? findByMarker(material->shaders, l->marker) : nullptr;
}

BakeMaterialThread::BakeMaterialThread(fakehost::Document* document, fakehost::BaseObject* object, fakehost::Material* material,
	fakehost::Tag* texture_tag, fakehost::Tag* uvw_tag, const fakehost::Container& settings)
	: document(document), object(object), material(material), textureTag(texture_tag), uvwTag(uvw_tag), settings(settings)
{
}

BakeMaterialThread::~BakeMaterialThread()
{
	// Ended here and not left to the base class, because main() uses members that are gone by the
	// time a base destructor runs.
	end(true);
}

void BakeMaterialThread::main()
{
	if(!document || !object || !material || !textureTag || !uvwTag || material->type != VELTRA_MATERIAL_ID)
		return;
	// The shaders are baked through a plain standard material. The texture tag points to it for
	// the length of the bake, and the material being baked is only read.
	auto standard = std::make_shared<fakehost::Material>();
	standard->type = fakehost::MATERIAL_STANDARD;
	standard->name = "Mat";
	standard->marker = fakehost::newNodeMarker();
	fakehost::insertMaterial(*document, standard);
	textureTag->material = standard.get();
	for(BakeChannelIndex channel : bakeOrder())
	{
		// A dialog closed during the bake ends the thread: it stops before the next channel.
		if(testBreak())
			break;
		if(settings.getBool(bakeChannels()[channel].settingsKey))
			bakeChannel(channel, standard.get());
	}
	// The tag gets its own material back before the temporary one leaves the document, so it never
	// points to a removed material. A break in the loop also comes through here.
	textureTag->material = material;
	auto& list = document->materials;
	list.erase(std::remove(list.begin(), list.end(), standard), list.end());
}

// Returns false only when there is no standard material. A skipped channel or a failed save still
// gives true; the outcome is found in fileNames and failedFiles.
bool BakeMaterialThread::bakeChannel(BakeChannelIndex channel, fakehost::Material* standard)
{
	if(!standard)
		return false;
	const BakeChannel& c = bakeChannels()[channel];
	const fakehost::Shader* shader = materialLinkedShader(material, c.link);
	// A channel without a shader, or with a VSL shader, is passed over. Its file name stays empty,
	// so the later swap leaves it alone.
	if(!shader || shader->type == VELTRA_VSL_SHADER_ID)
		return true;
	// The clone belongs to the standard material, so the original stays where it is. Whatever the
	// channel, the copy is linked as the colour shader, which means that bump or sigma are baked
	// as colour too.
	fakehost::Shader* copy = standard->insertShader(shader->clone());
	standard->links[fakehost::MATERIAL_COLOR_SHADER] = copy;
	if(std::unique_ptr<fakehost::TextureBakeDocument> bake = fakehost::initBakeTexture(*document, *textureTag, *uvwTag, *uvwTag, settings, this))
	{
		// Keys 1020 and 1021 hold the width and height from the dialog. Its fields stop at
		// 2147483647, so the casts to 32 bits lose nothing.
		std::unique_ptr<fakehost::Bitmap> bitmap = fakehost::createBitmap((int32_t)settings.getInt(1020), (int32_t)settings.getInt(1021), 24);
		if(bitmap)
		{
			fakehost::bakeTexture(*bake, *bitmap);
			const fakehost::Filename* output = settings.getFilename(BAKE_SETTINGS_PATH);
			const std::string file = bakedChannelPath(output ? output->path : std::string(), c.suffix);
			fakehost::Container save;
			save.set(fakehost::SAVE_JPG_QUALITY, (int64_t)100);
			const int32_t bits = c.greyscale ? fakehost::SAVEBIT_GREYSCALE : 0;
			// A channel whose file is not there keeps its shader.
			if(fakehost::saveBitmapImage(*bitmap, file, fakehost::FILTER_JPG, save, bits) == fakehost::IMAGERESULT_OK)
				fileNames[channel] = file;
			else
				failedFiles.push_back(file);
		}
	}
	// Removes the copy and its colour link, so the next channel starts with an empty material.
	removeShader(*standard, copy);
	return true;
}

// An empty file name, for a channel not baked or not saved, leaves the shader as it is. So does a
// link that leads to no shader.
void replaceChannelWithBitmap(int32_t link, fakehost::Material* material, const std::string& file)
{
	fakehost::Shader* old = materialLinkedShader(material, link);
	if(file.empty() || !old)
		return;
	// Frees the old shader, so old must not be used after this line. The link entry is overwritten
	// below with one to the new shader.
	removeShader(*material, old);
	fakehost::Shader* bitmap = material->insertShader(fakehost::makeShader(fakehost::SHADER_BITMAP));
	material->data.set(link, fakehost::linkTo(bitmap));
	bitmap->data.set(fakehost::SHADER_BITMAP_FILE, fakehost::Filename{ file });
}

BakeMaterialDialog::~BakeMaterialDialog() = default;

bool BakeMaterialDialog::createLayout()
{
	using namespace BakeDialogId;
	setTitle("Bake Dialog");
	openGroup(CHANNELS_GROUP, "Channels", 2, 1, 3);
	// The boxes come from the table, so a new row there gets its check box without a change here.
	for(const BakeChannel& c : bakeChannels())
		addCheckbox(c.checkbox, LAYOUT_LEFT, 200, 10, c.name);
	closeGroup();
	openGroup(SETTINGS_GROUP, "Save to...", 2, 1, 3);
	addTextField(PATH, LAYOUT_LEFT, 300, 10);
	addButton(BROWSE, LAYOUT_LEFT, 20, 10, "...");
	closeGroup();
	openGroup(SETTINGS_GROUP, "Bake Settings", 2, 1, 3);
	addLabel(10014, LAYOUT_LEFT, 100, 10, "Res X");
	addNumberField(RES_X, LAYOUT_LEFT, 100, 10);
	addLabel(10015, LAYOUT_LEFT, 100, 10, "Res Y");
	addNumberField(RES_Y, LAYOUT_LEFT, 100, 10);
	addLabel(10016, LAYOUT_LEFT, 100, 10, "Pixel Border");
	addNumberField(PIXEL_BORDER, LAYOUT_LEFT, 100, 10);
	addLabel(10019, LAYOUT_LEFT, 100, 10, "Super Sampling");
	addNumberField(SUPER_SAMPLING, LAYOUT_LEFT, 100, 10);
	closeGroup();
	addButton(BAKE_BUTTON, LAYOUT_CENTRE, 150, 20, "Bake Shaders");
	return true;
}

bool BakeMaterialDialog::initValues()
{
	using namespace BakeDialogId;
	// Without all four pointers there is nothing to bake, and the false result reports that.
	if(!document || !tag || !object || !material)
		return false;
	const int64_t most = 2147483647;
	setNumber(RES_X, 1024, 1, most);
	setNumber(RES_Y, 1024, 1, most);
	setNumber(PIXEL_BORDER, 5, 0, most);
	setNumber(SUPER_SAMPLING, 0, 0, most);
	// A box is ticked only if the channel is enabled and its link leads to a shader in this
	// material.
	for(const BakeChannel& c : bakeChannels())
		setBool(c.checkbox, material->data.getBool(c.enable) && materialLinkedShader(material, c.link));
	// Has to follow the loop above, which looks only at the channel's own data. A diffuse material
	// with an enabled exponent shader is ticked there and then cleared and greyed out here.
	for(size_t channel : unavailableChannels(material->data.getInt(MATERIAL_TYPE_ID)))
	{
		enable(bakeChannels()[channel].checkbox, false);
		setBool(bakeChannels()[channel].checkbox, false);
	}
	return true;
}

// One container serves both the host's bake and the thread. The thread reads the size, the path
// and the channel keys from it, so the keys have to match those used there.
fakehost::Container BakeMaterialDialog::buildBakeSettings() const
{
	using namespace BakeDialogId;
	fakehost::Container s;
	s.set(1012, (int64_t)1);
	s.set(1020, getNumber(RES_X));
	s.set(1021, getNumber(RES_Y));
	s.set(1030, getNumber(SUPER_SAMPLING));
	s.set(1024, 0.0);
	s.set(1025, 1.0);
	s.set(1026, 0.0);
	s.set(1027, 1.0);
	s.set(1022, getNumber(PIXEL_BORDER));
	for(int32_t id : { 1006, 1032, 1009, 1011, 1013, 1014, 1015, 1016, 1017, 1018, 1040, 1041, 2100, 2101, 2102, 2103, 2110, 2120, 2140 })
		s.set(id, (int64_t)0);
	// The path is stored as typed. Each channel's suffix is added when its file is saved.
	s.set(BAKE_SETTINGS_PATH, fakehost::Filename{ getText(PATH) });
	for(const BakeChannel& c : bakeChannels())
		s.setBool(c.settingsKey, getBool(c.checkbox));
	return s;
}

bool BakeMaterialDialog::command(int32_t id)
{
	if(id == fakehost::DLG_OK)
	{
		close();
		return true;
	}
	if(id == BakeDialogId::BROWSE)
	{
		std::string chosen;
		// A cancelled file dialog empties the path, so an earlier choice is lost and bake() asks
		// for a file again.
		if(!fakehost::fileSelect(chosen, fakehost::FILESELECTTYPE_ANYTHING, fakehost::SELECT_SAVE, "Save image to..."))
			chosen.clear();
		setText(BakeDialogId::PATH, chosen);
		return true;
	}
	if(id == BakeDialogId::BAKE_BUTTON)
		return bake();
	return true;
}

bool BakeMaterialDialog::bake()
{
	if(!document || !tag || !object || !material)
		return false;
	// Checked before the undo step begins, so a refusal leaves the document unchanged and the
	// dialog open.
	if(getText(BakeDialogId::PATH).empty())
	{
		fakehost::messageBox("You have to specify a file to save to.", fakehost::BOX_EXCLAMATION);
		return false;
	}
	fakehost::Document& d = *document;
	// Everything up to endUndo() forms one step, which the user can take back at once and which
	// the failure branch below takes back itself.
	fakehost::startUndo(d);
	std::shared_ptr<fakehost::Material> material_clone = fakehost::cloneMaterial(*material);
	std::shared_ptr<fakehost::BaseObject> object_clone = fakehost::cloneObject(*object, 0);
	fakehost::Tag* clone_tag = nullptr;
	fakehost::Tag* uvw_tag = nullptr;
	if(material_clone && object_clone)
	{
		fakehost::insertObjectAfter(d, object_clone, nullptr);
		fakehost::addUndo(d, fakehost::UNDOTYPE_NEW_NODE, object_clone.get());
		fakehost::insertMaterial(d, material_clone);
		fakehost::addUndo(d, fakehost::UNDOTYPE_NEW_NODE, material_clone.get());
		// The source object's record is made before its modes are written, so that undo has the
		// old values. The new nodes are recorded after they are inserted.
		fakehost::addUndo(d, fakehost::UNDOTYPE_CHANGE_SMALL, object);
		object->editorMode = 1;
		object->renderMode = 1;

		// The selected tag's place among the source's tags names the clone's.
		size_t position = 0;
		while(position < object->tags.size() && object->tags[position].get() != tag)
			++position;
		// A tag not found leaves position at the end of the list, and clone_tag stays null. That
		// leads to the rollback below.
		if(position < object->tags.size() && position < object_clone->tags.size())
			clone_tag = object_clone->tags[position].get();
	}
	if(clone_tag)
	{
		fakehost::addUndo(d, fakehost::UNDOTYPE_CHANGE_SMALL, clone_tag);
		// From here the clone's tag uses the cloned material, so the shader swap does not reach
		// the source material.
		clone_tag->material = material_clone.get();
		if(clone_tag->data.getInt(fakehost::TEXTURE_PROJECTION) == UVW_PROJECTION)
		{
			std::vector<fakehost::Tag*> uvw_tags;
			for(const std::shared_ptr<fakehost::Tag>& t : object_clone->tags)
				if(t->type == fakehost::TAG_UVW)
					uvw_tags.push_back(t.get());
			const size_t position = (size_t)(std::find_if(object_clone->tags.begin(), object_clone->tags.end(),
												 [clone_tag](const std::shared_ptr<fakehost::Tag>& t) { return t.get() == clone_tag; }) -
				object_clone->tags.begin());
			// The texture tag's place among all tags is used as an index into the UVW tags, with
			// the first one as fallback. With tags UVW, texture, UVW the place is 1 and the second
			// UVW tag is taken; with UVW, texture there is no entry 1, so the first is taken.
			uvw_tag = position < uvw_tags.size() ? uvw_tags[position] : uvw_tags.empty() ? nullptr : uvw_tags.front();
		}
		else if(std::shared_ptr<fakehost::Tag> generated = generateTextureTagUVs(&d, clone_tag, object_clone.get()))
		{
			// The generated tag is placed beside the texture tag, and the projection is then
			// switched to UVW so that it matches the new coordinates. The change record made above
			// covers the switch.
			uvw_tag = fakehost::insertTagAfter(*object_clone, generated, clone_tag);
			fakehost::addUndo(d, fakehost::UNDOTYPE_NEW_NODE, uvw_tag);
			clone_tag->data.set(fakehost::TEXTURE_PROJECTION, (int64_t)UVW_PROJECTION);
		}
	}
	if(!clone_tag || !uvw_tag)
	{
		// The step has to be closed before it can be undone. Undoing it removes the clones and
		// gives the source object its modes back.
		fakehost::endUndo(d);
		fakehost::doUndo(d);
		close();
		return true;
	}
	// Closed before the thread starts, so the temporary material the thread inserts and removes is
	// not part of the step.
	fakehost::endUndo(d);
	clonedObject = object_clone.get();
	clonedMaterial = material_clone.get();
	thread = std::make_unique<BakeMaterialThread>(document, clonedObject, clonedMaterial, clone_tag, uvw_tag, buildBakeSettings());
	thread->start(fakehost::THREADPRIORITY_NORMAL);
	// With the button off, a second bake cannot replace the thread while it runs. The timer looks
	// every 250 milliseconds whether it has finished.
	enable(BakeDialogId::BAKE_BUTTON, false);
	setTimer(250);
	return true;
}

void BakeMaterialDialog::timer()
{
	if(!thread)
		return;
	if(thread->isRunning())
	{
		setTitle("Cveltra Bake Thread");
		return;
	}
	collectThread();
}

// May run only once the thread has stopped, since it reads fileNames and failedFiles without a
// lock and frees shaders of the material the thread was baking.
void BakeMaterialDialog::collectThread()
{
	for(BakeChannelIndex channel : bakeOrder())
		replaceChannelWithBitmap(bakeChannels()[channel].link, thread->material, thread->fileNames[channel]);
	fakehost::updateMaterial(*thread->material);
	if(!thread->failedFiles.empty())
	{
		std::string list;
		for(const std::string& file : thread->failedFiles)
		{
			fakehost::printConsole("Could not save the baked channel to " + file);
			list += "\n" + file;
		}
		fakehost::messageBox("These baked channels could not be saved and keep their shaders:" + list, fakehost::BOX_EXCLAMATION);
	}
	enable(BakeDialogId::BAKE_BUTTON, true);
	// The thread object goes after the last use of its lists. A timer of 0 stops the polling, and
	// the dialog then closes itself.
	thread.reset();
	setTimer(0);
	setTitle("Bake Dialog");
	announceDocumentChange(*document);
	close();
}

// Refuses only while a thread is running. With no thread, or one that has finished, closing is
// allowed.
bool BakeMaterialDialog::askClose()
{
	return !(thread && !thread->isRunning());
}

bool BakeMaterialDialog::message(int32_t id, const fakehost::Container& data)
{
	if(id == fakehost::MSG_DIALOG_INPUT && data.getInt(fakehost::INPUT_DEVICE) == fakehost::INPUT_KEYBOARD)
	{
		const fakehost::Value* text = data.find(fakehost::INPUT_TEXT);
		const std::string* typed = text ? std::get_if<std::string>(text) : nullptr;
		// The keys x and q close the dialog, but not during a bake; a refused attempt is counted.
		// Input without text leaves typed null and goes on to the base class.
		if(typed && (*typed == "x" || *typed == "q"))
		{
			if(askClose())
				close();
			else
				++closeRefusals;
			return true;
		}
	}
	return GadgetDialog::message(id, data);
}

bool BakeMaterialCommand::enabled(fakehost::Document& document)
{
	SelectedTextureTag found;
	const bool ok = findSelectedTextureTag(document, found);
	// The pointers are overwritten even when the search fails, so those of an earlier selection do
	// not linger for execute().
	tag = found.tag;
	object = found.object;
	material = found.material;
	return ok;
}

bool BakeMaterialCommand::execute(fakehost::Document& document)
{
	if(!tag || !object || !material)
		return false;
	// The dialog lives on the stack for the length of the modal call. It borrows the document,
	// tag, object and material, so they have to stay valid until it closes.
	BakeMaterialDialog dialog(&document, tag, object, material);
	return dialog.openModal(-1, -1);
}
