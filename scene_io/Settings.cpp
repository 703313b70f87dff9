#include "scene_io/Settings.h"

#include "scene_io/XMLParseUtils.h"
#include "graphics/ImageMemoryLimit.h"
#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/Mutex.h"
#include "core/StringUtils.h"
#include "core/VeltraXMLDoc.h"

#include <optional>
#include <set>

namespace
{

const char* const ROOT_NAME = "settings";

// The first "settings" element of the document.
pugi::xml_node getSettingsElement(const VeltraXMLDoc& doc)
{
	pugi::xml_node root = doc.doc.child(ROOT_NAME);
	if(!root)
		throw VeltraXMLDocExcep(std::string("Could not find root '") + ROOT_NAME + "' element in file '" + doc.path + "'.");
	return root;
}

// A value out of its element's range is not used: the default is, with a line naming the file,
// the element and the value (once per process, as the settings are loaded often).
class Corrections
{
public:
	explicit Corrections(const std::string& path_) : path(path_) {}

	void note(pugi::xml_node e, const std::string& range, const std::string& used) const
	{
		const std::string line = "Warning: settings file '" + path + "': " + e.name() + " '" + XMLParseUtils::getElementText(e) + "' is not " +
			range + "; using " + used + ".";
		static Mutex mutex;
		static std::set<std::string> printed;
		{
			Lock lock(mutex);
			if(!printed.insert(line).second)
				return;
		}
		conPrintStdErr(line); // a warning, with the errors
	}

	template <class T>
	T checked(pugi::xml_node e, T v, bool valid, const std::string& range, T fallback) const
	{
		if(valid)
			return v;
		note(e, range, StringUtils::toString(fallback));
		return fallback;
	}

	std::string path;
};

// The integer of an element whose value has a range; none when the text is a number that no
// 32-bit integer holds (3e38, 4294967391, 2.5): that is out of range as much as 101 is, and gets
// the default the same way. Text that is no number at all is an error.
std::optional<int32_t> readRangedInt(pugi::xml_node e)
{
	try
	{
		return XMLParseUtils::parseInt(e);
	}
	catch(Veltra::SceneParseUtilsExcep&)
	{
		double number = 0;
		bool overflowed = false;
		if(XMLParseUtils::parseDoubleText(XMLParseUtils::getElementText(e), number, &overflowed) || overflowed)
			return std::nullopt;
		throw;
	}
}

// Readers of one element's value, with the corrections that keep the record's invariants.
bool readBool(pugi::xml_node e) { return XMLParseUtils::parseBool(e); }
std::string readText(pugi::xml_node e) { return XMLParseUtils::getElementText(e); }

int32_t readImageMemoryMB(pugi::xml_node e, const Corrections& c)
{
	const std::optional<int32_t> n = readRangedInt(e);
	const int32_t v = n.value_or(0);
	return c.checked(e, v, n && (v >= 16 && v <= 1048576), "from 16 to 1048576", (int32_t)ImageMemoryLimit::DEFAULT_LIMIT_MB);
}

int32_t readPNGBitDepth(pugi::xml_node e, const Corrections& c)
{
	const std::optional<int32_t> n = readRangedInt(e);
	const int32_t v = n.value_or(0);
	return c.checked(e, v, n && (v == 8 || v == 16), "8 or 16", (int32_t)8);
}

int32_t readJPEGQuality(pugi::xml_node e, const Corrections& c)
{
	const std::optional<int32_t> n = readRangedInt(e);
	const int32_t v = n.value_or(0);
	return c.checked(e, v, n && (v >= 75 && v <= 100), "from 75 to 100", (int32_t)95);
}

// An invalid depth gives 16, not the built-in 32.
int32_t readEXRBitDepth(pugi::xml_node e, const Corrections& c)
{
	const std::optional<int32_t> n = readRangedInt(e);
	const int32_t v = n.value_or(0);
	return c.checked(e, v, n && (v == 16 || v == 32), "16 or 32", (int32_t)16);
}

// The address stays loopback unless the user names another one.
std::string readListenAddress(pugi::xml_node e)
{
	const std::string v = StringUtils::stripWhitespace(XMLParseUtils::getElementText(e));
	return v.empty() ? Settings::DEFAULT_NETWORK_LISTEN_ADDRESS : v;
}

// Discovery goes where the shipped defaults send it unless the user names another address.
std::string readBroadcastAddress(pugi::xml_node e)
{
	const std::string v = StringUtils::stripWhitespace(XMLParseUtils::getElementText(e));
	return v.empty() ? Settings::DEFAULT_DISCOVERY_BROADCAST_ADDRESS : v;
}

int32_t readMaxNetworkConnections(pugi::xml_node e, const Corrections& c)
{
	const std::optional<int32_t> n = readRangedInt(e);
	const int32_t v = n.value_or(0);
	return c.checked(e, v, n && (v >= 1 && v <= 100000), "from 1 to 100000", (int32_t)Settings::DEFAULT_MAX_NETWORK_CONNECTIONS);
}

int32_t readDiscoveryPort(pugi::xml_node e, const Corrections& c)
{
	const std::optional<int32_t> n = readRangedInt(e);
	const int32_t v = n.value_or(0);
	return c.checked(e, v, n && (v >= 1 && v <= 65535), "a port from 1 to 65535", (int32_t)Settings::DEFAULT_DISCOVERY_PORT);
}

// The first of ten consecutive ports, so the last must be a port too.
int32_t readDiscoveryReplyPort(pugi::xml_node e, const Corrections& c)
{
	const std::optional<int32_t> n = readRangedInt(e);
	const int32_t v = n.value_or(0);
	const int32_t last = 65535 - (Settings::NUM_DISCOVERY_REPLY_PORTS - 1);
	return c.checked(e, v, n && (v >= 1 && v <= last), "a port from 1 to " + StringUtils::toString(last), (int32_t)Settings::DEFAULT_DISCOVERY_REPLY_PORT);
}

std::string readEXRCompression(pugi::xml_node e, const Corrections& c)
{
	const std::string v = XMLParseUtils::getElementText(e);
	if(Settings::isValidEXRCompressionMethod(v))
		return v;
	c.note(e, "one of None, RLE, ZIP, PIZ, PXR24, B44A and DWAB", "PIZ");
	return "PIZ";
}

std::vector<Veltra::OpenCLDeviceInfo> readDevices(pugi::xml_node list)
{
	std::vector<Veltra::OpenCLDeviceInfo> devices;
	for(pugi::xml_node d : list.children("device"))
	{
		Veltra::OpenCLDeviceInfo info;
		info.deviceName = XMLParseUtils::parseStringChild(d, "device_name");
		info.vendorName = XMLParseUtils::parseStringChild(d, "vendor_name");
		// Written as signed 64-bit decimal; the bit pattern is the unsigned id.
		info.id = (uint64_t)XMLParseUtils::parseInt64(XMLParseUtils::getRequiredChild(d, "id"));
		devices.push_back(info);
	}
	return devices;
}

// How the elements of a settings element are applied to the record.
enum class FileKind
{
	Defaults, // every element read; an absent one gives its fixed absent value; no device list
	User // only present elements change the record
};

class ElementReader
{
public:
	ElementReader(pugi::xml_node root_, FileKind kind_) : root(root_), kind(kind_) {}

