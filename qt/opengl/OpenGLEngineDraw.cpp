/*
 * Renders a frame as a fixed sequence of passes that share one GL state. Shadow maps come first,
 * because the phong programs of the main view sample them and need their matrices; the selection's
 * silhouette and edges are then made off screen and blended over the finished scene before the
 * overlays. Mesh batches mostly go through drawMeshRange(), which picks the uniforms to set by
 * comparing the program with the engine's own. Each pass restores the depth, blend, cull and
 * framebuffer state it changed, since the next one relies on the defaults.
 */
#include "qt/opengl/OpenGLEngine.h"

#include "qt/opengl/GLEntryPoints.h"

#include <algorithm>
#include <cmath>

namespace
{

// The sRGB curve to linear, as a cubic close enough for the view.
inline float toLinear(float c)
{
	// The factors add up to about 1, so 0 stays 0 and 1 stays 1; an input of 0.5 gives about
	// 0.215.
	return 0.30530602f * c * c * c + 0.6821711f * c * c + 0.012522878f * c;
}

// Column-major translate(t) * scale(s).
Matrix4f translateScale(float tx, float ty, float tz, float sx, float sy, float sz)
{
	const float m[16] = {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, tx, ty, tz, 1};
	return Matrix4f(m);
}

// The unit quad stretched over the whole of clip space: scale(2, 2, 1) * translate(-0.5, -0.5, 0).
const Matrix4f& fullViewportMatrix()
{
	// The quad's corner coordinate 0 goes to 0 * 2 - 1 = -1 and 1 goes to 1 * 2 - 1 = 1.
	static const Matrix4f m = translateScale(-1, -1, 0, 2, 2, 1);
	return m;
}

// glUniform calls act on the program in use, so the caller must have selected the one this
// location belongs to.
void setTextureMatrix(int location, const OpenGLMaterial& material)
{
	const Matrix2f& t = material.texture_transform;
	// Columns (a, c, 0), (b, d, 0), (t_u, t_v, 1).
	const float m[9] = {t.e[0], t.e[2], 0, t.e[1], t.e[3], 0, material.texture_offset[0], material.texture_offset[1], 1};
	glUniformMatrix3fv(location, 1, GL_FALSE, m);
}

void bindTextureUnit(int unit, uint32_t target, const OpenGLTexture& texture)
{
	glActiveTexture(GL_TEXTURE0 + unit);
	glBindTexture(target, texture.gl_name);
	// Unit 0 is made active again because other code binds textures without choosing a unit first.
	glActiveTexture(GL_TEXTURE0);
}

void unbindMesh()
{
	// The vertex array goes first: the index buffer binding belongs to the bound vertex array, so
	// the other order would write a zero into the mesh's own state.
	glBindVertexArray(0);
	glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

// The sum serves to draw all batches with one call from offset 0, which relies on the batches
// lying one after another from the start of the index buffer.
uint32_t totalIndexCount(const OpenGLMeshData& mesh)
{
	uint32_t n = 0;
	for(const DrawBatch& b : mesh.batches)
		n += b.index_count;
	return n;
}

// The sun's orthographic volume around eight world-space corners.
struct LightVolume
{
	// view turns world space into light axes without moving the origin; proj carries the position
	// in its bounds.
	Matrix4f view, proj;
	// Opposite pairs along the light's x, y and z axes, with normals pointing out of the volume.
	Plane planes[6];
	// A world-space box around the volume, passed to the caster test along with the planes.
	Vec4f aabb_min, aabb_max;
	float width; // x_max - x_min
};

// How far past the nearest corner towards the sun casters are still drawn.
const float caster_reach = 300.f;

// Fits a box along the sun's axes around the eight corners. The sun direction must have unit
// length and some horizontal part, since the x axis is made from that part.
LightVolume makeLightVolume(const Vec4f& sun_dir, const Vec4f* corners)
{
	const Vec4f z = Vec4f(sun_dir.x, sun_dir.y, sun_dir.z, 0);
	// Swapping x and y and negating one gives a horizontal vector at right angles to the sun: the
	// products -z.y * z.x and z.x * z.y cancel.
	const Vec4f x = normalise(Vec4f(-z.y, z.x, 0, 0));
	const Vec4f y = crossProduct(z, x);

	float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
	const Vec4f axes[3] = {x, y, z};
	for(int c = 0; c < 8; ++c)
		for(int a = 0; a < 3; ++a)
		{
			const float d = dot3(corners[c], axes[a]);
			lo[a] = std::min(lo[a], d);
			hi[a] = std::max(hi[a], d);
		}
	// The reach counts from the lowest corner along the sun axis, so it only matters for shallow
	// volumes: corners from 10 to 50 give 310, while corners from 10 to 400 keep 400. Without it,
	// casters between the sun and the visible part would lose their shadows.
	const float z_far = std::max(hi[2], lo[2] + caster_reach);

	LightVolume v;
	// Each group of four is a column, which makes the light axes the rows of the matrix:
	// multiplying a point yields its dot products with x, y and z.
	const float rows[16] = {x.x, y.x, z.x, 0, x.y, y.y, z.y, 0, x.z, y.z, z.z, 0, 0, 0, 0, 1};
	v.view = Matrix4f(rows);
	// The light looks down its negative z axis, so distances are negated coordinates: z from 10 to
	// 310 gives near -310, on the sun's side, and far -10.
	v.proj = makeOrthoMatrix(lo[0], hi[0], lo[1], hi[1], -z_far, -lo[2]);
	v.planes[0] = Plane(x, hi[0]);
	v.planes[1] = Plane(Vec4f(-x.x, -x.y, -x.z, 0), -lo[0]);
	v.planes[2] = Plane(y, hi[1]);
	v.planes[3] = Plane(Vec4f(-y.x, -y.y, -y.z, 0), -lo[1]);
	v.planes[4] = Plane(z, z_far);
	v.planes[5] = Plane(Vec4f(-z.x, -z.y, -z.z, 0), -lo[2]);
	v.width = hi[0] - lo[0];

	const float zr[2] = {lo[2], z_far};
	v.aabb_min = Vec4f(1e30f, 1e30f, 1e30f, 1);
	v.aabb_max = Vec4f(-1e30f, -1e30f, -1e30f, 1);
	for(int c = 0; c < 8; ++c)
	{
		// The axes are orthonormal, so a corner is the sum of each axis times its limit. Bits 0, 1
		// and 2 of c choose low or high for x, y and z: c = 5 takes high x, low y and high z.
		const Vec4f p = x * ((c & 1) ? hi[0] : lo[0]) + y * ((c & 2) ? hi[1] : lo[1]) + z * zr[(c >> 2) & 1];
		v.aabb_min = Vec4f(std::min(v.aabb_min.x, p.x), std::min(v.aabb_min.y, p.y), std::min(v.aabb_min.z, p.z), 1);
		v.aabb_max = Vec4f(std::max(v.aabb_max.x, p.x), std::max(v.aabb_max.y, p.y), std::max(v.aabb_max.z, p.z), 1);
	}
	return v;
}

// Maps clip coordinates from -1..1 to the 0..1 of texture coordinates and stored depth: -1 * 0.5 +
// 0.5 = 0 and 1 * 0.5 + 0.5 = 1.
const float bias_columns[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0.5f, 0.5f, 0.5f, 1};

} // namespace

// Decides whether a shadow caster can be drawn with a single call and the plain depth program. One
// batch with other needs makes the answer false for the whole mesh.
bool meshHasOnlyOpaqueBatches(const OpenGLMeshData& mesh_data, const std::vector<OpenGLMaterial>& materials)
{
	for(const DrawBatch& b : mesh_data.batches)
	{
		// A batch without a material is never drawn into a shadow map, so one call for all
		// batches would be wrong.
		if(b.material_index >= materials.size())
			return false;
		const OpenGLMaterial& m = materials[b.material_index];
		if(m.transparent || (m.albedo_texture && m.albedo_texture->hasAlpha()))
			return false;
	}
	return true;
}

void OpenGLEngine::draw()
{
	if(!initialised_ok)
		return;

	draw_calls = 0;
	indices_drawn = 0;
	OpenGLScene& scene = *active_scene;

	// Null when shadows are disabled, in which case the whole pass is skipped.
	if(shadow_maps)
	{
		ShadowMapping& sm = *shadow_maps;
		// Draws the scene's casters into the current viewport as seen from the sun. size_factor
		// drops objects too small to matter there: with 0.002 and a volume 100 wide, an object
		// whose longest side is under 0.2 is left out.
		const auto drawCasters = [&](const LightVolume& volume, float size_factor) {
			for(int p = 0; p < 6; ++p)
				shadow_volume_planes[p] = volume.planes[p];
			for(const OpenGLSceneObjectRef& ob_ref : scene.objects)
			{
				const OpenGLSceneObject& ob = *ob_ref;
				if(!boxIntersectsVolume(volume.planes, 6, volume.aabb_min, volume.aabb_max, ob.world_bounds_min, ob.world_bounds_max))
					continue;
				const Vec4f ext = ob.world_bounds_max - ob.world_bounds_min;
				if(std::max(ext.x, std::max(ext.y, ext.z)) < size_factor * volume.width)
					continue;
				const OpenGLMeshData& mesh = *ob.mesh;
				if(mesh.batches.empty())
					continue;
				mesh.bindForDrawing();
				// An opaque mesh needs no change of program or texture between batches, so one
				// call covers its whole index buffer.
				if(meshHasOnlyOpaqueBatches(mesh, ob.materials))
					drawMeshRange(ob, volume.view, volume.proj, ob.materials.empty() ? depth_pass_material : ob.materials[0],
						depth_pass_material.program, mesh, 0, totalIndexCount(mesh));
				else
					for(const DrawBatch& b : mesh.batches)
					{
						// Transparent batches cast no shadow, and a batch without a material is
						// not drawn at all.
						if(b.material_index >= ob.materials.size() || ob.materials[b.material_index].transparent)
							continue;
						const OpenGLMaterial& m = ob.materials[b.material_index];
						const bool alpha = m.albedo_texture && m.albedo_texture->hasAlpha();
						// Only textures with alpha need the slower program that samples them, so
						// that holes in the texture also appear in the shadow.
						drawMeshRange(ob, volume.view, volume.proj, m,
							alpha ? alpha_tested_depth_pass_material.program : depth_pass_material.program, mesh, b.offset_bytes, b.index_count);
					}
				unbindMesh();
			}
		};

		// Two dynamic cascades along the view, every frame.
		glBindFramebuffer(GL_FRAMEBUFFER, sm.dynamic_frame_buffer->gl_name);
		glFramebufferTexture(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, sm.dynamic_depth_tex->gl_name, 0);
		// This pass wants depth alone, so colour output is switched off.
		glDrawBuffer(GL_NONE);
		// glClear ignores the viewport, so one call resets both cascades before either is drawn.
		glClear(GL_DEPTH_BUFFER_BIT);
		glEnable(GL_CULL_FACE);
		// Only faces turned away from the light are recorded, which keeps lit surfaces from
		// shadowing themselves through small depth errors.
		glCullFace(GL_FRONT);
		const int dyn_h = sm.dynamic_h / 2;
		for(int i = 0; i < 2; ++i)
		{
			// The cascades share one texture, stacked as two halves of its height.
			glViewport(0, i * dyn_h, sm.dynamic_w, dyn_h);
			// Cascade 0 covers distances 0.01 to 6 and cascade 1 covers 6 to 36; the first starts
			// at 0.01 because 6 to the power 0 would be 1.
			const float near_dist = i == 0 ? 0.01f : std::pow(6.f, (float)i);
			const float far_dist = std::pow(6.f, (float)(i + 1));
			Vec4f corners[8];
			scene.computeSliceCorners(near_dist, far_dist, corners);
			const LightVolume volume = makeLightVolume(sun_direction, corners);
			// Read from the right: world to light axes, to clip space, to 0..1. The result spans
			// the cascade's own rectangle and does not include its place in the shared texture.
			sm.shadow_tex_matrix[i] = Matrix4f(bias_columns) * volume.proj * volume.view;
			drawCasters(volume, 0.002f);
		}
		glBindFramebuffer(GL_FRAMEBUFFER, 0);

		// Three static bands around the camera, one every fourth frame.
		if(frame_counter % 4 == 0)
		{
			glBindFramebuffer(GL_FRAMEBUFFER, sm.static_frame_buffer->gl_name);
			glFramebufferTexture(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, sm.static_depth_tex->gl_name, 0);
			glDrawBuffer(GL_NONE);
			const int static_h = sm.static_h / 3;
			for(int i = 0; i < 3; ++i)
			{
				// The three bands take turns over 16 frames: remainder 0 draws band 0, 4 draws
				// band 1, 8 draws band 2, and 12 draws none. Each band thus keeps its content and
				// its matrix for 16 frames.
				if(frame_counter % 16 != (uint64_t)(4 * i))
					continue;
				glViewport(0, i * static_h, sm.static_w, static_h);
				// The other bands in this texture must survive, so a quad resets this band alone
				// where glClear would wipe them all. Culling is off meanwhile, so that the quad is
				// drawn whichever way it winds.
				glDisable(GL_CULL_FACE);
				drawFullViewportQuad(0, 0, 1, 1);
				glEnable(GL_CULL_FACE);

				// Half the band's width, so band 0 spans 128 units around the camera, band 1 spans
				// 512 and band 2 spans 2048. All reach 256 units above and below it.
				const float w = i == 0 ? 64.f : i == 1 ? 256.f : 1024.f;
				const Vec4f cam = scene.cameraPosition();
				Vec4f corners[8];
				for(int c = 0; c < 8; ++c)
					corners[c] = Vec4f(cam.x + ((c & 1) ? w : -w), cam.y + ((c & 2) ? w : -w), cam.z + ((c & 4) ? 256.f : -256.f), 1);
				const LightVolume volume = makeLightVolume(sun_direction, corners);
				// Static matrices follow the two dynamic ones, at indices 2 to 4, in the array
				// that bindPhongUniforms() uploads as a whole.
				sm.shadow_tex_matrix[2 + i] = Matrix4f(bias_columns) * volume.proj * volume.view;
				drawCasters(volume, 0.001f);
			}
			glBindFramebuffer(GL_FRAMEBUFFER, 0);
		}
		glBindFramebuffer(GL_FRAMEBUFFER, 0);
		// The main view draws both sides of its faces, so culling must not outlast the shadow
		// pass.
		glDisable(GL_CULL_FACE);
	}

	// The main view.
	glBindFramebuffer(GL_FRAMEBUFFER, 0);
	// The shadow pass left the viewport on a part of a depth texture.
	glViewport(0, 0, viewport_width, viewport_height);
	glClearColor(scene.background_colour.r, scene.background_colour.g, scene.background_colour.b, 1.f);
	glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
	glLineWidth(1.f);
	const Matrix4f proj_matrix = scene.mainProjectionMatrix(viewport_width, viewport_height);
	const Matrix4f view_matrix = scene.viewMatrix();
	// Shading happens in eye space, so this must be ready before the first program that takes the
	// sun direction.
	sun_direction_eye = view_matrix.mul(sun_direction);
	glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

	const auto inView = [&](const OpenGLSceneObject& ob) {
		return boxIntersectsVolume(scene.volume_planes, scene.num_volume_planes, scene.volume_aabb_min, scene.volume_aabb_max,
			ob.world_bounds_min, ob.world_bounds_max);
	};

	// Selection outline, first half: the selected silhouettes, then their edges.
	if(!selection.empty())
	{
		// The same lower limit of 16 as in resizeOutlineTargets(): compared without it, a viewport
		// 10 wide would never equal the stored 16 and the textures would be remade each frame.
		if(std::max(16, viewport_width) != outline_texture_width || std::max(16, viewport_height) != outline_texture_height)
			resizeOutlineTargets();

		glBindFramebuffer(GL_FRAMEBUFFER, outline_fill_framebuffer->gl_name);
		glFramebufferTexture(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, outline_fill_texture->gl_name, 0);
		glViewport(0, 0, outline_texture_width, outline_texture_height);
		glClearColor(0, 0, 0, 1);
		glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
		// Silhouettes go to a target of their own before the scene is drawn, so objects standing
		// in front do not cut into the outline. Materials play no part: every batch is filled with
		// the outline program.
		for(const OpenGLSceneObjectRef& ob : selection)
		{
			if(!inView(*ob))
				continue;
			ob->mesh->bindForDrawing();
			for(const DrawBatch& b : ob->mesh->batches)
				drawMeshRange(*ob, view_matrix, proj_matrix, outline_fill_material, outline_fill_material.program, *ob->mesh, b.offset_bytes,
					b.index_count);
			unbindMesh();
		}

		glBindFramebuffer(GL_FRAMEBUFFER, 0);
		glBindFramebuffer(GL_FRAMEBUFFER, outline_edges_framebuffer->gl_name);
		glFramebufferTexture(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, outline_edges_texture->gl_name, 0);
		glDepthMask(GL_FALSE);
		// This draw bypasses drawMeshRange() because the edge program has its own inputs: the
		// silhouette texture and the outline colour. It is therefore not counted in draw_calls.
		glUseProgram(edge_extract_program->gl_program_name);
		outline_composite_mesh->bindForDrawing();
		for(const DrawBatch& b : outline_composite_mesh->batches)
		{
			glUniformMatrix4fv(edge_extract_program->model_matrix_location, 1, GL_FALSE, fullViewportMatrix().e);
			glActiveTexture(GL_TEXTURE0);
			glBindTexture(GL_TEXTURE_2D, outline_fill_texture->gl_name);
			glUniform1i(edge_extract_tex_location, 0);
			glUniform4f(edge_extract_col_location, outline_edges_colour.x, outline_edges_colour.y, outline_edges_colour.z,
				outline_edges_colour.w);
			glDrawElements(GL_TRIANGLES, (GLsizei)b.index_count, outline_composite_mesh->index_type, (const void*)(uintptr_t)b.offset_bytes);
		}
		unbindMesh();
		glUseProgram(0);
		glDepthMask(GL_TRUE);
		glBindFramebuffer(GL_FRAMEBUFFER, 0);
		glViewport(0, 0, viewport_width, viewport_height);
	}

	// Environment.
	{
		const OpenGLSceneObject& env = *scene.environment_object;
		const OpenGLMaterial& m = env.materials[0];
		// With the built-in program and no texture there is nothing to show, and the background
		// colour from the clear stays visible.
		if(!(m.program == env_program && !m.albedo_texture) && env.mesh && !env.mesh->batches.empty())
		{
			Matrix4f env_view = view_matrix;
			// Elements 12 to 14 hold the translation. Without it the environment stays centred on
			// the camera, which can never move towards it.
			env_view.e[12] = env_view.e[13] = env_view.e[14] = 0;
			// The environment mesh is close to the camera, so writing its depth would hide the
			// objects drawn after it.
			glDepthMask(GL_FALSE);
			// The environment is seen by direction, and in a parallel projection all view
			// directions are equal. An orthographic camera therefore borrows a narrow perspective,
			// 0.01 to each side at distance 0.5.
			const Matrix4f env_proj = scene.camera_type == OpenGLScene::CameraType_Orthographic
				? makeFrustumMatrix(-0.01, 0.01, -0.01, 0.01, 0.5, 100) : proj_matrix;
			env.mesh->bindForDrawing();
			const DrawBatch& b = env.mesh->batches[0];
			drawMeshRange(env, env_view, env_proj, m, m.program, *env.mesh, b.offset_bytes, b.index_count);
			unbindMesh();
			glDepthMask(GL_TRUE);
		}
	}

	// Opaque objects.
	for(const OpenGLSceneObjectRef& ob : scene.objects)
	{
		if(!inView(*ob))
			continue;
		ob->mesh->bindForDrawing();
		// A batch whose material index lies past the end of the list is skipped, so an object
		// without materials does not show here.
		for(const DrawBatch& b : ob->mesh->batches)
			if(b.material_index < ob->materials.size() && !ob->materials[b.material_index].transparent)
			{
				const OpenGLMaterial& m = ob->materials[b.material_index];
				drawMeshRange(*ob, view_matrix, proj_matrix, m, m.program, *ob->mesh, b.offset_bytes, b.index_count);
			}
		unbindMesh();
	}

	if(wireframes_enabled)
	{
		// A bare material suffices, because the outline program takes only the matrices from
		// drawMeshRange().
		OpenGLMaterial wire_material;
		wire_material.program = outline_program;
		glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
		glEnable(GL_POLYGON_OFFSET_LINE);
		// Lines lie at the same depth as the faces they border and would fail GL_LESS; one unit
		// towards the viewer lets them pass.
		glPolygonOffset(0, -1);
		for(const OpenGLSceneObjectRef& ob : scene.objects)
		{
			if(!inView(*ob))
				continue;
			ob->mesh->bindForDrawing();
			for(const DrawBatch& b : ob->mesh->batches)
				drawMeshRange(*ob, view_matrix, proj_matrix, wire_material, wire_material.program, *ob->mesh, b.offset_bytes, b.index_count);
			unbindMesh();
		}
		glDisable(GL_POLYGON_OFFSET_LINE);
		glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
	}

	// Transparent objects, unsorted.
	glEnable(GL_BLEND);
	glBlendFunc(GL_SRC_ALPHA, scene.transparent_blend_dst);
	// Depth is still tested against the opaque scene but not written. In an unsorted pass a near
	// surface drawn first would otherwise remove the ones behind it.
	glDepthMask(GL_FALSE);
	for(const OpenGLSceneObjectRef& ob : scene.transparent_objects)
	{
		if(!inView(*ob))
			continue;
		ob->mesh->bindForDrawing();
		for(const DrawBatch& b : ob->mesh->batches)
			if(b.material_index < ob->materials.size() && ob->materials[b.material_index].transparent)
			{
				const OpenGLMaterial& m = ob->materials[b.material_index];
				drawMeshRange(*ob, view_matrix, proj_matrix, m, m.program, *ob->mesh, b.offset_bytes, b.index_count);
			}
		unbindMesh();
	}
	glDepthMask(GL_TRUE);
	glDisable(GL_BLEND);
	glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

	// Overlay programs are driven through the overlay program's locations.
	const auto drawOverlayBatch = [&](const OpenGLMaterial& m, const Matrix4f& model, const OpenGLMeshData& mesh, const DrawBatch& b) {
		glUseProgram(m.program->gl_program_name);
		glUniform4f(overlay_diffuse_colour_location, m.albedo_colour.r, m.albedo_colour.g, m.albedo_colour.b, m.alpha);
		glUniformMatrix4fv(overlay_program->model_matrix_location, 1, GL_FALSE, model.e);
		glUniform1i(overlay_have_texture_location, m.albedo_texture ? 1 : 0);
		if(m.albedo_texture)
		{
			glActiveTexture(GL_TEXTURE0);
			glBindTexture(GL_TEXTURE_2D, m.albedo_texture->gl_name);
			setTextureMatrix(overlay_texture_matrix_location, m);
			glUniform1i(overlay_diffuse_tex_location, 0);
		}
		glDrawElements(GL_TRIANGLES, (GLsizei)b.index_count, mesh.index_type, (const void*)(uintptr_t)b.offset_bytes);
		glUseProgram(0);
	};

	// Selection outline, second half: the edges over the frame.
	if(!selection.empty())
	{
		glEnable(GL_BLEND);
		glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
		glDepthMask(GL_FALSE);
		// The quad covers the whole viewport, and blending lets the frame show wherever the edges
		// texture is transparent.
		outline_composite_mesh->bindForDrawing();
		for(const DrawBatch& b : outline_composite_mesh->batches)
		{
			// The edges texture is placed as it is: the identity texture matrix.
			OpenGLMaterial m = outline_edges_material;
			m.texture_transform = Matrix2f::identity();
			m.texture_offset[0] = m.texture_offset[1] = 0;
			drawOverlayBatch(m, fullViewportMatrix(), *outline_composite_mesh, b);
		}
		unbindMesh();
		glDepthMask(GL_TRUE);
		glDisable(GL_BLEND);
	}

	// Overlays, back to front by their z translation.
	glEnable(GL_BLEND);
	glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
	glDepthMask(GL_FALSE);
	// The list is a member so that its storage is reused from frame to frame. Its raw pointers
	// hold during the draw because the scene keeps references to the overlays.
	overlay_draw_list.resize(scene.overlays.size());
	size_t k = 0;
	for(const OverlayObjectRef& o : scene.overlays)
		overlay_draw_list[k++] = o.getPointer();
	// Element 14 is the z translation, so an overlay at -0.5 is drawn before one at 0.2. Overlays
	// with equal z have no fixed order.
	std::sort(overlay_draw_list.begin(), overlay_draw_list.end(),
		[](const OverlayObject* a, const OverlayObject* b) { return a->object_to_world.e[14] < b->object_to_world.e[14]; });
	for(OverlayObject* o : overlay_draw_list)
	{
		if(!o->mesh || !o->material.program)
			continue;
		o->mesh->bindForDrawing();
		for(const DrawBatch& b : o->mesh->batches)
			drawOverlayBatch(o->material, o->object_to_world, *o->mesh, b);
		unbindMesh();
	}

	glDepthMask(GL_TRUE);
	glDisable(GL_BLEND);
	// Counts completed frames only, and so paces the turns of the static shadow bands.
	++frame_counter;
}

// Expects the mesh to be bound already and leaves it bound, so a caller can draw several batches
// in a row. It selects the program itself and deselects it afterwards.
void OpenGLEngine::drawMeshRange(const OpenGLSceneObject& object, const Matrix4f& view_matrix, const Matrix4f& proj_matrix,
	const OpenGLMaterial& material, const OpenGLProgramRef& program_ref, const OpenGLMeshData& mesh_data, uint32_t byte_offset,
	uint32_t index_count)
{
	// An empty range is neither drawn nor counted.
	if(index_count == 0)
		return;
	if(program_ref)
	{
		const OpenGLProgram& program = *program_ref;
		glUseProgram(program.gl_program_name);

		// Without shadows both depth programs are null. They then match nothing, because the
		// program here is known not to be null.
		const bool is_depth = program_ref == depth_pass_material.program;
		const bool is_alpha_depth = program_ref == alpha_tested_depth_pass_material.program;
		if(is_depth || is_alpha_depth)
		{
			// The depth shaders only need a position, so the three matrices are combined once here
			// instead of for each vertex.
			const Matrix4f pvm = proj_matrix * view_matrix * object.object_to_world;
			glUniformMatrix4fv(is_depth ? depth_proj_view_model_matrix_location : depth_alpha_proj_view_model_matrix_location, 1, GL_FALSE, pvm.e);
		}
		else
		{
			// A matrix the program does not use has location -1, which the GL ignores without an
			// error.
			glUniformMatrix4fv(program.model_matrix_location, 1, GL_FALSE, object.object_to_world.e);
			glUniformMatrix4fv(program.view_matrix_location, 1, GL_FALSE, view_matrix.e);
			glUniformMatrix4fv(program.proj_matrix_location, 1, GL_FALSE, proj_matrix.e);
			glUniformMatrix4fv(program.normal_matrix_location, 1, GL_FALSE, object.normal_matrix.e);
		}

		if(program.sets_phong_uniforms)
			bindPhongUniforms(material, mesh_data, program.phong_uniforms);
		else if(program_ref == transparent_program)
		{
			glUniform4f(transparent_sundir_cs_location, sun_direction_eye.x, sun_direction_eye.y, sun_direction_eye.z, sun_direction_eye.w);
			// This program takes linear colour, hence the conversion, while the environment
			// program below receives its colour unconverted.
			glUniform4f(transparent_colour_location, toLinear(material.albedo_colour.r), toLinear(material.albedo_colour.g),
				toLinear(material.albedo_colour.b), material.alpha);
			glUniform1i(transparent_have_shading_normals_location, mesh_data.normals_present ? 1 : 0);
			// The sampler gets its own unit even without a map, so that no two sampler types share one.
			glUniform1i(transparent_specular_env_tex_location, 4);
			if(specular_sky_texture)
				bindTextureUnit(4, GL_TEXTURE_2D, *specular_sky_texture);
			const Vec4f cam = active_scene->cameraPosition();
			glUniform3f(transparent_campos_ws_location, cam.x, cam.y, cam.z);
		}
		else if(program_ref == env_program)
		{
			glUniform4f(env_sundir_cs_location, sun_direction_eye.x, sun_direction_eye.y, sun_direction_eye.z, sun_direction_eye.w);
			glUniform4f(env_diffuse_colour_location, material.albedo_colour.r, material.albedo_colour.g, material.albedo_colour.b, 1.f);
			glUniform1i(env_have_texture_location, material.albedo_texture ? 1 : 0);
			if(material.albedo_texture)
			{
				bindTextureUnit(0, GL_TEXTURE_2D, *material.albedo_texture);
				setTextureMatrix(env_texture_matrix_location, material);
				glUniform1i(env_diffuse_tex_location, 0);
			}
		}
		else if(is_alpha_depth && material.albedo_texture)
		{
			bindTextureUnit(0, GL_TEXTURE_2D, *material.albedo_texture);
			setTextureMatrix(depth_texture_matrix_location, material);
			glUniform1i(depth_diffuse_tex_location, 0);
		}

		const GLenum mode = object.draw_as_lines ? GL_LINES : GL_TRIANGLES;
		if(object.draw_as_lines)
			glLineWidth(object.line_width);
		// One instance matrix is 16 floats or 64 bytes, so a buffer of 128 bytes draws the range
		// twice.
		if(mesh_data.instance_matrix_buffer)
			glDrawElementsInstanced(mode, (GLsizei)index_count, mesh_data.index_type, (const void*)(uintptr_t)byte_offset,
				(GLsizei)(mesh_data.instance_matrix_buffer->size_bytes / 64));
		else
			glDrawElements(mode, (GLsizei)index_count, mesh_data.index_type, (const void*)(uintptr_t)byte_offset);
		glUseProgram(0);
	}
	// Outside the program test, so a range without a program counts too. Instances are not
	// multiplied in: 36 indices drawn for 2 instances add 36.
	indices_drawn += index_count;
	draw_calls += 1;
}

// Fills the uniforms of whichever phong variant is in use; the caller must have selected that
// program and pass its own locations. The texture units are fixed: 0 albedo, 1 dynamic and 2
// static shadow depth, 3 diffuse sky, 4 specular sky, 5 lightmap.
void OpenGLEngine::bindPhongUniforms(const OpenGLMaterial& material, const OpenGLMeshData& mesh_data, const PhongUniformLocations& u)
{
	// A variant may have compiled a uniform away, which leaves its location at -1 and makes the
	// work for it pointless.
	if(u.sundir_cs_location >= 0)
		glUniform4f(u.sundir_cs_location, sun_direction_eye.x, sun_direction_eye.y, sun_direction_eye.z, sun_direction_eye.w);
	if(u.diffuse_colour_location >= 0)
		glUniform4f(u.diffuse_colour_location, toLinear(material.albedo_colour.r), toLinear(material.albedo_colour.g),
			toLinear(material.albedo_colour.b), 1.f);
	if(u.have_shading_normals_location >= 0)
		glUniform1i(u.have_shading_normals_location, mesh_data.normals_present ? 1 : 0);
	if(u.have_texture_location >= 0)
		glUniform1i(u.have_texture_location, material.albedo_texture ? 1 : 0);
	if(u.roughness_location >= 0)
		glUniform1f(u.roughness_location, material.roughness);
	if(u.fresnel_scale_location >= 0)
		glUniform1f(u.fresnel_scale_location, material.fresnel_scale);
	if(u.metallic_frac_location >= 0)
		glUniform1f(u.metallic_frac_location, material.metallic_frac);

	// Every sampler is pointed at its own unit even when its texture is absent: samplers of
	// different types left on one unit make the GL refuse the draw.
	glUniform1i(u.cosine_env_tex_location, 3);
	if(diffuse_sky_cube_map)
		bindTextureUnit(3, GL_TEXTURE_CUBE_MAP, *diffuse_sky_cube_map);
	glUniform1i(u.specular_env_tex_location, 4);
	if(specular_sky_texture)
		bindTextureUnit(4, GL_TEXTURE_2D, *specular_sky_texture);
	glUniform1i(u.diffuse_tex_location, 0);
	if(material.albedo_texture)
	{
		bindTextureUnit(0, GL_TEXTURE_2D, *material.albedo_texture);
		// Set only along with a texture; without one, have_texture is 0.
		setTextureMatrix(u.texture_matrix_location, material);
	}
	glUniform1i(u.lightmap_tex_location, 5);
	if(material.lightmap_texture)
		bindTextureUnit(5, GL_TEXTURE_2D, *material.lightmap_texture);
	if(shadow_maps)
	{
		bindTextureUnit(1, GL_TEXTURE_2D, *shadow_maps->dynamic_depth_tex);
		glUniform1i(u.dynamic_depth_tex_location, 1);
		bindTextureUnit(2, GL_TEXTURE_2D, *shadow_maps->static_depth_tex);
		glUniform1i(u.static_depth_tex_location, 2);
		// Uploads five matrices from the address of the first, so they must lie next to each other
		// in memory: two dynamic, then three static.
		glUniformMatrix4fv(u.shadow_texture_matrix_location, 5, GL_FALSE, shadow_maps->shadow_tex_matrix[0].e);
	}
	if(u.campos_ws_location >= 0)
	{
		const Vec4f cam = active_scene->cameraPosition();
		glUniform3f(u.campos_ws_location, cam.x, cam.y, cam.z);
	}
}

void OpenGLEngine::drawFullViewportQuad(float x0, float y0, float x1, float y1)
{
	// The quad exists only when shadows are enabled, so this may be called only then.
	OverlayObject& quad = *far_quad_overlay;
	// The corners (0,0) and (1,1) give translation -1 and scale 2, which covers clip space. The z
	// of 1 is the far plane.
	quad.object_to_world = translateScale(x0 - 1, y0 - 1, 1, 2 * (x1 - x0), 2 * (y1 - y0), 1);
	// With GL_LESS a quad at the far plane could never replace the nearer depths it is meant to
	// erase.
	glDepthFunc(GL_ALWAYS);
	quad.mesh->bindForDrawing();
	const OpenGLMaterial& m = quad.material;
	glUseProgram(m.program->gl_program_name);
	glUniform4f(overlay_diffuse_colour_location, m.albedo_colour.r, m.albedo_colour.g, m.albedo_colour.b, m.alpha);
	glUniformMatrix4fv(overlay_program->model_matrix_location, 1, GL_FALSE, quad.object_to_world.e);
	glUniform1i(overlay_have_texture_location, 0);
	const DrawBatch& b = quad.mesh->batches[0];
	glDrawElements(GL_TRIANGLES, (GLsizei)b.index_count, quad.mesh->index_type, (const void*)(uintptr_t)b.offset_bytes);
	glUseProgram(0);
	unbindMesh();
	glDepthFunc(GL_LESS);
}

void OpenGLEngine::resizeOutlineTargets()
{
	// The sizes are stored as clamped, because draw() compares against them to decide whether to
	// call this again.
	outline_texture_width = std::max(16, viewport_width);
	outline_texture_height = std::max(16, viewport_height);

	outline_fill_texture = new OpenGLTexture();
	// The empty span supplies no pixels, since draw() renders the content. The silhouettes need no
	// alpha; the edges do, because they are blended over the frame.
	outline_fill_texture->load(outline_texture_width, outline_texture_height, std::span<const uint8_t>(), this, Format_RGB_Linear_Uint8,
		OpenGLTexture::Filtering_Bilinear, OpenGLTexture::Wrapping_Clamp);
	outline_edges_texture = new OpenGLTexture();
	outline_edges_texture->load(outline_texture_width, outline_texture_height, std::span<const uint8_t>(), this, Format_RGBA_Linear_Uint8,
		OpenGLTexture::Filtering_Bilinear);
	// The material holds its own reference, so without this it would keep showing the texture of
	// the old size.
	outline_edges_material.albedo_texture = outline_edges_texture;
}

float OpenGLEngine::getLinearDepthAtPixel(unsigned int x, unsigned int y)
{
	// Should the read fail, the value stays 1 and the result is the far distance.
	float d = 1.f;
	glReadPixels((GLint)x, (GLint)y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
	const double far_dist = active_scene->max_draw_distance;
	// The near distance has to be the one of the projection the depth was drawn with, or the
	// result is wrong. A far distance of 1000 gives 0.02.
	const double near_dist = far_dist * 0.00002;
	// Back from the stored 0..1 to the clip range -1..1.
	const float z = 2.f * d - 1.f;
	// Inverts the perspective depth: z = 1 leaves 2 * near in the divisor and gives far, z = -1
	// leaves 2 * far and gives near. Depth 0.5 is z = 0 and gives only about twice near, so most
	// of the range lies close to the camera.
	return (float)(2.0 * near_dist * far_dist / (far_dist + near_dist - (double)z * (far_dist - near_dist)));
}
