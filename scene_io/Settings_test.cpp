/*
 * Pins down how Settings are read, corrected, merged and written, by running them against real
 * files in a temporary directory. Most checks turn a record into text lines through fieldsOf and
 * compare whole lists, so a field that changes by accident shows up even where a test is about
 * another one. The fixture keeps a program directory and an application-data directory apart; a
 * test writes files into them, calls load() and looks at the record or at the exception's message.
 * Small helpers build the XML, and the expected texts fix messages and file format to the byte, so
 * rewording either means changing them here.
 */
#include "scene_io/Settings.h"

#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{

// Runs f and gives the message of the Veltra::Exception it throws. A call that throws nothing is
// recognised by comparing the result with TestUtils::no_exception.
std::string errorOf(const std::function<void()>& f)
{
	return TestUtils::messageOf<Veltra::Exception>(f);
}

// Spells booleans as the XML does, so an expected column can hold the same text as the element;
// std::to_string would give 1 and 0.
std::string boolText(bool b) { return b ? "true" : "false"; }

// Every field as "name=value" lines, devices with all their fields, for comparisons that show
// which field differs.
std::vector<std::string> fieldsOf(const Settings& s)
{
	// A new field of Settings has to be added here by hand. Until then the comparisons built on
	// this list pass even when that field is wrong. The order matters as well, since
	// ConstructorDefaults compares against a literal list.
	std::vector<std::string> f = {
		"do_master_search_broadcast=" + boolText(s.do_master_search_broadcast),
		"use_custom_cache_directory_path=" + boolText(s.use_custom_cache_directory_path),
		"cache_directory_path=" + s.cache_directory_path,
		"use_custom_render_directory_path=" + boolText(s.use_custom_render_directory_path),
		"render_directory_path=" + s.render_directory_path,
		"allow_gpu_as_slave=" + boolText(s.allow_gpu_as_slave),
		"network_listen_address=" + s.network_listen_address,
		"network_secret=" + s.network_secret,
		"max_network_connections=" + std::to_string(s.max_network_connections),
		"discovery_broadcast_address=" + s.discovery_broadcast_address,
		"discovery_port=" + std::to_string(s.discovery_port),
		"discovery_reply_port=" + std::to_string(s.discovery_reply_port),
		"png_bit_depth=" + std::to_string(s.png_bit_depth),
		"jpeg_image_quality=" + std::to_string(s.jpeg_image_quality),
		"exr_bit_depth=" + std::to_string(s.exr_bit_depth),
		"exr_compression_method=" + s.exr_compression_method,
		"combine_layers_and_channels=" + boolText(s.combine_layers_and_channels),
		"normalise_depth_channel=" + boolText(s.normalise_depth_channel),
		"max_image_memory_mb=" + std::to_string(s.max_image_memory_mb),
	};
	// One line per device, after the fixed fields, so lists of different length make the vectors
	// differ. The fields that are not stored are included too, which is how a reader that filled
	// them in, or a round trip that lost one set beforehand, becomes visible.
	for(const Veltra::OpenCLDeviceInfo& d : s.selected_opencl_devices)
		f.push_back("device=" + d.deviceName.str() + "|" + d.vendorName.str() + "|" + std::to_string(d.id) + "|" +
			boolText(d.isCPU) + "|" + std::to_string(d.globalMemSize) + "|" + std::to_string(d.maxAllocSize) + "|" +
			std::to_string(d.computeUnits) + "|" + std::to_string(d.clockFrequency));
	return f;
}

// The value of one field, by its element name.
std::string fieldText(const Settings& s, const std::string& name)
{
	// The "=" is part of the comparison so that a name cannot match a longer one starting with it.
	// For "png_bit_depth" (13 characters) the first 14 characters are compared, and
	// "png_bit_depth=16" yields "16". A "=" inside a value does no harm, since only the start is
	// looked at.
	for(const std::string& f : fieldsOf(s))
		if(f.compare(0, name.size() + 1, name + "=") == 0)
			return f.substr(name.size() + 1);
	// A mistyped name in a table fails the test but does not stop it; the empty string returned
	// afterwards could otherwise pass for an empty field.
	ADD_FAILURE() << "no field " << name;
	return std::string();
}

// The short form with just the stored device fields, joined in list order. No devices gives the
// empty string, so a cleared list is compared with "".
std::string devicesOf(const Settings& s)
{
	std::string out;
	for(const Veltra::OpenCLDeviceInfo& d : s.selected_opencl_devices)
		out += "[" + d.deviceName.str() + "|" + d.vendorName.str() + "|" + std::to_string(d.id) + "]";
	return out;
}

// The body goes in unchanged and is expected to bring its own line ends. Tests that need a missing
// root, an empty file or broken XML write their text directly instead.
std::string settingsFile(const std::string& body)
{
	return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<settings>\n" + body + "</settings>\n";
}

// Nothing is escaped: the value lands in the file as XML source. Callers pass "&amp;" or a CDATA
// section themselves, which lets the tables cover both spellings.
std::string elem(const std::string& name, const std::string& value)
{
	return "\t<" + name + ">" + value + "</" + name + ">\n";
}

// Unescaped like elem. The id is text rather than a number so that a test can give negative ids.
std::string device(const std::string& name, const std::string& vendor, const std::string& id)
{
	return "<device><device_name>" + name + "</device_name><vendor_name>" + vendor + "</vendor_name><id>" + id + "</id></device>";
}

// The element names in file order, with the values of a complete defaults file.
const std::vector<std::pair<std::string, std::string>> default_elements = {
	{ "do_master_search_broadcast", "false" },
	{ "use_custom_cache_directory_path", "false" },
	{ "cache_directory_path", "" },
	{ "use_custom_render_directory_path", "false" },
	{ "render_directory_path", "" },
	{ "allow_gpu_as_slave", "true" },
	{ "network_listen_address", "127.0.0.1" },
	{ "discovery_broadcast_address", "255.255.255.255" },
	{ "discovery_port", "7776" },
	{ "discovery_reply_port", "7100" },
	{ "png_bit_depth", "8" },
	{ "jpeg_image_quality", "95" },
	{ "exr_bit_depth", "32" },
	{ "exr_compression_method", "PIZ" },
	{ "combine_layers_and_channels", "true" },
	{ "normalise_depth_channel", "true" },
	{ "max_image_memory_mb", "4096" },
};