	template <class T, class Read>
	void read(const char* name, T& field, Read parse, const T& absent_value)
	{
		pugi::xml_node e = root.child(name);
		if(e)
			field = parse(e);
		else if(kind == FileKind::Defaults)
			field = absent_value;
	}

	pugi::xml_node root;
	FileKind kind;
};

void applySettingsElement(pugi::xml_node root, FileKind kind, Settings& s, const std::string& path)
{
	ElementReader r(root, kind);
	const Corrections c(path);
	const auto with = [&c](auto reader) { return [&c, reader](pugi::xml_node e) { return reader(e, c); }; };
	if(kind == FileKind::Defaults)
		s.do_master_search_broadcast = XMLParseUtils::parseBool(XMLParseUtils::getRequiredChild(root, "do_master_search_broadcast"));
	else
		r.read("do_master_search_broadcast", s.do_master_search_broadcast, readBool, false);
	r.read("use_custom_cache_directory_path", s.use_custom_cache_directory_path, readBool, false);
	r.read("cache_directory_path", s.cache_directory_path, readText, std::string());
	r.read("use_custom_render_directory_path", s.use_custom_render_directory_path, readBool, false);
	r.read("render_directory_path", s.render_directory_path, readText, std::string());
	r.read("allow_gpu_as_slave", s.allow_gpu_as_slave, readBool, true);
	r.read("network_listen_address", s.network_listen_address, readListenAddress, std::string(Settings::DEFAULT_NETWORK_LISTEN_ADDRESS));
	r.read("network_secret", s.network_secret, readText, std::string());
	r.read("max_network_connections", s.max_network_connections, with(readMaxNetworkConnections), Settings::DEFAULT_MAX_NETWORK_CONNECTIONS);
	r.read("discovery_broadcast_address", s.discovery_broadcast_address, readBroadcastAddress, std::string(Settings::DEFAULT_DISCOVERY_BROADCAST_ADDRESS));
	r.read("discovery_port", s.discovery_port, with(readDiscoveryPort), Settings::DEFAULT_DISCOVERY_PORT);
	r.read("discovery_reply_port", s.discovery_reply_port, with(readDiscoveryReplyPort), Settings::DEFAULT_DISCOVERY_REPLY_PORT);
	// The shipped defaults never choose devices: a list there is not read.
	if(kind == FileKind::User)
		r.read("selected_opencl_devices", s.selected_opencl_devices, readDevices, {});
	r.read("png_bit_depth", s.png_bit_depth, with(readPNGBitDepth), 8);
	r.read("jpeg_image_quality", s.jpeg_image_quality, with(readJPEGQuality), 95);
	r.read("exr_bit_depth", s.exr_bit_depth, with(readEXRBitDepth), 16);
	r.read("exr_compression_method", s.exr_compression_method, with(readEXRCompression), std::string("PIZ"));
	r.read("combine_layers_and_channels", s.combine_layers_and_channels, readBool, true);
	r.read("normalise_depth_channel", s.normalise_depth_channel, readBool, true);
	r.read("max_image_memory_mb", s.max_image_memory_mb, with(readImageMemoryMB), (int32_t)ImageMemoryLimit::DEFAULT_LIMIT_MB);
}

// Reads one file over a copy of the record, so that a failure leaves the record unchanged.
// The kinds of failure all reach the caller as Veltra::Exception with the original text.
void applyFile(const std::string& path, FileKind kind, Settings& s)
{
	try
	{
		Settings updated = s;
		{
			VeltraXMLDoc doc(path);
			applySettingsElement(getSettingsElement(doc), kind, updated, path);
		}
		s = std::move(updated);
	}
	catch(VeltraXMLDocExcep& e)
	{
		throw Veltra::Exception(e.what());
	}
	catch(Veltra::SceneParseUtilsExcep& e)
	{
		throw Veltra::Exception(e.what() + XMLParseUtils::locationInFile(path, e.pos)); // the element's own text names no file
	}
}

void appendLine(std::string& out, int tabs, const std::string& text)
{
	out.append((size_t)tabs, '\t');
	out += text;
	out += '\n';
}

std::string element(const char* name, const std::string& value)
{
	return std::string("<") + name + ">" + value + "</" + name + ">";
}

std::string boolText(bool b) { return b ? "true" : "false"; }

// The text in CDATA, unescaped. A "]]>" inside would end the section early, so the text is
// split after each "]]": the reader joins the sections back into the same text.
std::string cdata(const std::string& text)
{
	std::string out = "<![CDATA[";
	size_t start = 0;
	for(size_t pos = text.find("]]>"); pos != std::string::npos; pos = text.find("]]>", start))
	{
		out.append(text, start, pos + 2 - start);
		out += "]]><![CDATA[";
		start = pos + 2;
	}
	out.append(text, start, std::string::npos);
	out += "]]>";
	return out;
}

// The custom directory when enabled; an empty custom path would mean the working directory,
// where clearing the cache deletes files, so it falls back to the default too.
std::string directoryFor(bool use_custom, const std::string& custom_path, const std::string& appdata_dir, const char* default_name)
{
	if(use_custom && !custom_path.empty())
		return custom_path;
	return FileUtils::join(appdata_dir, default_name);
}

} // namespace


