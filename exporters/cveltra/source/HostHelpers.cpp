/*
 * Reads the plug-in's render settings out of a document, walks and searches the object tree,
 * splits matrices into rotation and stretch, and resolves texture paths and bakes shaders.
 * Settings lookups start at the active render data, and getSceneScale falls back to the host's
 * world preferences without a container. Returned pointers refer to items the document still
 * holds, so they last only as long as those items stay in place. Baking clones the shader into a
 * temporary document, and the clone's file names are resolved against the original document before
 * the host renders it.
 */
#include "exporters/cveltra/source/HostHelpers.h"

#include <cmath>

using fakehost::Matrix;

fakehost::VideoPost* findRenderSettingsEffect(fakehost::Document* document)
{
	fakehost::RenderData* rd = document ? document->getActiveRenderData() : nullptr;
	if(!rd)
		return nullptr;
	for(fakehost::VideoPost& effect : rd->videoPosts)
		if(effect.type == RENDER_SETTINGS_EFFECT_TYPE)
			return &effect;
	return nullptr;
}

fakehost::Container* getRenderSettingsContainer(fakehost::Document* document)
{
	fakehost::VideoPost* effect = findRenderSettingsEffect(document);
	// The search is not resumed after a disabled effect, so a later enabled one of the same type
	// is not used in its place.
	if(!effect || (effect->bits & fakehost::BIT_VIDEOPOST_DISABLED))
		return nullptr;
	return &effect->data;
}

std::string getLayerName(const fakehost::Container& render_settings, int32_t layer)
{
	// Names are spaced 50 ids apart: layer 2 reads id 10007 + 100 = 10107. The index is not
	// checked against the layer count.
	return render_settings.getString(RS_LIGHT_LAYER_NAME + 50 * layer);
}

double getSceneScale(const fakehost::Container* render_settings)
{
	if(render_settings)
	{
		// A container without a stored unit reads as 1389 and gives 0.01, unlike the
		// null-container path below, whose default gives 1.
		switch(render_settings->getInt(RS_SCENE_UNIT, 1389))
		{
		case 1387: return 1000;
		case 1389: return 0.01;
		case 1390: return 0.001;
		case 1391:
		{
			// A scale of 0 or less would collapse the scene to a point.
			const double custom = render_settings->getReal(RS_CUSTOM_SCALE, 0);
			// The comparison is false for NaN too, which therefore also ends up as 1.
			return custom > 0 ? custom : 1;
		}
		default: return 1;
		}
	}
	switch(fakehost::worldPreferences().getInt(WORLD_BASE_UNIT, 2))
	{
	case 1: return 1000;
	case 3: return 0.01;
	case 4: return 0.001;
	default: return 1;
	}
}

bool isSelfOrAncestor(const fakehost::BaseObject* object, const fakehost::BaseObject* candidate)
{
	// The cache link is followed only where there is no parent, so the climb leaves a cache at its
	// top object and goes on from the generator. A null object or a null candidate gives false.
	for(const fakehost::BaseObject* o = object; o; o = o->parent ? o->parent : o->cacheParent)
		if(o == candidate)
			return true;
	return false;
}

fakehost::Tag* getLastTag(fakehost::BaseObject* object)
{
	return object && !object->tags.empty() ? object->tags.back().get() : nullptr;
}

void collectHierarchy(fakehost::BaseObject* first, std::vector<fakehost::BaseObject*>& objects)
{
	// Siblings are handled by the loop and children by recursion, so the call depth grows with the
	// depth of the tree, not with its width.
	for(fakehost::BaseObject* o = first; o; o = o->next())
	{
		objects.push_back(o);
		collectHierarchy(o->down(), objects);
	}
}

fakehost::BaseObject* findObjectNamed(fakehost::Document& document, const std::string& name)
{
	std::vector<fakehost::BaseObject*> objects;
	// The whole tree is gathered before names are compared. With duplicate names, one nested under
	// the first root wins over a later root.
	collectHierarchy(document.firstObject(), objects);
	for(fakehost::BaseObject* o : objects)
		if(o->name == name)
			return o;
	return nullptr;
}

fakehost::Material* findMaterialNamed(fakehost::Document& document, const std::string& name)
{
	for(const std::shared_ptr<fakehost::Material>& m : document.materials)
		if(m->name == name)
			return m.get();
	return nullptr;
}