// A complete defaults body with one element replaced (value) or left out (nullptr).
std::string defaultsBodyWith(const std::string& name, const char* value)
{
	// A name that matches no element, such as "", leaves the complete body; the tests use this for
	// a plain valid defaults file. The network secret and the connection limit are not in the
	// list, so they come from the constructor unless a test writes them.
	std::string body;
	for(const auto& e : default_elements)
	{
		// A null value drops the element, while "" keeps it with empty content. The reader treats
		// these differently in places, so the tables need both.
		if(e.first != name)
			body += elem(e.first, e.second);
		else if(value)
			body += elem(e.first, value);
	}
	return body;
}

// A program directory and an application-data directory, each possibly holding settings files.
class SettingsFiles : public ::testing::Test
{
protected:
	// GoogleTest builds a new fixture for each test, so the two directories start out empty and
	// files written by one test do not reach the next. Within one test files stay until they are
	// overwritten or deleted, which the looping tests have to allow for.
	SettingsFiles()
	:	base(tmp.file("program")), appdata(tmp.file("appdata"))
	{
		FileUtils::createDir(base);
		FileUtils::createDir(appdata);
	}

	std::string defaultsPath() const { return FileUtils::join(base, "default_settings.xml"); }
	std::string basePath() const { return FileUtils::join(base, "settings.xml"); }
	std::string appdataPath() const { return FileUtils::join(appdata, "settings.xml"); }

	// These writers wrap the body in a settings root and replace the whole file, so a second call
	// in the same test does not add to the first.
	void writeDefaults(const std::string& body) { FileUtils::writeEntireFile(defaultsPath(), settingsFile(body)); }
	void writeBase(const std::string& body) { FileUtils::writeEntireFile(basePath(), settingsFile(body)); }
	void writeAppData(const std::string& body) { FileUtils::writeEntireFile(appdataPath(), settingsFile(body)); }

	Settings load() const { return Settings::load(base, appdata); }

	// Has to stay declared before base and appdata: members are initialised in declaration order,
	// and the constructor's initialisers for both paths call tmp.file().
	TestUtils::TempDir tmp;
	std::string base;
	std::string appdata;
};

} // namespace


// The whole record is spelled out as literals, because other tests take a default-constructed
// Settings as their expectation and would follow a changed default without noticing.
TEST(Settings, ConstructorDefaults)
{
	const Settings s;
	EXPECT_EQ(fieldsOf(s), std::vector<std::string>({
		"do_master_search_broadcast=false", "use_custom_cache_directory_path=false", "cache_directory_path=",
		"use_custom_render_directory_path=false", "render_directory_path=", "allow_gpu_as_slave=true",
		"network_listen_address=127.0.0.1", "network_secret=", "max_network_connections=64",
		"discovery_broadcast_address=255.255.255.255", "discovery_port=7776", "discovery_reply_port=7100",
		"png_bit_depth=8", "jpeg_image_quality=95", "exr_bit_depth=32", "exr_compression_method=PIZ",
		"combine_layers_and_channels=true", "normalise_depth_channel=true", "max_image_memory_mb=4096" }));
}


// The match is exact: case, surrounding blanks and near names all count. "B44" is refused although
// "B44A" is accepted, so comparing only a prefix would fail here.
TEST(Settings, EXRCompressionNames)
{
	for(const char* name : { "None", "RLE", "ZIP", "PIZ", "PXR24", "B44A", "DWAB" })
		EXPECT_TRUE(Settings::isValidEXRCompressionMethod(name)) << name;
	for(const char* name : { "", "none", "piz", "PIZ ", " PIZ", "B44", "DWAA", "ZIPS" })
		EXPECT_FALSE(Settings::isValidEXRCompressionMethod(name)) << name;
	// Four characters, the last one a zero. A comparison through C strings would stop at the zero
	// and accept it as "PIZ".
	EXPECT_FALSE(Settings::isValidEXRCompressionMethod(std::string("PIZ\0", 4)));
}


