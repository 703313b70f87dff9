#include "render/drivers/CommandLineOptions.h"

#include "networking/HostnameAndPort.h"
#include "core/FileUtils.h"
#include "core/GlobalData.h"
#include "core/Mutex.h"
#include "core/StringUtils.h"

#include <algorithm>
#include <cstdio>

ArgumentParser::SyntaxMap commandLineOptionSyntax()
{
	const ArgumentType s = ArgumentType_string, i = ArgumentType_int, d = ArgumentType_double;
	ArgumentParser::SyntaxMap syntax;
	syntax["-n"] = { s }; // network mode: s (render node), m (master), wm (working master)
	syntax["--test"] = {};
	syntax["--render_test_scenes"] = {};
	syntax["--uitest"] = {};
	syntax["--benchmark"] = { i };
	syntax["--buildspeedtest"] = {};
	syntax["--speedtest"] = { s };
	syntax["--ptest"] = {};
	syntax["--dumpmetadata"] = { s };
	syntax["--diff"] = { s, s, s, s };
	syntax["--pack"] = { s, s };
	syntax["--unpack"] = { s, s };
	syntax["-h"] = { s }; // master host[:port]
	syntax["-o"] = { s };
	syntax["-vlio"] = { s };
	syntax["-uexro"] = { s };
	syntax["-texro"] = { s };
	syntax["-channels"] = { s };
	syntax["-t"] = { i };
	syntax["-halt"] = { d }; // seconds
	syntax["-haltspp"] = { d };
	syntax["-r"] = { s };
	syntax["-p"] = { i };
	syntax["-frame_upload_period"] = { d }; // accepted, not read
	syntax["-image_save_period"] = { d }; // seconds
	syntax["-seed"] = { i };
	syntax["--tonemap"] = { s, s, s }; // scene, .vli, PNG
	syntax["--gen"] = {}; // accepted, not read
	syntax["--gengraphs"] = { s }; // accepted, not read
	syntax["--build_brdf"] = { s }; // accepted, not read
	syntax["--settings"] = { s };
	syntax["-v"] = {};
	syntax["--thread_priority"] = { s };
	syntax["--check_valid"] = {}; // accepted, not read
	syntax["--gen_sky"] = {};
	syntax["--convert_sky"] = {};
	syntax["--gpu_perf_test"] = {};
	syntax["--gpu_info"] = {};
	syntax["--merge_vli"] = { s, s };
	syntax["--enum_certificates"] = {}; // accepted, not read
	syntax["--clear_cache"] = {};
	syntax["--compare"] = { s, s };
	syntax["--noninteractive"] = {};
	syntax["--remote"] = {};
	syntax["--comprehensive"] = {};
	syntax["--resize"] = { s, s, i };
	// Asked for by every new user; neither is a scene path.
	syntax["--help"] = {};
	syntax["-help"] = {};
	syntax["--version"] = {};
	return syntax;
}

ArgumentParser buildCommandLineOptionSyntax(const std::vector<std::string>& args)
{
	const ArgumentParser::SyntaxMap syntax = commandLineOptionSyntax();
	// A word starting with '-' where an option or the scene path is expected is a misspelt
	// option, never a scene path (option values are skipped as the parser takes them).
	for(size_t i = 1; i < args.size(); ++i)
	{
		const auto option = syntax.find(args[i]);
		if(option != syntax.end())
			i += option->second.size();
		else if(args[i].size() > 1 && args[i][0] == '-')
			throw ArgumentParserExcep("Unknown option '" + args[i] + "'");
	}
	ArgumentParser parser(args, syntax);
	if(parser.isArgPresent("-n"))
	{
		const std::string& mode = parser.getArgStringValue("-n");
		if(mode != "s" && mode != "m" && mode != "wm")
			throw ArgumentParserExcep("-n value must be one of 's', 'm', 'wm'.");
	}
	// A port outside this range can be neither listened on nor reached: refused here, rather
	// than tried again and again by the master or the node.
	const auto isPort = [](int32_t port) { return port >= 1 && port <= 65535; };
	if(parser.isArgPresent("-p") && !isPort(parser.getArgIntValue("-p")))
		throw ArgumentParserExcep("-p value " + StringUtils::toString(parser.getArgIntValue("-p")) + " is no port: it must be from 1 to 65535.");
	if(parser.isArgPresent("-h"))
	{
		const int32_t port = parseHostnameAndPort(parser.getArgStringValue("-h")).port; // 0: none given
		if(port != 0 && !isPort(port))
			throw ArgumentParserExcep("-h value '" + parser.getArgStringValue("-h") + "' names the port " + StringUtils::toString(port) +
				": a port must be from 1 to 65535.");
	}
	return parser;
}

bool helpRequested(const ArgumentParser& options)
{
	return options.isArgPresent("--help") || options.isArgPresent("-help");
}

bool versionRequested(const ArgumentParser& options)
{
	return options.isArgPresent("-v") || options.isArgPresent("--version");
}