std::pair<double, double> getWhitePointChromaticity(int32_t preset)
{
	switch(preset)
	{
	case 1906: return { 0.34567, 0.3585 }; // D50
	case 1907: return { 0.33242, 0.34743 }; // D55
	case 1908: return { 0.31273, 0.32902 }; // D65
	case 1909: return { 0.29902, 0.31485 }; // D75
	case 1910: return { 0.44757, 0.40745 }; // A
	case 1911: return { 0.34842, 0.35161 }; // B
	case 1912: return { 0.31006, 0.31616 }; // C
	case 1913: return { 0.2848, 0.2932 }; // 9300 K
	case 1914: return { 0.37207, 0.37512 }; // F2
	case 1915: return { 0.31285, 0.32918 }; // F7
	case 1916: return { 0.38054, 0.37691 }; // F11
	default: return { 0.333333333333, 0.3333333333333 }; // E
	}
}

namespace
{

// The 3x3 part, row-major: a[row][column], the host's axes being the columns.
struct M3
{
	double a[3][3];
};

// Each axis becomes a column, so v2.z lands in a[2][1].
M3 axesOf(const Matrix& m)
{
	const fakehost::Vector* cols[3] = { &m.v1, &m.v2, &m.v3 };
	M3 r;
	for(int c = 0; c < 3; ++c)
	{
		r.a[0][c] = cols[c]->x;
		r.a[1][c] = cols[c]->y;
		r.a[2][c] = cols[c]->z;
	}
	return r;
}

double det(const M3& m)
{
	const auto& a = m.a;
	return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
		a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

// The transpose of the inverse: the cofactor matrix over the determinant.
M3 inverseTranspose(const M3& m, double d)
{
	const auto& a = m.a;
	M3 r;
	for(int i = 0; i < 3; ++i)
		for(int j = 0; j < 3; ++j)
		{
			// Stepping the indices cyclically builds in the cofactor's sign. For i = 0, j = 1 the
			// result is a12 * a20 - a10 * a22, already the negated minor, so no separate sign
			// factor is needed.
			const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
			r.a[i][j] = (a[i1][j1] * a[i2][j2] - a[i1][j2] * a[i2][j1]) / d;
		}
	return r;
}

Matrix toMatrix(const M3& m, const fakehost::Vector& off)
{
	Matrix r;
	r.off = off;
	fakehost::Vector* cols[3] = { &r.v1, &r.v2, &r.v3 };
	for(int c = 0; c < 3; ++c)
		*cols[c] = { m.a[0][c], m.a[1][c], m.a[2][c] };
	return r;
}

// Takes the dot product of each column of r with v. For a rotation the transpose is the inverse,
// so this undoes r.
fakehost::Vector transposeTimes(const M3& r, const fakehost::Vector& v)
{
	return { r.a[0][0] * v.x + r.a[1][0] * v.y + r.a[2][0] * v.z, r.a[0][1] * v.x + r.a[1][1] * v.y + r.a[2][1] * v.z,
		r.a[0][2] * v.x + r.a[1][2] * v.y + r.a[2][2] * v.z };
}

// The determinant grows with the cube of a uniform scale: three perpendicular axes of length
// 0.0001 give 1e-12 and already count as singular.
constexpr double SINGULAR_DETERMINANT = 1e-11;
constexpr double CONVERGED = 2.0000000233721948e-7; // 2e-7 in single precision
constexpr int MAX_ITERATIONS = 100;

bool nearlySingular(double d) { return !(std::fabs(d) >= SINGULAR_DETERMINANT); } // NaN counts as singular

} // namespace

void decomposeMatrix(const Matrix& m, Matrix& r, Matrix& s)
{
	// An axis stretched by 2 goes 2, 1.25, 1.025, and so on towards 1. The object passed as r must
	// not be m itself, because r is written before m's axes and offset are read for S.
	M3 q = axesOf(m);
	double d = det(q);
	if(nearlySingular(d))
	{
		// s is not written on this path, so the caller has to give it a usable value beforehand.
		r = m;
		return;
	}
	// Averaging with the inverse transpose converges to the orthogonal factor; the bound on the
	// iterations only guards against input that never settles.
	for(int iteration = 0; iteration < MAX_ITERATIONS; ++iteration)
	{
		const M3 inv_t = inverseTranspose(q, d);
		M3 next;
		double change = 0;
		for(int i = 0; i < 3; ++i)
			for(int j = 0; j < 3; ++j)
			{
				next.a[i][j] = 0.5 * (q.a[i][j] + inv_t.a[i][j]);
				change = std::fmax(change, std::fabs(next.a[i][j] - q.a[i][j]));
			}
		d = det(next);
		// The next pass divides by this determinant. It also catches NaN, which std::fmax drops
		// from change: every entry enters the determinant.
		if(nearlySingular(d))
		{
			r = m;
			return;
		}
		q = next;
		if(change <= CONVERGED)
			break;
	}
	// Negating all nine entries flips the sign of a 3x3 determinant. A mirror with diagonal (-1,
	// 1, 1) gives R = (1, -1, -1) and S = (-1, -1, -1), which moves the mirroring into S.
	if(det(q) < 0)
		for(auto& row : q.a)
			for(double& x : row)
				x = -x;
	r = toMatrix(q, { 0, 0, 0 });
	// S = R^T M, offset included.
	const fakehost::Vector* cols[3] = { &m.v1, &m.v2, &m.v3 };
	// R has no offset of its own, so S must carry M's offset turned back by R for the product to
	// restore it.
	s.off = transposeTimes(q, m.off);
	s.v1 = transposeTimes(q, *cols[0]);
	s.v2 = transposeTimes(q, *cols[1]);
	s.v3 = transposeTimes(q, *cols[2]);
}

bool isIdentityMatrix(const Matrix& m)
{
	const double values[12] = { m.off.x, m.off.y, m.off.z, m.v1.x, m.v1.y, m.v1.z, m.v2.x, m.v2.y, m.v2.z, m.v3.x, m.v3.y, m.v3.z };
	const double identity[12] = { 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1 };
	// The negated comparison makes a NaN component fail the test.
	for(int i = 0; i < 12; ++i)
		if(!(std::fabs(values[i] - identity[i]) <= 1e-7))
			return false;
	return true;
}

std::string resolveTexturePath(const std::string& path, const std::string& document_path, const std::string& suggested_path)
{
	if(path.size() >= 2 && path[1] == ':')
		return path;
	std::string found;
	// A failed search gives an empty string, while a search that succeeds without a result keeps
	// the given path; callers can tell the two apart.
	if(!fakehost::searchTexturePath(document_path, path, suggested_path, found))
		return std::string();
	return found.empty() ? path : found;
}

std::shared_ptr<fakehost::Tag> generateTextureTagUVs(fakehost::Document* document, fakehost::Tag* texture_tag, fakehost::BaseObject* object)
{
	if(!document || !texture_tag || !object)
		return nullptr;
	// The tag may sit on another object, such as a parent, and then that object's matrix places
	// the projection. A tag without an object uses the target's matrix for both.
	const Matrix owner = texture_tag->object ? texture_tag->object->globalMatrix : object->globalMatrix;
	return fakehost::generateUVW(*object, object->globalMatrix, *texture_tag, owner);
}

void bakeShaderToBitmap(fakehost::Bitmap* bitmap, const fakehost::Shader* shader, fakehost::Document* document)
{
	if(!bitmap || !shader || !document)
		return;
	fakehost::Document temp;
	temp.path = document->path;

	fakehost::Container settings;
	settings.set(1012, (int64_t)1);
	settings.set(1009, (int64_t)0);
	// The bake size is taken from the bitmap, so it must have its dimensions before the call.
	settings.set(1020, (int64_t)bitmap->width);
	settings.set(1021, (int64_t)bitmap->height);
	settings.set(1024, 0.0);
	settings.set(1025, 1.0);
	settings.set(1026, 0.0);
	settings.set(1027, 1.0);
	settings.set(1006, (int64_t)0);

	fakehost::BaseObject* plane = temp.addObject(fakehost::makePlanePrimitive());
	auto material = std::make_shared<fakehost::Material>();
	material->type = fakehost::MATERIAL_STANDARD;
	temp.materials.push_back(material);
	fakehost::Tag* tag = plane->addTag(fakehost::TAG_TEXTURE);
	tag->material = material.get();
	tag->data.set(fakehost::TEXTURE_PROJECTION, (int64_t)fakehost::PROJECTION_UVW);

	// Working on a clone keeps the path changes below out of the caller's shader.
	fakehost::Shader* copy = material->insertShader(shader->clone());
	material->links[fakehost::MATERIAL_COLOR_SHADER] = copy;
	// Must come before the bake, and resolves against the given document.
	fixBitmapShaderPaths(copy, document);

	// Without a UVW tag on the plane nothing is baked and the bitmap keeps its contents.
	const fakehost::Tag* uvw = plane->findTag(fakehost::TAG_UVW);
	if(uvw)
		fakehost::bakeTexture(temp, *tag, *uvw, *uvw, settings, *bitmap);
	// The temporary document goes with everything in it.
}

void fixBitmapShaderPaths(fakehost::Shader* first, fakehost::Document* document)
{
	const std::string document_path = document ? document->path : std::string();
	for(fakehost::Shader* s = first; s; s = s->next())
	{
		if(s->type == fakehost::SHADER_BITMAP)
		{
			// A name whose search fails is replaced by an empty one. Bitmap shaders without a file
			// entry are skipped, but their children are still visited.
			if(const fakehost::Filename* file = s->data.getFilename(fakehost::SHADER_BITMAP_FILE))
				s->data.set(fakehost::SHADER_BITMAP_FILE, fakehost::Filename{ resolveTexturePath(file->path, document_path, std::string()) });
		}
		fixBitmapShaderPaths(s->down(), document);
	}
}