// Each field read from the defaults file: its value, its correction, and its value when absent.
TEST_F(SettingsFiles, DefaultsFileFieldTable)
{
	// A null text means the element is absent, "" that it is there but empty. Master search has no
	// absent row because a defaults file without it is an error, tested in FailuresNameTheFile.
	// Both an absent and an invalid exr_bit_depth end at 16, although the constructor sets 32. The
	// upper limit for the reply port comes from the ten ports in use: 65526 + 9 = 65535.
	const struct { const char* name; const char* text; const char* expected; } cases[] = {
		{ "do_master_search_broadcast", "true", "true" },
		{ "do_master_search_broadcast", " \n false", "false" },
		{ "use_custom_cache_directory_path", "true", "true" },
		{ "use_custom_cache_directory_path", nullptr, "false" },
		{ "cache_directory_path", "<![CDATA[ /a b/\xC3\xA9 ]]>", " /a b/\xC3\xA9 " }, // whitespace kept
		{ "cache_directory_path", "C:\\cache &amp; more", "C:\\cache & more" },
		{ "cache_directory_path", nullptr, "" },
		{ "use_custom_render_directory_path", "true", "true" },
		{ "use_custom_render_directory_path", nullptr, "false" },
		{ "render_directory_path", "renders", "renders" },
		{ "render_directory_path", nullptr, "" },
		{ "allow_gpu_as_slave", "false", "false" },
		{ "allow_gpu_as_slave", nullptr, "true" },
		{ "network_listen_address", "::", "::" },
		{ "network_listen_address", " 10.0.0.2\n", "10.0.0.2" },
		{ "network_listen_address", "", "127.0.0.1" }, // empty never means every interface
		{ "network_listen_address", nullptr, "127.0.0.1" },
		{ "discovery_broadcast_address", " 192.168.1.255\n", "192.168.1.255" },
		{ "discovery_broadcast_address", "127.0.0.1", "127.0.0.1" },
		{ "discovery_broadcast_address", "", "255.255.255.255" },
		{ "discovery_broadcast_address", nullptr, "255.255.255.255" },
		{ "discovery_port", "1", "1" },
		{ "discovery_port", "65535", "65535" },
		{ "discovery_port", "0", "7776" },
		{ "discovery_port", "65536", "7776" },
		{ "discovery_port", "-7776", "7776" },
		{ "discovery_port", nullptr, "7776" },
		{ "discovery_reply_port", "1", "1" },
		{ "discovery_reply_port", "65526", "65526" }, // the tenth port is 65535
		{ "discovery_reply_port", "65527", "7100" },
		{ "discovery_reply_port", "0", "7100" },
		{ "discovery_reply_port", nullptr, "7100" },
		{ "png_bit_depth", "16", "16" },
		{ "png_bit_depth", "8", "8" },
		{ "png_bit_depth", "12", "8" },
		{ "png_bit_depth", "-16", "8" },
		{ "png_bit_depth", "32", "8" },
		{ "png_bit_depth", nullptr, "8" },
		{ "jpeg_image_quality", "75", "75" },
		{ "jpeg_image_quality", "100", "100" },
		{ "jpeg_image_quality", "74", "95" },
		{ "jpeg_image_quality", "101", "95" },
		{ "jpeg_image_quality", "-2147483648", "95" },
		{ "jpeg_image_quality", nullptr, "95" },
		{ "exr_bit_depth", "16", "16" },
		{ "exr_bit_depth", "32", "32" },
		{ "exr_bit_depth", "24", "16" },
		{ "exr_bit_depth", "0", "16" },
		{ "exr_bit_depth", nullptr, "16" }, // not the built-in 32
		{ "exr_compression_method", "None", "None" },
		{ "exr_compression_method", "<![CDATA[DWAB]]>", "DWAB" },
		{ "exr_compression_method", "piz", "PIZ" },
		{ "exr_compression_method", "ZIP ", "PIZ" },
		{ "exr_compression_method", "", "PIZ" },
		{ "exr_compression_method", nullptr, "PIZ" },
		{ "combine_layers_and_channels", "false", "false" },
		{ "combine_layers_and_channels", nullptr, "true" },
		{ "normalise_depth_channel", "false", "false" },
		{ "normalise_depth_channel", nullptr, "true" },
		{ "max_image_memory_mb", "16", "16" },
		{ "max_image_memory_mb", "1048576", "1048576" },
		{ "max_image_memory_mb", "15", "4096" },
		{ "max_image_memory_mb", "-1", "4096" },
		{ "max_image_memory_mb", nullptr, "4096" },
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(std::string(c.name) + " = " + (c.text ? c.text : "(absent)"));
		// No settings.xml exists in either directory during this loop, so the value comes from the
		// defaults file or its correction alone.
		writeDefaults(defaultsBodyWith(c.name, c.text));
		const Settings s = load();
		EXPECT_EQ(c.expected, fieldText(s, c.name));

		// The other fields keep their defaults.
		std::vector<std::string> expected = fieldsOf(Settings());
		std::vector<std::string> got = fieldsOf(s);
		// Blanks the line of the tested field in both lists, keeping their length, so the
		// comparison below covers the remaining fields without having to know what this case
		// changed.
		for(std::vector<std::string>* v : { &expected, &got })
			for(std::string& f : *v)
				if(f.compare(0, std::string(c.name).size() + 1, std::string(c.name) + "=") == 0)
					f.clear();
		EXPECT_EQ(expected, got);
	}

	// Only the first element of a name counts; unknown elements and order do not matter.
	writeDefaults("<unknown>1</unknown>" + elem("png_bit_depth", "16") + elem("png_bit_depth", "8") +
		elem("do_master_search_broadcast", "true") + elem("do_master_search_broadcast", "junk"));
	// Neither file order nor completeness matters here: the body holds only two known elements,
	// each twice. The second boolean is "junk", which would throw if it were parsed, so success
	// shows that later duplicates are not even looked at.
	const Settings first = load();
	EXPECT_EQ(16, first.png_bit_depth);
	EXPECT_TRUE(first.do_master_search_broadcast);

	// A device list in the defaults file is not read, not even a malformed one.
	writeDefaults(defaultsBodyWith("", nullptr) + "\t<selected_opencl_devices>" + device("GPU", "V", "1") +
		"<device><device_name>x</device_name></device></selected_opencl_devices>\n");
	// The second device has no vendor or id, which makes a load fail when it stands in a
	// settings.xml. An empty list without an exception therefore means the element was passed
	// over, not read and dropped.
	EXPECT_TRUE(load().selected_opencl_devices.empty());
}


