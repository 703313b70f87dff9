#pragma once

#include "sdk/OpenCLDeviceInfo.h"

#include <cstdint>
#include <string>
#include <vector>

// The application-wide options that do not belong to a scene: where automatically saved renders
// and caches go, network-slave behaviour, the chosen OpenCL devices and the image saving options.
//
// Stored as a small XML file. "default_settings.xml" in the program directory holds the shipped
// defaults; "settings.xml" in the program directory and then in the user's application-data
// directory are applied over them, element by element. Nobody holds a shared instance: whoever
// needs an option loads its own copy, so a saved change reaches the others at their next load.
//
// A plain value type. Each field bears the name of the element that stores it.
class Settings
{
public:
	Settings(); // The built-in defaults (the same values default_settings.xml ships with).
	~Settings();

	// The built-in defaults, then default_settings.xml in base_dir (required), then settings.xml
	// in base_dir and in appdata_dir where they exist. Throws Veltra::Exception with the message
	// of the first error; nothing partly read is returned.
	static Settings load(const std::string& base_dir, const std::string& appdata_dir);

	// Applies the elements present in one settings file over this record; a missing file changes
	// nothing. Throws Veltra::Exception; on failure the record is left as it was.
	void parseSettingsFile(const std::string& path);

	// Writes the whole record to the file, replacing it in one step: readers see the old or the
	// new file, and a failed save leaves the old one. Throws Veltra::Exception.
	void save(const std::string& path) const;

	// One of "None", "RLE", "ZIP", "PIZ", "PXR24", "B44A", "DWAB" (case-sensitive).
	static bool isValidEXRCompressionMethod(const std::string& name);

	static constexpr const char* DEFAULT_NETWORK_LISTEN_ADDRESS = "127.0.0.1";
	static constexpr const char* DEFAULT_DISCOVERY_BROADCAST_ADDRESS = "255.255.255.255";
	static constexpr int32_t DEFAULT_DISCOVERY_PORT = 7776;
	static constexpr int32_t DEFAULT_DISCOVERY_REPLY_PORT = 7100;
	static constexpr int32_t NUM_DISCOVERY_REPLY_PORTS = 10;
	static constexpr int32_t DEFAULT_MAX_NETWORK_CONNECTIONS = 64;

	// The custom directory when it is enabled and not empty, else appdata_dir joined with
	// "cache" or "renders".
	std::string getCacheDirectory(const std::string& appdata_dir) const;
	std::string getRenderDirectory(const std::string& appdata_dir) const;

	bool do_master_search_broadcast; // slaves without a master address look for one by UDP broadcast
	bool use_custom_cache_directory_path;
	std::string cache_directory_path; // UTF-8
	bool use_custom_render_directory_path;
	std::string render_directory_path; // UTF-8
	bool allow_gpu_as_slave; // false: a network slave switches GPU rendering off
	// Where a network master listens for render nodes: a numeric address, "::" for every
	// interface. Empty or absent keeps the master to this host ("127.0.0.1").
	std::string network_listen_address;
	// A secret a network master and its nodes both hold and prove to each other before anything
	// else is exchanged (it never travels itself); empty: none, as before. Never logged.
	std::string network_secret;
	// How many connections a network master serves at once (1 to 100000); more are refused.
	int32_t max_network_connections;
	// Master discovery over UDP. Slaves send their requests to the broadcast address (numeric
	// IPv4; empty or absent gives the default) at discovery_port, where masters take them;
	// replies come back to the first free of discovery_reply_port and the nine ports after it.
	// Out-of-range ports give the defaults.
	std::string discovery_broadcast_address;
	int32_t discovery_port; // 1 to 65535
	int32_t discovery_reply_port; // 1 to 65526
	// Only the device name, vendor name and id are stored; the other fields stay zero.
	std::vector<Veltra::OpenCLDeviceInfo> selected_opencl_devices;
	int32_t png_bit_depth; // 8 or 16
	int32_t jpeg_image_quality; // 75 to 100
	int32_t exr_bit_depth; // 16 (half) or 32 (float)
	std::string exr_compression_method; // see isValidEXRCompressionMethod
	bool combine_layers_and_channels; // light layers and render channels saved in one file
	bool normalise_depth_channel; // depth divided by the scene's diameter
	// The most memory an image file may need when it is opened (at four floats per pixel):
	// larger ones are refused before decoding. 16 to 1048576; others give the default 4096.
	// load() hands it to the image readers (ImageMemoryLimit) of this process.
	int32_t max_image_memory_mb;
};
