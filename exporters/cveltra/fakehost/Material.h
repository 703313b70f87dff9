#pragma once

// Material plug-ins in the stand-in host: custom data types, the interface a material plug-in
// implements (the host's materials and documents are in Host.h), and saving and loading
// documents with each material plug-in's disk level.

#include "exporters/cveltra/fakehost/Host.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fakehost
{

// Data of one of the host's custom data types, held in containers by shared pointer.
class CustomData
{
public:
	virtual ~CustomData() = default;
	virtual int32_t type() const = 0;
	virtual bool equals(const CustomData& other) const = 0;
	// The data as one line of text, and back; read is false for text this type did not write.
	virtual std::string write() const = 0;
	virtual bool read(const std::string& text) = 0;
};

constexpr int32_t CUSTOMDATATYPE_MATPREVIEW = 1011153;
// Preview types of the material preview.
constexpr int32_t MATPREVIEW_DEFAULT = 0;
constexpr int32_t MATPREVIEW_USER_SCENE = 1050;

// The material preview (custom data type 1011153): what the preview shows and, for a user
// preview scene, the scene's name.
class MaterialPreviewData : public CustomData
{
public:
	int32_t type() const override { return CUSTOMDATATYPE_MATPREVIEW; }
	bool equals(const CustomData& other) const override;
	std::string write() const override;
	bool read(const std::string& text) override;

	int32_t previewType = MATPREVIEW_DEFAULT;
	std::string sceneName;
};

// New data of a custom data type; null when the type is unknown or the host is told to refuse
// it (HostState::refuseCustomData).
std::shared_ptr<CustomData> makeCustomData(int32_t type);

// A host file that a node reads its own data from or writes it to.
struct HyperFile
{
	std::string path;
};

// What a material plug-in implements, in the order of the host interface's slots. Every slot
// has the host's default behaviour.
class MaterialData
{
public:
	virtual ~MaterialData() = default;
	// A new material: true to keep it.
	virtual bool init(Material& node);
	// After the host has read a stored material, its container included; level is the disk
	// level the plug-in had when the material was saved. False fails the load.
	virtual bool read(Material& node, HyperFile& file, int32_t level);
	// The plug-in's own data of a material being saved (the container is the host's).
	virtual bool write(const Material& node, HyperFile& file) const;
	virtual bool message(Material& node, int32_t type, void* data);
};

// Writes the document's materials, each with the disk level of its plug-in's registration, and its
// top-level objects with their containers and tags. False with the reason in error when the file
// cannot be written or the document holds what the file does not keep: render data, objects with
// children, caches, geometry or a motion, a material's shaders or a material of no registered
// material plug-in (the host's standard material included).
bool saveDocument(const Document& document, const std::string& path, std::string& error);
// Reads a saved document: each material is allocated by its registered plug-in, gets its stored
// container and name, and is handed to its plug-in's read with the stored disk level; objects
// and tags get their stored containers (a plug-in tag its plug-in's object, not initialised). Null with
// "<file>:<line>: <what is wrong>" in error when the file cannot be read, is malformed, names a
// material plug-in that is not registered, or a plug-in refuses its material.
std::unique_ptr<Document> loadDocument(const std::string& path, std::string& error);

} // namespace fakehost