// For every field the last of defaults file, program-directory settings.xml and application-data
// settings.xml that holds the element wins.
TEST_F(SettingsFiles, LaterFilesOverrideEarlierOnesElementByElement)
{
	// Three different valid values per field (booleans can only alternate).
	const struct { const char* name; const char* a; const char* b; const char* c; } fields[] = {
		{ "do_master_search_broadcast", "false", "true", "false" },
		{ "use_custom_cache_directory_path", "true", "false", "true" },
		{ "cache_directory_path", "/a", "/b", "/c" },
		{ "use_custom_render_directory_path", "false", "true", "false" },
		{ "render_directory_path", "ra", "rb", "rc" },
		{ "allow_gpu_as_slave", "true", "false", "true" },
		{ "discovery_broadcast_address", "10.0.0.255", "127.0.0.1", "192.168.0.255" },
		{ "discovery_port", "7776", "9000", "12000" },
		{ "discovery_reply_port", "7100", "8100", "9100" },
		{ "png_bit_depth", "8", "16", "8" },
		{ "jpeg_image_quality", "75", "80", "100" },
		{ "exr_bit_depth", "32", "16", "32" },
		{ "exr_compression_method", "ZIP", "RLE", "B44A" },
		{ "combine_layers_and_channels", "false", "true", "false" },
		{ "normalise_depth_channel", "true", "false", "true" },
	};
	// The two mask bits say which user files hold the element, giving four combinations per field.
	// For a boolean a equals c, so application data alone (mask 2) proves little; mask 3 does the
	// work, because there b lies between them and differs from both.
	for(const auto& f : fields)
		for(int mask = 0; mask < 4; ++mask)
		{
			const bool in_base = (mask & 1) != 0;
			const bool in_appdata = (mask & 2) != 0;
			SCOPED_TRACE(std::string(f.name) + " base " + boolText(in_base) + " appdata " + boolText(in_appdata));
			writeDefaults(defaultsBodyWith(f.name, f.a));
			// This file is written in each round, with an empty settings element when the value is
			// not wanted. The program directory thus covers a file that lacks the element, and the
			// application-data directory covers a file that does not exist.
			FileUtils::writeEntireFile(basePath(), settingsFile(in_base ? elem(f.name, f.b) : ""));
			if(in_appdata)
				writeAppData(elem(f.name, f.c));
			else if(FileUtils::fileExists(appdataPath()))
				FileUtils::deleteFile(appdataPath()); // a missing file is skipped
			// Follows the order of precedence from the last file to the first: for discovery_port
			// with both bits set 12000 is expected, with only the first 9000, and with neither
			// 7776.
			EXPECT_EQ(in_appdata ? f.c : in_base ? f.b : f.a, fieldText(load(), f.name));
		}

	// Corrections apply in the user files too.
	writeDefaults(defaultsBodyWith("", nullptr));
	// The defaults file says 32 for exr_bit_depth, yet the invalid 24 in the user file gives 16. A
	// correction puts in the field's fixed fallback and does not return to what an earlier file
	// had set.
	writeBase(elem("png_bit_depth", "16") + elem("jpeg_image_quality", "101") + elem("exr_bit_depth", "24") +
		elem("exr_compression_method", "dwab"));
	const Settings corrected = load();
	EXPECT_EQ(16, corrected.png_bit_depth);
	EXPECT_EQ(95, corrected.jpeg_image_quality);
	EXPECT_EQ(16, corrected.exr_bit_depth);
	EXPECT_EQ("PIZ", corrected.exr_compression_method);
}


// A value out of its range is not taken silently: one line names the file, the element, the
// value and the default used in its place, once however often the settings are loaded.
TEST_F(SettingsFiles, ValuesOutOfRangeAreNamedAndTheDefaultUsed)
{
	writeDefaults(defaultsBodyWith("", nullptr));
	// Some values are picked because a careless conversion would make them valid: 4294967391 is
	// 2^32 + 95 and would wrap to 95, and 8.5 would truncate to 8. In both cases the field would
	// hold the right number anyway, so only the warning reveals the mistake. Reply port 65530 is a
	// valid port, but nine more after it would reach 65539. A null in the last column leaves the
	// end of the line unchecked.
	const struct { const char* name; const char* value; const char* range; const char* used; } cases[] = {
		{ "png_bit_depth", "12", "8 or 16", "8" },
		{ "jpeg_image_quality", "101", "from 75 to 100", "95" },
		{ "exr_bit_depth", "24", "16 or 32", "16" },
		{ "exr_compression_method", "dwab", "one of None, RLE, ZIP, PIZ, PXR24, B44A and DWAB", "PIZ" },
		{ "max_network_connections", "0", "from 1 to 100000", "64" },
		{ "discovery_port", "70000", "a port from 1 to 65535", "7776" },
		{ "discovery_reply_port", "65530", "a port from 1 to 65526", "7100" },
		{ "max_image_memory_mb", "1", "from 16 to 1048576", nullptr },
		// Numbers no 32-bit integer holds are out of range too.
		{ "jpeg_image_quality", "3e38", "from 75 to 100", "95" },
		{ "jpeg_image_quality", "4294967391", "from 75 to 100", "95" },
		{ "discovery_port", "-1e400", "a port from 1 to 65535", "7776" },
		{ "png_bit_depth", "8.5", "8 or 16", "8" },
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		writeAppData(elem(c.name, c.value));
		// Warnings go to standard error, standard output stays clean.
		testing::internal::CaptureStdout();
		// Capturing starts after the file is written and ends before the checks, so only output of
		// the two loads is collected. Both loads meet the same bad value, and a single line is
		// expected from them together.
		testing::internal::CaptureStderr();
		const Settings s = load();
		load();
		const std::string out = testing::internal::GetCapturedStderr();
		EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
		const std::string start = "Warning: settings file '" + appdataPath() + "': " + c.name + " '" + c.value + "' is not " + c.range + "; using ";
		// rfind with position 0 can match only at the very start, so this tests for a prefix
		// without searching the rest. The same form is used for the exception messages below.
		EXPECT_EQ(out.rfind(start, 0), 0u) << out;
		if(c.used)
		{
			EXPECT_EQ(out, start + c.used + ".\n");
		}
		// Also catches a second, different line, which the prefix check alone would let through,
		// and covers the case whose ending is not compared.
		EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
		if(c.used)
		{
			EXPECT_EQ(fieldText(s, c.name), c.used); // what the line says is used
		}
	}
}


TEST_F(SettingsFiles, DeviceListsReplaceClearOrShowThrough)
{
	writeDefaults(defaultsBodyWith("", nullptr));
	// The second name splits "]]>" over two CDATA sections, "GPU ]]" and "> B", which join to "GPU
	// ]]> B". The blanks around V must survive. The stray elements between and after the devices
	// must neither count as devices nor cause an error.
	writeBase("\t<selected_opencl_devices>\n" + device("GPU A", "Vendor", "0") + "<other/>" +
		device("<![CDATA[GPU ]]]]><![CDATA[> B]]>", " V ", "-9223372036854775808") + "<device_name>x</device_name>" +
		"</selected_opencl_devices>\n");

	// No list in the application-data file: the program directory's list shows through, in order,
	// other children skipped.
	FileUtils::writeEntireFile(appdataPath(), settingsFile(""));
	Settings s = load();
	// Ids are unsigned 64-bit in the record but signed in the file, so -9223372036854775808 comes
	// back as 2^63 = 9223372036854775808, with the same bits.
	EXPECT_EQ("[GPU A|Vendor|0][GPU ]]> B| V |9223372036854775808]", devicesOf(s));
	for(const Veltra::OpenCLDeviceInfo& d : s.selected_opencl_devices)
	{
		EXPECT_FALSE(d.isCPU);
		EXPECT_EQ(0u, d.globalMemSize + d.maxAllocSize + d.computeUnits + d.clockFrequency);
	}

	// The list is replaced as a whole, not merged: only C remains, and the two devices of the
	// program directory are gone. The id is the largest one written without a minus sign.
	writeAppData("<selected_opencl_devices>" + device("C", "D", "9223372036854775807") + "</selected_opencl_devices>");
	EXPECT_EQ("[C|D|9223372036854775807]", devicesOf(load()));

	// An element that is present but empty is a choice of no devices and clears the list, unlike
	// the absent element above. Whitespace inside it makes no difference.
	writeAppData("<selected_opencl_devices/>");
	EXPECT_EQ("", devicesOf(load()));
	writeAppData("<selected_opencl_devices>\n</selected_opencl_devices>");
	EXPECT_EQ("", devicesOf(load()));
}


