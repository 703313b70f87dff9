/*
 * Keeps the list of scenes to render with a position in it, and reads and writes the list as XML.
 * The position is held twice, as the iterator `current` and as the number `current_index`, so a
 * change to the list or the position has to update both. Loading collects the whole file in local
 * variables and then adds the items by the same route as items added singly, so the rule for the
 * current item is the same. Saving builds the whole document in memory first; status and progress
 * are not part of it.
 */
#include "scene_io/RenderQueue.h"

#include "scene_io/SceneParser.h"
#include "scene_io/XMLParseUtils.h"
#include "sdk/OStream.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneParserExcep.h"
#include "sdk/VeltraException.h"
#include "sdk/XMLWriteUtils.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"
#include "core/VeltraXMLDoc.h"

#include <iterator>
#include <memory>
#include <stdexcept>

RenderQueueItem::RenderQueueItem(const std::string& scene_path_, int32_t seed_)
:	scene_path(scene_path_),
	halt_time(-1.0),
	halt_spp(-1.0),
	seed(seed_),
	status(Status_Queued),
	status_text("Queued"),
	elapsed_time(0.0),
	spp(0.0)
{}


void RenderQueueItem::setStatus(int status_code, const std::string& text)
{
	status = status_code;
	status_text = text;
}


// `current` can be set from `items` because the class declares the list first, and members are
// initialised in that order.
RenderQueue::RenderQueue()
:	current(items.end()),
	current_index(0),
	default_settings(new Veltra::SceneNodeRenderSettings())
{}


RenderQueue::~RenderQueue()
{}


void RenderQueue::clear()
{
	// Erasing the items leaves `current` dangling if it named one, so it must be set to end()
	// before anything uses it.
	items.clear();
	current = items.end();
	current_index = 0;
	queue_path.clear();
	// A new object rather than a reset of the old one: whoever still holds the old settings does
	// not see them change.
	default_settings = new Veltra::SceneNodeRenderSettings();
	++clear_count;
}


void RenderQueue::pushBack(const RenderQueueItem& item)
{
	// Tested before the insertion, so the queue is unchanged when this throws.
	if(items.size() >= items.max_size())
		throw std::length_error("The render queue is full.");
	items.push_back(item);
	// The first item becomes current, not the new one. With A and B both passed, adding C makes A
	// current again with index 0.
	if(current == items.end())
		current = items.begin();
	recountCurrentIndex();
}


void RenderQueue::addItem(const std::string& scene_path, int32_t seed)
{
	pushBack(RenderQueueItem(scene_path, seed));
}


void RenderQueue::appendItem(const RenderQueueItem& item)
{
	RenderQueueItem copy = item;
	copy.status = RenderQueueItem::Status_Queued;
	pushBack(copy);
}


// The pointer leads into a list node, so adding or moving items leaves it valid; clear() ends it.
RenderQueueItem* RenderQueue::getCurrentItem()
{
	return current == items.end() ? nullptr : &*current;
}


bool RenderQueue::isAtLastItem() const
{
	if(items.empty() || current == items.end())
		return true;
	// The test above must come first, as stepping on from end() is undefined.
	return std::next(ItemList::const_iterator(current)) == items.end();
}


void RenderQueue::moveToNextItem()
{
	// Past the last item the position stays put: with two items the index goes 0, 1, 2 and remains
	// 2.
	if(current != items.end())
		++current;
	recountCurrentIndex();
}


void RenderQueue::moveItem(size_t from, size_t to)
{
	// Both positions are counted before the move. In front of itself or of its successor an item
	// is already in place.
	if(from >= items.size() || to == from || to == from + 1)
		return;
	ItemList::iterator from_it = std::next(items.begin(), (std::ptrdiff_t)from);
	// With A B C D, moving 0 to 2 puts A in front of C and gives B A C D. Any `to` of 4 or more
	// means the end.
	ItemList::iterator to_it = to >= items.size() ? items.end() : std::next(items.begin(), (std::ptrdiff_t)to);
	// splice keeps every iterator valid, so `current` still names the same item.
	items.splice(to_it, items, from_it);
	recountCurrentIndex();
}


void RenderQueue::recountCurrentIndex()
{
	// Walks the list from its start; when `current` is end() the result is the item count.
	current_index = (size_t)std::distance(items.begin(), current);
}