Settings::Settings()
:	do_master_search_broadcast(false),
	use_custom_cache_directory_path(false),
	use_custom_render_directory_path(false),
	allow_gpu_as_slave(true),
	network_listen_address(DEFAULT_NETWORK_LISTEN_ADDRESS),
	max_network_connections(DEFAULT_MAX_NETWORK_CONNECTIONS),
	discovery_broadcast_address(DEFAULT_DISCOVERY_BROADCAST_ADDRESS),
	discovery_port(DEFAULT_DISCOVERY_PORT),
	discovery_reply_port(DEFAULT_DISCOVERY_REPLY_PORT),
	png_bit_depth(8),
	jpeg_image_quality(95),
	exr_bit_depth(32),
	exr_compression_method("PIZ"),
	combine_layers_and_channels(true),
	normalise_depth_channel(true),
	max_image_memory_mb((int32_t)ImageMemoryLimit::DEFAULT_LIMIT_MB)
{}


Settings::~Settings() {}


Settings Settings::load(const std::string& base_dir, const std::string& appdata_dir)
{
	Settings s;
	applyFile(FileUtils::join(base_dir, "default_settings.xml"), FileKind::Defaults, s);
	s.parseSettingsFile(FileUtils::join(base_dir, "settings.xml"));
	s.parseSettingsFile(FileUtils::join(appdata_dir, "settings.xml"));
	ImageMemoryLimit::setLimitMB((uint64_t)s.max_image_memory_mb);
	return s;
}