// Every failure gives one Veltra::Exception naming the file; nothing partly read survives.
TEST_F(SettingsFiles, FailuresNameTheFile)
{
	const std::string good_defaults = settingsFile(defaultsBodyWith("", nullptr));
	// Null in the defaults column means a valid file, in the other two columns no file; "" is a
	// file of zero bytes. In the first case both user files are empty and would fail themselves,
	// so the message also shows that the defaults are read first. Positions count from 1 and point
	// at the tag's name, not its bracket: in "<settings><png_bit_depth>8 bits" the inner name
	// starts at column 12.
	const struct { const char* what; const char* defaults; const char* base; const char* appdata; std::string expected; } cases[] = {
		{ "defaults missing", nullptr, "", "", "Failed to open file '" + defaultsPath() + "': No such file or directory" },
		{ "defaults empty", "", nullptr, nullptr, "XML doc '" + defaultsPath() + "' was empty." },
		{ "defaults malformed", "<settings><png_bit_depth>8</settings>", nullptr, nullptr,
			"Failed to open XML doc from path '" + defaultsPath() + "': Start-end tags mismatch: Line 1, column 29." },
		{ "defaults without settings", "<setting/>", nullptr, nullptr,
			"Could not find root 'settings' element in file '" + defaultsPath() + "'." },
		{ "base without settings", nullptr, "<?xml version=\"1.0\"?><other><settings/></other>", nullptr,
			"Could not find root 'settings' element in file '" + basePath() + "'." },
		{ "appdata without settings", nullptr, nullptr, "<Settings/>",
			"Could not find root 'settings' element in file '" + appdataPath() + "'." },
		{ "appdata empty", nullptr, nullptr, "", "XML doc '" + appdataPath() + "' was empty." },
		{ "required element missing", "<settings><png_bit_depth>16</png_bit_depth></settings>", nullptr, nullptr,
			"could not find element 'do_master_search_broadcast'.  (In element 'settings'):\n<settings><png_bit_depth>16</png_bit_depth></settings>\n"
			"  at line 1, column 2 of '" + defaultsPath() + "'" },
		{ "bad boolean", nullptr, "<settings><allow_gpu_as_slave>yes</allow_gpu_as_slave></settings>", nullptr,
			"Invalid boolean value (Should be 'true' or 'false').  (In element 'settings/allow_gpu_as_slave'):\n<allow_gpu_as_slave>yes</allow_gpu_as_slave>\n"
			"  at line 1, column 12 of '" + basePath() + "'" },
		{ "bad integer", nullptr, nullptr, "<settings><png_bit_depth>8 bits</png_bit_depth></settings>",
			"Parse error while parsing integer from '8 bits'.  (In element 'settings/png_bit_depth'):\n<png_bit_depth>8 bits</png_bit_depth>\n"
			"  at line 1, column 12 of '" + appdataPath() + "'" },
		{ "device without name", nullptr, nullptr,
			"<settings><selected_opencl_devices><device><vendor_name>V</vendor_name><id>1</id></device></selected_opencl_devices></settings>",
			"could not find element 'device_name'.  (In element 'settings/selected_opencl_devices/device'):\n<device><vendor_name>V</vendor_name><id>1</id></device>" },
		{ "device without vendor", nullptr, nullptr,
			"<settings><selected_opencl_devices><device><device_name>G</device_name><id>1</id></device></selected_opencl_devices></settings>",
			"could not find element 'vendor_name'.  (In element 'settings/selected_opencl_devices/device'):\n<device><device_name>G</device_name><id>1</id></device>" },
		{ "device without id", nullptr, "<settings><selected_opencl_devices><device><device_name>G</device_name><vendor_name>V</vendor_name></device></selected_opencl_devices></settings>", nullptr,
			"could not find element 'id'.  (In element 'settings/selected_opencl_devices/device'):\n<device><device_name>G</device_name><vendor_name>V</vendor_name></device>" },
		{ "device id beyond 64 bits", nullptr, "<settings><selected_opencl_devices>"
			"<device><device_name>G</device_name><vendor_name>V</vendor_name><id>9223372036854775808</id></device></selected_opencl_devices></settings>", nullptr,
			"Parse error while parsing integer from '9223372036854775808'.  (In element 'settings/selected_opencl_devices/device/id'):\n<id>9223372036854775808</id>" },
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		// Removes what the previous case left behind; otherwise an earlier broken file could raise
		// the error in place of the one under test.
		for(const std::string& p : { defaultsPath(), basePath(), appdataPath() })
			if(FileUtils::fileExists(p))
				FileUtils::deleteFile(p);
		// The one case recognised by its label, because null in the defaults column already stands
		// for a valid file.
		if(c.what != std::string("defaults missing"))
			FileUtils::writeEntireFile(defaultsPath(), c.defaults ? std::string(c.defaults) : good_defaults);
		if(c.base)
			FileUtils::writeEntireFile(basePath(), std::string(c.base));
		if(c.appdata)
			FileUtils::writeEntireFile(appdataPath(), std::string(c.appdata));

		const std::string msg = errorOf([&] { load(); });
		// Only the start is compared, so the device cases can leave out the position line that
		// follows the quoted element.
		EXPECT_EQ(0u, msg.rfind(c.expected, 0)) << msg;
	}
}