void RenderQueue::loadFromFile(const std::string& path, int32_t default_seed)
{
	std::unique_ptr<VeltraXMLDoc> doc;
	doc.reset(new VeltraXMLDoc(path));

	pugi::xml_node queue_elem = doc->doc.document_element();
	if(!queue_elem || std::string(queue_elem.name()) != "render_queue")
		throw Veltra::Exception("Could not find root '" + std::string("render_queue") + "' element in file '" + path + "'.");

	const std::string queue_dir = FileUtils::getDirectory(path);

	// Read completely before anything changes, so a bad file leaves the queue as it was.
	Reference<Veltra::SceneNodeRenderSettings> file_settings;
	std::vector<RenderQueueItem> new_items;
	// Number and missing-element errors get the file location added below and keep their type and
	// position. Errors in the render settings are turned into Veltra::Exception further in, so
	// they pass that handler by.
	try
	{
		if(pugi::xml_node settings_elem = queue_elem.child("renderer_settings"))
		{
			SceneParser parser;
			try
			{
				file_settings = parser.parseRenderSettingsElement(settings_elem);
			}
			catch(Veltra::SceneParserExcep& e)
			{
				throw Veltra::Exception(e.what() + XMLParseUtils::locationInFile(path, e.position()));
			}
		}

		for(pugi::xml_node item_elem = queue_elem.child("item"); item_elem; item_elem = item_elem.next_sibling("item"))
		{
			// In a queue at /q/x.vlq, "a.vls" becomes /q/a.vls, while "/a.vls" and "C:\a.vls" stay
			// as they are.
			std::string scene_path = XMLParseUtils::parseStringChild(item_elem, "scene_path");
			// Queues written on Windows separate with '\\'; a relative path belongs to the
			// queue file's folder (packed queues hold their scenes beside the queue file).
			if(!scene_path.empty() && scene_path[0] != '/' && scene_path[0] != '\\' &&
				!(scene_path.size() >= 2 && scene_path[1] == ':') && !queue_dir.empty())
				scene_path = FileUtils::join(queue_dir, scene_path);

			// The presence of the element decides, not its value, so a stored seed of 0 is kept.
			const pugi::xml_node seed_elem = item_elem.child("seed");
			RenderQueueItem item(scene_path, seed_elem ? XMLParseUtils::parseInt(seed_elem) : default_seed);
			if(pugi::xml_node output_elem = item_elem.child("output_path"))
				item.output_path = XMLParseUtils::getElementText(output_elem);
			if(pugi::xml_node e = item_elem.child("halt_time"))
				item.halt_time = XMLParseUtils::parseDouble(e);
			if(pugi::xml_node e = item_elem.child("halt_spp"))
				item.halt_spp = XMLParseUtils::parseDouble(e);
			new_items.push_back(item);
		}
	}
	catch(Veltra::SceneParseUtilsExcep& e)
	{
		throw Veltra::SceneParseUtilsExcep(e.what() + XMLParseUtils::locationInFile(path, e.pos), e.pos);
	}

	for(const RenderQueueItem& item : new_items)
		appendItem(item);
	// Without a settings element the reference is null and the queue keeps the settings it had.
	if(file_settings.nonNull())
		default_settings = file_settings;
	queue_path = path;
}


void RenderQueue::saveToFile(const std::string& path)
{
	try
	{
		Veltra::BufferOStream stream;
		stream.write("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
		stream.write("<render_queue>\n");
		for(const RenderQueueItem& item : items)
		{
			XMLWriteUtils::writeOpenTag(stream, 1, "item");
			// Written as CDATA so that characters such as '&' can stand in a path.
			XMLWriteUtils::writeCDATAString(stream, 2, "scene_path", item.scene_path);
			if(!item.output_path.empty())
				XMLWriteUtils::writeCDATAString(stream, 2, "output_path", item.output_path);
			// Negative values are written too and read back as "no override".
			XMLWriteUtils::writeDouble(stream, 2, "halt_time", item.halt_time);
			XMLWriteUtils::writeDouble(stream, 2, "halt_spp", item.halt_spp);
			XMLWriteUtils::writeInt(stream, 2, "seed", item.seed);
			XMLWriteUtils::writeCloseTag(stream, 1, "item");
		}

		XMLWriteContext context;
		context.scene_path = path;
		context.scene_dir = FileUtils::getDirectory(path);
		default_settings->writeXML(stream, 1, context);
		stream.write("</render_queue>\n");

		FileUtils::writeEntireFileAtomically(path, stream.buffer.data(), stream.buffer.size());
	}
	catch(Veltra::Exception& e)
	{
		throw Veltra::Exception("Failed to write render queue file '" + path + "': " + e.what());
	}
	// Reached only after a successful write; a failed save leaves the earlier path in place.
	queue_path = path;
}
