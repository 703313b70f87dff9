// clbuild: builds one OpenCL program in its own process and stores the binary of every device
// in the program cache, where the renderer's ProgramCache then finds it.
//
//   clbuild <log file> <platform name> <source length> <cache dir> <build options> <device name>...
//
// The source arrives on standard input: exactly <source length> bytes, all read before anything
// is written, since the starter keeps the pipe open until we end. Exit code 0 means every
// device's binary is stored; otherwise one line on standard error says what went wrong.

#include "opencl/OpenCL.h"
#include "opencl/OpenCLContext.h"
#include "opencl/OpenCLProgram.h"
#include "opencl/ProgramCacheFiles.h"
#include "core/Exception.h"
#include "core/FileUtils.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace
{

// Non-empty digits only, no sign, no overflow.
bool parseLength(const std::string& text, size_t& length_out)
{
	if(text.empty() || text.size() > 18)
		return false;
	size_t value = 0;
	for(char c : text)
	{
		if(c < '0' || c > '9')
			return false;
		value = value * 10 + (size_t)(c - '0');
	}
	length_out = value;
	return true;
}

// Reads up to length bytes of standard input; fewer only when the input ends first.
std::string readSource(size_t length)
{
	std::string source(length, '\0');
	size_t got = 0;
	while(got < length)
	{
		const size_t n = std::fread(&source[got], 1, length - got, stdin);
		if(n == 0)
			break;
		got += n;
	}
	source.resize(got);
	return source;
}

class Failure
{
public:
	explicit Failure(const std::string& text_) : text(text_) {}
	std::string text;
};

class Log
{
public:
	explicit Log(const std::string& path) : file(path, std::ios::binary) {}
	void line(const std::string& text)
	{
		if(file)
			file << text << "\n" << std::flush;
	}

private:
	std::ofstream file;
};

int build(Log& log, const std::string& platform_name, const std::string& source, const std::string& cache_dir, const std::string& options,
	const std::vector<std::string>& device_names)
{
	OpenCL* opencl = getGlobalOpenCL();
	if(!opencl)
		throw Failure("OpenCL unavailable: " + getGlobalOpenCLErrorMessage());

	const OpenCLPlatform* platform = nullptr;
	for(const Reference<OpenCLPlatform>& p : opencl->platforms)
		if(p->name == platform_name)
		{
			platform = p.getPointer();
			break;
		}
	if(!platform)
		throw Failure("OpenCL platform '" + platform_name + "' not found.");
	log.line("Platform: " + platform->name + " (" + platform->version + ")");

	// Each name takes the next device of that name not taken yet, so two equal boards named
	// twice are both built for.
	std::vector<Reference<OpenCLDevice>> devices;
	for(const std::string& name : device_names)
	{
		Reference<OpenCLDevice> found;
		for(const Reference<OpenCLDevice>& d : platform->devices)
		{
			if(d->device_name != name)
				continue;
			bool taken = false;
			for(const Reference<OpenCLDevice>& chosen : devices)
				taken = taken || chosen.getPointer() == d.getPointer();
			if(!taken)
			{
				found = d;
				break;
			}
		}
		if(found.isNull())
			throw Failure("OpenCL device '" + name + "' not found.");
		devices.push_back(found);
		log.line("Device: " + name);
	}

	Reference<OpenCLContext> context = new OpenCLContext(platform->opencl_platform_id);
	std::string build_log;
	Reference<OpenCLProgram> program;
	try
	{
		program = opencl->buildProgram(source, context, devices, options, build_log);
	}
	catch(Veltra::Exception& e)
	{
		log.line(e.what());
		log.line(build_log);
		throw Failure(build_log.empty() ? e.what() : build_log);
	}
	log.line("Built " + std::to_string(source.size()) + " bytes of source.");

	std::vector<ProgramDeviceBinary> binaries;
	program->getProgramBinaries(binaries);
	const uint64_t key = computeProgramKey(source, options, platform->version);
	for(const Reference<OpenCLDevice>& device : devices)
	{
		const ProgramDeviceBinary* binary = nullptr;
		for(const ProgramDeviceBinary& b : binaries)
			if(b.device == device->opencl_device_id)
				binary = &b;
		// An empty file would only be taken as a failed writer's; store nothing instead.
		if(!binary || binary->binary.empty())
			throw Failure("No binary for OpenCL device '" + device->device_name + "'.");
		const uint64_t tag = computeDeviceTag(device->vendor_name, device->device_name);
		saveProgramBinary(cache_dir, key, tag, binary->binary.data(), binary->binary.size());
		log.line("Stored " + programCacheBinaryPath(cache_dir, key, tag));
	}
	return 0;
}

} // namespace


int main(int argc, char** argv)
{
	if(argc < 7)
	{
		std::fputs("Usage: clbuild <log file> <platform name> <source length> <cache dir> <build options> <device name>...\n", stderr);
		return 1;
	}
	const std::vector<std::string> args(argv, argv + argc);

	size_t length = 0;
	if(!parseLength(args[3], length))
	{
		std::fputs(("Invalid source length '" + args[3] + "'.\n").c_str(), stderr);
		return 1;
	}
	// Everything is read before anything is written: the starter writes the whole source
	// before it reads our output.
	const std::string source = readSource(length);

	Log log(args[1]);
	if(source.size() != length)
	{
		const std::string text = "Expected " + std::to_string(length) + " bytes of source, got " + std::to_string(source.size()) + ".";
		log.line(text);
		std::fputs((text + "\n").c_str(), stderr);
		return 1;
	}

	try
	{
		const int code = build(log, args[2], source, args[4], args[5], std::vector<std::string>(args.begin() + 6, args.end()));
		shutdownGlobalOpenCL();
		return code;
	}
	catch(Failure& f)
	{
		log.line(f.text);
		std::fputs((f.text + "\n").c_str(), stderr);
	}
	catch(Veltra::Exception& e) // FileUtils::FileUtilsExcep among them
	{
		log.line(e.what());
		std::fputs((std::string(e.what()) + "\n").c_str(), stderr);
	}
	shutdownGlobalOpenCL();
	return 1;
}