void Settings::parseSettingsFile(const std::string& path)
{
	if(!FileUtils::fileExists(path))
		return;
	applyFile(path, FileKind::User, *this);
}


void Settings::save(const std::string& path) const
{
	std::string out;
	appendLine(out, 0, "<?xml version=\"1.0\" encoding=\"utf-8\"?>");
	appendLine(out, 0, "<settings>");
	appendLine(out, 1, element("do_master_search_broadcast", boolText(do_master_search_broadcast)));
	appendLine(out, 1, element("use_custom_cache_directory_path", boolText(use_custom_cache_directory_path)));
	appendLine(out, 1, element("cache_directory_path", cdata(cache_directory_path)));
	appendLine(out, 1, element("use_custom_render_directory_path", boolText(use_custom_render_directory_path)));
	appendLine(out, 1, element("render_directory_path", cdata(render_directory_path)));
	appendLine(out, 1, element("allow_gpu_as_slave", boolText(allow_gpu_as_slave)));
	appendLine(out, 1, element("network_listen_address", cdata(network_listen_address)));
	if(!network_secret.empty())
		appendLine(out, 1, element("network_secret", cdata(network_secret)));
	if(max_network_connections != DEFAULT_MAX_NETWORK_CONNECTIONS)
		appendLine(out, 1, element("max_network_connections", StringUtils::toString(max_network_connections)));
	appendLine(out, 1, element("discovery_broadcast_address", cdata(discovery_broadcast_address)));
	appendLine(out, 1, element("discovery_port", StringUtils::toString(discovery_port)));
	appendLine(out, 1, element("discovery_reply_port", StringUtils::toString(discovery_reply_port)));
	appendLine(out, 1, element("png_bit_depth", StringUtils::toString(png_bit_depth)));
	appendLine(out, 1, element("jpeg_image_quality", StringUtils::toString(jpeg_image_quality)));
	appendLine(out, 1, element("exr_bit_depth", StringUtils::toString(exr_bit_depth)));
	appendLine(out, 1, element("exr_compression_method", cdata(exr_compression_method)));
	appendLine(out, 1, element("combine_layers_and_channels", boolText(combine_layers_and_channels)));
	appendLine(out, 1, element("normalise_depth_channel", boolText(normalise_depth_channel)));
	appendLine(out, 1, element("max_image_memory_mb", StringUtils::toString(max_image_memory_mb)));
	// Written also when empty: an empty selection overrides the program directory's on loading.
	appendLine(out, 1, "<selected_opencl_devices>");
	for(const Veltra::OpenCLDeviceInfo& d : selected_opencl_devices)
	{
		appendLine(out, 2, "<device>");
		appendLine(out, 3, element("device_name", cdata(d.deviceName.str())));
		appendLine(out, 3, element("vendor_name", cdata(d.vendorName.str())));
		appendLine(out, 3, element("id", StringUtils::toString((int64_t)d.id)));
		appendLine(out, 2, "</device>");
	}
	appendLine(out, 1, "</selected_opencl_devices>");
	appendLine(out, 0, "</settings>");

	try
	{
		FileUtils::writeEntireFileAtomically(path, out.data(), out.size());
	}
	catch(FileUtils::FileUtilsExcep& e)
	{
		// Name the file the caller asked for, not the temporary file beside it.
		if(e.what().rfind("Write to '", 0) == 0)
			throw Veltra::Exception("Write to '" + path + "' failed.");
		throw Veltra::Exception("Could not open '" + path + "' for writing.");
	}
}


bool Settings::isValidEXRCompressionMethod(const std::string& name)
{
	static const char* const names[] = { "None", "RLE", "ZIP", "PIZ", "PXR24", "B44A", "DWAB" };
	for(const char* n : names)
		if(name == n)
			return true;
	return false;
}


std::string Settings::getCacheDirectory(const std::string& appdata_dir) const
{
	return directoryFor(use_custom_cache_directory_path, cache_directory_path, appdata_dir, "cache");
}


std::string Settings::getRenderDirectory(const std::string& appdata_dir) const
{
	return directoryFor(use_custom_render_directory_path, render_directory_path, appdata_dir, "renders");
}