TEST_F(SettingsFiles, FailedFileLeavesTheRecordUnchanged)
{
	Settings s;
	s.png_bit_depth = 16;
	s.selected_opencl_devices.resize(1);
	// Gives the record something to lose: the file below has an empty device list before its bad
	// element, which would clear this entry if it were applied directly.
	s.selected_opencl_devices[0].deviceName = "kept";
	const std::vector<std::string> before = fieldsOf(s);

	// Valid elements before the bad one would already have changed a partly read record.
	FileUtils::writeEntireFile(basePath(), settingsFile(elem("do_master_search_broadcast", "true") +
		elem("cache_directory_path", "/new") + "<selected_opencl_devices/>" + elem("png_bit_depth", "8") +
		elem("normalise_depth_channel", "maybe")));
	// The bad value is in the last element, so the ones before it parse well. Each of those
	// differs from the record, and any that leaked through would show in the comparison that
	// follows.
	EXPECT_NE(TestUtils::no_exception, errorOf([&] { s.parseSettingsFile(basePath()); }));
	EXPECT_EQ(before, fieldsOf(s));

	// A missing file is no error and changes nothing.
	s.parseSettingsFile(FileUtils::join(appdata, "missing.xml"));
	EXPECT_EQ(before, fieldsOf(s));
	// A file with only an empty settings element changes nothing either.
	FileUtils::writeEntireFile(basePath(), std::string("<settings/>"));
	s.parseSettingsFile(basePath());
	EXPECT_EQ(before, fieldsOf(s));
}


// The exact file: element order, tab indentation, one element per line, LF line ends, texts in
// CDATA with "]]>" split over two sections.
TEST_F(SettingsFiles, SavedFileFormat)
{
	Settings s;
	s.do_master_search_broadcast = true;
	s.cache_directory_path = "/tmp/a]]>b";
	s.render_directory_path = " \xC3\xA9 ";
	s.allow_gpu_as_slave = false;
	s.exr_compression_method = "DWAB";
	s.discovery_broadcast_address = "10.1.255.255";
	s.discovery_port = 9776;
	s.discovery_reply_port = 9100;
	s.selected_opencl_devices.resize(2);
	s.selected_opencl_devices[0].deviceName = "GPU 0";
	s.selected_opencl_devices[0].vendorName = "Vendor & Co";
	s.selected_opencl_devices[0].id = 7;
	s.selected_opencl_devices[0].isCPU = true; // not stored
	s.selected_opencl_devices[1].deviceName = "]]>";
	// With all 64 bits set this is expected as -1 in the file, the signed reading of the same
	// bits. Writing it unsigned would give a number the reader refuses as too large.
	s.selected_opencl_devices[1].id = std::numeric_limits<uint64_t>::max();
	s.save(appdataPath());

	// The record keeps its default connection limit and an empty secret, and neither has a line in
	// this text. Adding an element to the saved file changes this literal and the line counts used
	// in this test and the next.
	EXPECT_EQ(
		"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
		"<settings>\n"
		"\t<do_master_search_broadcast>true</do_master_search_broadcast>\n"
		"\t<use_custom_cache_directory_path>false</use_custom_cache_directory_path>\n"
		"\t<cache_directory_path><![CDATA[/tmp/a]]]]><![CDATA[>b]]></cache_directory_path>\n"
		"\t<use_custom_render_directory_path>false</use_custom_render_directory_path>\n"
		"\t<render_directory_path><![CDATA[ \xC3\xA9 ]]></render_directory_path>\n"
		"\t<allow_gpu_as_slave>false</allow_gpu_as_slave>\n"
		"\t<network_listen_address><![CDATA[127.0.0.1]]></network_listen_address>\n"
		"\t<discovery_broadcast_address><![CDATA[10.1.255.255]]></discovery_broadcast_address>\n"
		"\t<discovery_port>9776</discovery_port>\n"
		"\t<discovery_reply_port>9100</discovery_reply_port>\n"
		"\t<png_bit_depth>8</png_bit_depth>\n"
		"\t<jpeg_image_quality>95</jpeg_image_quality>\n"
		"\t<exr_bit_depth>32</exr_bit_depth>\n"
		"\t<exr_compression_method><![CDATA[DWAB]]></exr_compression_method>\n"
		"\t<combine_layers_and_channels>true</combine_layers_and_channels>\n"
		"\t<normalise_depth_channel>true</normalise_depth_channel>\n"
		"\t<max_image_memory_mb>4096</max_image_memory_mb>\n"
		"\t<selected_opencl_devices>\n"
		"\t\t<device>\n"
		"\t\t\t<device_name><![CDATA[GPU 0]]></device_name>\n"
		"\t\t\t<vendor_name><![CDATA[Vendor & Co]]></vendor_name>\n"
		"\t\t\t<id>7</id>\n"
		"\t\t</device>\n"
		"\t\t<device>\n"
		"\t\t\t<device_name><![CDATA[]]]]><![CDATA[>]]></device_name>\n"
		"\t\t\t<vendor_name><![CDATA[]]></vendor_name>\n"
		"\t\t\t<id>-1</id>\n"
		"\t\t</device>\n"
		"\t</selected_opencl_devices>\n"
		"</settings>\n",
		FileUtils::readEntireFile(appdataPath()));

	// An empty device list is written as an empty element.
	Settings none;
	none.save(appdataPath());
	const std::string text = FileUtils::readEntireFile(appdataPath());
	EXPECT_NE(std::string::npos, text.find("\t<selected_opencl_devices>\n\t</selected_opencl_devices>\n</settings>\n"));
	EXPECT_EQ(std::string::npos, text.find("network_secret")); // and the secret only when one is set
	// Two opening lines, 17 elements, two lines for the empty device list and the closing root
	// make 22.
	EXPECT_EQ(22, std::count(text.begin(), text.end(), '\n'));

	// A secret goes with the rest and reads back.
	Settings with_secret;
	// The secret contains "]]>" so that it needs the same CDATA splitting as the paths. A limit of
	// 3 differs from the default of 64 in the fresh record, so it can only have come from the
	// file.
	with_secret.network_secret = "s3cret]]>";
	with_secret.max_network_connections = 3;
	with_secret.save(appdataPath());
	Settings secret_back;
	secret_back.parseSettingsFile(appdataPath());
	EXPECT_EQ(secret_back.network_secret, "s3cret]]>");
	EXPECT_EQ(secret_back.max_network_connections, 3);

	// CR LF files (written on Windows) read the same.
	s.save(appdataPath());
	std::string crlf_text;
	for(char c : FileUtils::readEntireFile(appdataPath()))
		crlf_text += c == '\n' ? std::string("\r\n") : std::string(1, c);
	FileUtils::writeEntireFile(appdataPath(), crlf_text);
	Settings read_back;
	read_back.parseSettingsFile(appdataPath());
	// The flag was set to show that it is not stored. It is cleared here because the record read
	// back has it unset.
	s.selected_opencl_devices[0].isCPU = false;
	EXPECT_EQ(fieldsOf(s), fieldsOf(read_back));
}


