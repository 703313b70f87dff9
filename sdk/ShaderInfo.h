#pragma once

#include "sdk/SDKMemory.h"
#include "sdk/ShaderParam.h"
#include "sdk/Texture.h"
#include "sdk/VeltraString.h"
#include "sdk/VeltraVector.h"
#include "core/ThreadSafeRefCounted.h"
#include "core/Reference.h"

#include <cstdint>

class SceneNodeVisitContext;
class TextureUseMap;
class XMLWriteContext;

struct XXH64_state_s;
typedef struct XXH64_state_s XXH64_state_t;

namespace Veltra
{

class OStream;

// VSL shader code with the parameters it reads, the files it includes and the textures it samples.
class ShaderInfo : public ThreadSafeRefCounted, public SDKHeapAllocated
{
public:
	ShaderInfo() {}
	// A deep copy: parameters cloned, textures copied with Texture::copyTo (generators cloned,
	// in-memory images dropped).
	ShaderInfo(const Vector<ShaderParamRef>& params, const Vector<String>& includes, const Vector<Texture>& textures, const String& shader);

	// A deep copy of this description.
	Reference<ShaderInfo> deepCopy() const;

	// Writes the content of a shader element the caller opened; depth is the content's level.
	void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const;
	// Kind 1 collects the include and texture paths, kind 2 rewrites them through the mapping.
	void visit(SceneNodeVisitContext& context);
	void appendToHash(XXH64_state_t* hash_state) const;
	// One colour use for the path of every texture.
	void countTextureUses(TextureUseMap& uses) const;

	Vector<ShaderParamRef> params;
	Vector<String> includes;
	Vector<Texture> textures;
	String shader;
};

typedef Reference<ShaderInfo> ShaderInfoRef;

} // namespace Veltra