namespace
{

// The image formats a file name's extension names, lower-case extension first.
const struct { const char* extension; const char* format; } format_extensions[] = {
	{ "png", "PNG" }, { "jpg", "JPEG" }, { "jpeg", "JPEG" }, { "tif", "TIFF" }, { "tiff", "TIFF" }, { "exr", "EXR" },
	{ "vli", "Veltra image (.vli)" }, { "hdr", "Radiance HDR" }, { "bmp", "BMP" }, { "gif", "GIF" }, { "tga", "TGA" },
	{ "ktx", "KTX" }, { "float", "raw float" },
};

// The output options, the formats each writes and how the user names them.
const struct { const char* option; size_t value_index; std::vector<std::string> formats; const char* writes; } output_options[] = {
	{ "-o", 0, { "PNG", "JPEG", "TIFF" }, "PNG (.png), JPEG (.jpg, .jpeg) or TIFF (.tif, .tiff)" },
	{ "-vlio", 0, { "Veltra image (.vli)" }, "a Veltra image (.vli)" },
	{ "-uexro", 0, { "EXR" }, "EXR (.exr)" },
	{ "-texro", 0, { "EXR" }, "EXR (.exr)" },
	{ "-channels", 0, { "EXR" }, "EXR (.exr)" },
	{ "--tonemap", 2, { "PNG" }, "PNG (.png)" },
};

} // namespace

std::string imageFormatOfPath(const std::string& path)
{
	const std::string name = FileUtils::getFilename(path);
	const size_t dot = name.rfind('.');
	if(dot == std::string::npos)
		return std::string();
	const std::string extension = StringUtils::toLowerCase(name.substr(dot + 1));
	for(const auto& f : format_extensions)
		if(extension == f.extension)
			return f.format;
	return std::string();
}

std::string outputPathFormatError(const ArgumentParser& options)
{
	for(const auto& o : output_options)
	{
		if(!options.isArgPresent(o.option))
			continue;
		const std::string& path = options.getArgStringValue(o.option, o.value_index);
		const std::string format = imageFormatOfPath(path);
		// An extension no format has would be written in the option's first format under it.
		const std::string name = FileUtils::getFilename(path);
		const size_t dot = name.rfind('.');
		if(format.empty() && dot != std::string::npos && dot + 1 < name.size())
			return std::string("The output path '") + path + "' of " + o.option + " has the unknown extension '" + name.substr(dot) + "'; " +
				o.option + " writes " + o.writes + ".";
		if(!format.empty() && std::find(o.formats.begin(), o.formats.end(), format) == o.formats.end())
			return std::string("The output path '") + path + "' of " + o.option + " names the " + format + " format, but " + o.option +
				" writes " + o.writes + ".";
	}
	return std::string();
}

namespace
{

// An option and its value placeholders, padded to the column where descriptions start.
std::string usageLine(const std::string& option, const std::string& description)
{
	const size_t column = 29;
	std::string line = option;
	if(line.size() < column)
		line.append(column - line.size(), ' ');
	return line + description + "\n";
}

} // namespace

std::string usageText()
{
	std::string t;
	t += "------------Usage:------------\n";
	t += "veltra_console scene_path [options]\n";
	t += usageLine("-h hostname[:port]", "Specify master hostname and port to connect to");
	t += usageLine("-halt N", "Halt render after N seconds");
	t += usageLine("-haltspp N", "Halt render after N samples per pixel");
	t += usageLine("-vlio out_path", "Path to write render VLI to");
	t += usageLine("-image_save_period N", "Image save period (seconds)");
	t += usageLine("-n s", "Network render slave mode");
	t += usageLine("-n m", "Network render master mode");
	t += usageLine("-n wm", "Network render working master mode");
	t += usageLine("-o out_path", "Path to write render PNG to");
	t += usageLine("-p port", "Network render master port to listen on");
	t += usageLine("-r vli_path", "Resume render using Veltra Image (.vli) found at vli_path");
	t += usageLine("-seed N", "Use the random number generator seed N");
	t += usageLine("-t N", "Use N render threads");
	t += usageLine("-v, --version", "Print out version information");
	t += usageLine("--help, -help", "Print out these options");
	t += usageLine("-texro out_path", "Path to write tone mapped EXR to");
	t += usageLine("-uexro out_path", "Path to write un-tone mapped EXR to");
	t += usageLine("-channels out_path", "Path to write un-tone mapped channels EXR to");
	t += usageLine("--ptest", "Performance test");
	t += usageLine("--dumpmetadata png_path", "Dump PNG meta data from file at png_path");
	t += usageLine("--pack scene.vls out.pvls", "Pack Veltra scene scene.vls to out.pvls");
	t += usageLine("--unpack packed.pvls out", "Unpack Veltra PVLS or PVLM to the folder out");
	t += usageLine("--settings \"settings_xml\"", "Appends the specified settings to the scenes settings and overrides if already present");
	t += "--tonemap scene.vls in.vli out.png   Tonemap in.vli using parameters in scene.vls, to out.png\n";
	t += "--thread_priority [belownormal|normal]\n";
	t += usageLine("--gpu_info", "Displays information about system OpenCL devices");
	t += usageLine("--merge_vli vlilist out.vli", "Merges the .vli files listed in vlilist (one per line) into out.vli");
	t += usageLine("--clear_cache", "Deletes contents of cache directory");
	t += "--diff a.png b.png out.png scale   Writes (b - a) x scale around mid-grey to out.png\n";
	t += usageLine("--compare ref.vli label", "While rendering, records the error against the reference image ref.vli");
	t += usageLine("--gen_sky", "Generates the captured sky's raw data in data/rawskydata");
	t += usageLine("--convert_sky", "Converts the raw sky data to data/skydata");
	t += "------------------------------\n";
	return t;
}

void printUsage()
{
	const std::string text = usageText();
	Lock lock(printMutex);
	std::fwrite(text.data(), 1, text.size(), stdout);
	std::fflush(stdout);
}