// Random records survive save and load, whatever their texts and ids.
TEST_F(SettingsFiles, SaveLoadRoundTripOfRandomRecords)
{
	writeDefaults(defaultsBodyWith("", nullptr));
	// The fixed seed gives the same records in each run, so the record number in a failure trace
	// is enough to find it again. Adding or moving a draw changes all the records after it.
	std::mt19937_64 rng(19);
	const char* const fragments[] = { "a", "Z", " ", "\t", "]]>", "]", "]]", ">", "<", "&amp;", "\xC3\xA9", "\xE6\x97\xA5", "\\", "/", "\"", "'" };
	auto text = [&] {
		std::string t;
		// Joins zero to seven pieces. "]]" followed by ">" builds the CDATA end across a boundary,
		// and empty texts occur too. No piece contains a line end, which the line count further
		// down relies on.
		for(int n = (int)(rng() % 8); n > 0; --n)
			t += fragments[rng() % (sizeof(fragments) / sizeof(fragments[0]))];
		return t;
	};
	// The values around the sign change of the stored form: 2^63 - 1 is the last positive one,
	// 2^63 becomes the most negative and 2^64 - 1 becomes -1.
	const uint64_t edge_ids[] = { 0, 1, (uint64_t)std::numeric_limits<int64_t>::max(), (uint64_t)1 << 63, std::numeric_limits<uint64_t>::max() };
	// Addresses come from fixed lists rather than from text(), because the reader trims them and
	// replaces an empty one by the default, so an arbitrary text would not come back unchanged.
	const char* const listen_addresses[] = { "127.0.0.1", "::", "192.168.1.5", "::1" };
	const char* const broadcast_addresses[] = { "255.255.255.255", "127.0.0.1", "192.168.1.255" };
	const char* const compressions[] = { "None", "RLE", "ZIP", "PIZ", "PXR24", "B44A", "DWAB" };

	for(int iteration = 0; iteration < 200; ++iteration)
	{
		SCOPED_TRACE("record " + std::to_string(iteration));
		Settings s;
		s.do_master_search_broadcast = rng() & 1;
		s.use_custom_cache_directory_path = rng() & 1;
		s.cache_directory_path = text();
		s.use_custom_render_directory_path = rng() & 1;
		s.render_directory_path = text();
		s.allow_gpu_as_slave = rng() & 1;
		s.network_listen_address = listen_addresses[rng() % 4];
		s.discovery_broadcast_address = broadcast_addresses[rng() % 3];
		// Each number is drawn inside its valid range, since anything else would be corrected on
		// load and break the comparison. A remainder of 0 to 65534 plus 1 covers exactly 1 to
		// 65535; the JPEG quality gets 75 plus 0 to 25.
		s.discovery_port = 1 + (int32_t)(rng() % 65535);
		s.discovery_reply_port = 1 + (int32_t)(rng() % 65526);
		s.png_bit_depth = (rng() & 1) ? 8 : 16;
		s.jpeg_image_quality = 75 + (int32_t)(rng() % 26);
		s.exr_bit_depth = (rng() & 1) ? 16 : 32;
		s.exr_compression_method = compressions[rng() % 7];
		s.combine_layers_and_channels = rng() & 1;
		s.normalise_depth_channel = rng() & 1;
		s.max_image_memory_mb = 16 + (int32_t)(rng() % 100000);
		const size_t num_devices = (size_t)(rng() % 5);
		s.selected_opencl_devices.resize(num_devices);
		for(Veltra::OpenCLDeviceInfo& d : s.selected_opencl_devices)
		{
			d.deviceName = text();
			d.vendorName = text();
			// About a quarter of the ids are edge values, which uniform 64-bit numbers would
			// practically never hit.
			d.id = (rng() & 3) == 0 ? edge_ids[rng() % 5] : rng();
		}

		s.save(appdataPath());
		const std::string file = FileUtils::readEntireFile(appdataPath());
		// Each device adds five lines: its opening and closing tags, name, vendor and id. With
		// three devices that is 22 + 15 = 37.
		EXPECT_EQ((long)(22 + 5 * num_devices), std::count(file.begin(), file.end(), '\n'));
		// Loads through all the files rather than parsing just the saved one. The saved values
		// must therefore also win over the defaults file, including texts that are empty.
		EXPECT_EQ(fieldsOf(s), fieldsOf(load()));
	}
}


// Unchecking every device is a choice of its own: the saved empty list is written and wins over
// the program directory's list at the next load.
TEST_F(SettingsFiles, EmptyDeviceListSavedOverridesTheProgramDirectoryList)
{
	writeDefaults(defaultsBodyWith("", nullptr));
	writeBase("<selected_opencl_devices>" + device("G", "V", "3") + "</selected_opencl_devices>");
	EXPECT_EQ("[G|V|3]", devicesOf(load()));
	Settings s = load();
	// Starts from the loaded record, as a program changing one option would, and clears only the
	// list. Were the empty list left out of the file, the device G would be back at the next load.
	s.selected_opencl_devices.clear();
	s.save(appdataPath());
	const std::string text = FileUtils::readEntireFile(appdataPath());
	EXPECT_NE(text.find("\t<selected_opencl_devices>\n\t</selected_opencl_devices>\n</settings>"), std::string::npos) << text;
	EXPECT_EQ("", devicesOf(load()));
}


// A target that cannot be replaced: its directory is so deep that no temporary file fits beside
// it (independent of the user's rights, so it holds when the tests run as root too).
TEST_F(SettingsFiles, FailedSaveKeepsThePreviousFile)
{
	std::string dir = tmp.path();
	// The target is 4085 + 2 = 4087 characters long and fits within 4095. After the directory and
	// a slash only 9 characters are left for a name, too few for the temporary one.
	const size_t dir_length = 4085; // the path limit is 4096 with the terminating zero
	while(dir.size() < dir_length)
	{
		// One character of the remaining length goes to the slash, and 200 stays below the usual
		// limit of 255 for a single name. From 4000 characters the last step adds "/" and 84
		// letters and ends at exactly 4085.
		const size_t name_length = std::min<size_t>(200, dir_length - dir.size() - 1);
		dir += "/" + std::string(name_length, 'd');
		FileUtils::createDir(dir);
	}
	const std::string target = dir + "/s"; // fits; "brusk...tmp" beside it does not
	const std::string previous = "<settings><png_bit_depth>16</png_bit_depth></settings>\r\n";
	FileUtils::writeEntireFile(target, previous);

	// The message names the target the caller asked for, not the temporary file that could not be
	// created.
	EXPECT_EQ("Could not open '" + target + "' for writing.", errorOf([&] { Settings().save(target); }));
	// The CR LF at the end of the old text makes this a comparison of bytes: a file that had been
	// parsed and written again would not match.
	EXPECT_EQ(previous, FileUtils::readEntireFile(target));
	std::vector<std::string> names = FileUtils::listDirectory(dir);
	// The order of a directory listing is not defined, so it is sorted before the comparison. The
	// listing includes "." and "..".
	std::sort(names.begin(), names.end());
	EXPECT_EQ(std::vector<std::string>({ ".", "..", "s" }), names) << "no temporary file left";

	// A missing directory cannot be written into either.
	const std::string missing = FileUtils::join(tmp.path(), "no/such/settings.xml");
	EXPECT_EQ("Could not open '" + missing + "' for writing.", errorOf([&] { Settings().save(missing); }));
}


TEST(Settings, DirectoryGetters)
{
	const std::string appdata = "/home/u/.config/Veltra Renderer";
	// The custom path counts only if the flag is set and the path is not empty. It is then
	// returned as it stands, relative or with a trailing blank, and is not joined to the
	// application-data directory. An empty application-data directory gives plain "cache" and
	// "renders", with no slash in front.
	const struct { bool use_custom; const char* path; const char* appdata; const char* cache; const char* renders; } cases[] = {
		{ false, "", appdata.c_str(), "/home/u/.config/Veltra Renderer/cache", "/home/u/.config/Veltra Renderer/renders" },
		{ false, "/elsewhere", appdata.c_str(), "/home/u/.config/Veltra Renderer/cache", "/home/u/.config/Veltra Renderer/renders" },
		// An empty custom path would be the working directory: the default is used instead.
		{ true, "", appdata.c_str(), "/home/u/.config/Veltra Renderer/cache", "/home/u/.config/Veltra Renderer/renders" },
		{ true, "relative/dir", appdata.c_str(), "relative/dir", "relative/dir" },
		{ true, "/abs/dir ", appdata.c_str(), "/abs/dir ", "/abs/dir " },
		{ true, "D:\\renders", appdata.c_str(), "D:\\renders", "D:\\renders" },
		{ false, "/x", "", "cache", "renders" },
		{ false, "/x", "relative appdata", "relative appdata/cache", "relative appdata/renders" },
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(std::string(c.path) + " custom " + boolText(c.use_custom) + " in '" + c.appdata + "'");
		Settings s;
		s.use_custom_cache_directory_path = c.use_custom;
		s.cache_directory_path = c.path;
		s.use_custom_render_directory_path = c.use_custom;
		s.render_directory_path = c.path;
		EXPECT_EQ(c.cache, s.getCacheDirectory(c.appdata));
		EXPECT_EQ(c.renders, s.getRenderDirectory(c.appdata));

		// Each getter reads only its own flag and path.
		Settings other;
		// Only the render options are set here, so the cache directory must stay at its default.
		// Above, both pairs hold the same values, and a getter reading the wrong pair would go
		// unnoticed.
		other.use_custom_render_directory_path = c.use_custom;
		other.render_directory_path = c.path;
		EXPECT_EQ(FileUtils::join(c.appdata, "cache"), other.getCacheDirectory(c.appdata));
	}
}


// The build puts the shipped defaults beside the programs; alone they give the built-in values,
// and they are exactly the file the built-in values save to, less the (empty) device selection,
// which a defaults file does not hold.
TEST(Settings, ShippedDefaultsInTheProgramDirectory)
{
	const std::string program_dir = FileUtils::getDirectory(PlatformUtils::getExecutablePath());
	const std::string shipped = FileUtils::join(program_dir, "default_settings.xml");
	// Both checks are fatal because the rest depends on them: without the shipped file load()
	// throws, and a settings.xml beside the programs would be applied over it and spoil the
	// comparison.
	ASSERT_TRUE(FileUtils::fileExists(shipped));
	ASSERT_FALSE(FileUtils::fileExists(FileUtils::join(program_dir, "settings.xml")));

	TestUtils::TempDir appdata;
	// The application-data directory is new and empty, so nothing but the shipped file can change
	// the built-in values. This keeps the file and the constructor in step: a default changed in
	// one place only fails here.
	EXPECT_EQ(fieldsOf(Settings()), fieldsOf(Settings::load(program_dir, appdata.path())));

	Settings().save(appdata.file("saved.xml"));
	std::string expected = FileUtils::readEntireFile(shipped);
	// Inserts the empty device list just before the closing root tag, where save() puts it. The
	// comparison is by byte, so the shipped file must also keep the tabs, line ends, element order
	// and CDATA sections that save() produces.
	expected.insert(expected.rfind("</settings>"), "\t<selected_opencl_devices>\n\t</selected_opencl_devices>\n");
	EXPECT_EQ(expected, FileUtils::readEntireFile(appdata.file("saved.xml")));
}
